#pragma once

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"

namespace brevo::transcribe::bench {

// Any WAV file libsndfile reads (extra chunks after the data are skipped), as an AudioBuffer.
inline std::optional<AudioBuffer> read_wav_buffer(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return std::nullopt;
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
  auto buffer = audio_buffer_from_interleaved(std::move(samples), static_cast<std::uint32_t>(info.samplerate),
                                              static_cast<std::uint16_t>(info.channels));
  if (!buffer) return std::nullopt;
  return std::move(*buffer);
}

// The runtime library: beside the program when it is there, else the build's copy.
inline std::filesystem::path runtime_dir(const char* argv0) {
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec && std::filesystem::exists(exe.parent_path() / "libonnxruntime.so.1")) return exe.parent_path();
  (void)argv0;
  return BREVO_ORT_LIB_DIR;
}

}  // namespace brevo::transcribe::bench
