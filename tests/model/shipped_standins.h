#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tests/model/model_hub.h"

// Runnable stand-in models laid out on a hub tree exactly as the shipped catalogue lays its
// repositories out, every file grown to its shipped size (tests/fixtures/pad_to_size.py), so that
// a download meets the catalogue the program really carries. Needs BREVO_PAD_SCRIPT.
namespace brevo::model::testing {

inline std::string sha256_of_file(const std::filesystem::path& path) {
  Sha256 digest;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::string buffer(1 << 20, '\0');
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
      digest.update(std::span<const char>(buffer.data(), n));
    std::fclose(f);
  }
  return digest.hex_digest();
}

// Grows `source` to `size` bytes at `target`; false when the pad script fails.
inline bool pad_to_size(const std::filesystem::path& source, std::uint64_t size, const std::filesystem::path& target) {
  const std::string command = "/usr/bin/python3 '" + std::string(BREVO_PAD_SCRIPT) + "' '" + source.string() + "' " +
                              std::to_string(size) + " '" + target.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Puts every file of the repositories named in `sources` ("<dir>/<name>" → runnable stand-in)
// on `hub_root` at its shipped size. Answers the pin override for the files the catalogue pins
// (the stand-ins' own digests); the files it does not pin stay unpinned, as shipped. Nothing
// when a file of such a repository has no source or cannot be grown.
inline std::optional<std::string> stage_shipped_standins(const Catalogue& shipped,
                                                         const std::filesystem::path& hub_root,
                                                         const std::map<std::string, std::filesystem::path>& sources) {
  nlohmann::json pins = nlohmann::json::object();
  for (const auto& repository : shipped.repositories()) {
    bool wanted = false;
    for (const auto& file : repository.files) wanted = wanted || sources.contains(repository.dir + "/" + file.name);
    if (!wanted) continue;
    for (const auto& file : repository.files) {
      auto source = sources.find(repository.dir + "/" + file.name);
      if (source == sources.end()) return std::nullopt;
      const auto target = hub_root / remote_of(file) / file.name;
      if (!pad_to_size(source->second, file.size, target)) return std::nullopt;
      if (file.pinned())
        pins[repository.dir + "/" + file.name] = {{"size", file.size}, {"sha256", sha256_of_file(target)}};
    }
  }
  return pins.dump();
}

// The runnable stand-ins of the default model ("sensevoice-small") and the repositories it
// needs, from the stand-in folder the task tests generate (vad/, asr/, campplus/).
inline std::map<std::string, std::filesystem::path> default_model_sources(const std::filesystem::path& stubs,
                                                                          const std::filesystem::path& scratch) {
  const std::string vad(kVadRepository), speaker(kSpeakerRepository), sense = "SenseVoiceSmall-onnx";
  write_file(scratch / "configuration.json", "{}");
  return {
      {vad + "/config.yaml", stubs / "vad/config.yaml"},
      {vad + "/am.mvn", stubs / "vad/am.mvn"},
      {vad + "/configuration.json", scratch / "configuration.json"},
      {vad + "/model_quant.onnx", stubs / "vad/model.onnx"},
      {sense + "/config.yaml", stubs / "asr/sense_voice/config.yaml"},
      {sense + "/tokens.json", stubs / "asr/sense_voice/tokens.json"},
      {sense + "/am.mvn", stubs / "asr/sense_voice/am.mvn"},
      {sense + "/model_quant.onnx", stubs / "asr/sense_voice/model_quant.onnx"},
      {speaker + "/campplus_cn.onnx", stubs / "campplus/campplus_cn.onnx"},
  };
}

}  // namespace brevo::model::testing
