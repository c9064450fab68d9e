#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/catalogue.h"
#include "model/sha256.h"
#include "tests/db/temp_dir.h"
#include "tests/support/fixture_server.h"

namespace brevo::model::testing {

// The scripted hub of tests/model/fixtures/model_hub.py, started on 127.0.0.1 for as long as
// this object lives. It serves <root>/<remote repository>/<file name>.
class LocalHub {
 public:
  explicit LocalHub(std::filesystem::path root)
      : root_(std::move(root)), server_(BREVO_MODEL_HUB_SCRIPT, {root_.string()}) {}

  bool started() const { return server_.started(); }
  std::string origin() const { return server_.origin(); }
  const std::filesystem::path& root() const { return root_; }

  // Queues how the next requests of `file` are answered ("normal", "ignore_range", "extra_byte",
  // "short", "cut", "stall", "slow", "trickle:<seconds per byte>", "wrong", "status:<n>").
  void script(const std::string& file, const std::vector<std::string>& modes) {
    send("POST", "/_script", nlohmann::json{{file, modes}}.dump());
  }
  // Every file request so far: {"file","remote","range","mode"}.
  nlohmann::json log() { return nlohmann::json::parse(send("GET", "/_log", {})); }
  std::vector<nlohmann::json> requests_of(const std::string& file) {
    std::vector<nlohmann::json> found;
    for (const auto& entry : log()) {
      if (entry["file"] == file) found.push_back(entry);
    }
    return found;
  }

 private:
  std::string send(const std::string& method, const std::string& path, const std::string& body) {
    return server_.send(method, path, body);
  }

  std::filesystem::path root_;
  testing_support::FixtureServer server_;
};

// Stand-in bytes for every catalogue file: small, deterministic, different per file; the model
// file of each repository is the large one so that downloads report progress on the way.
inline std::string standin_bytes(const std::string& dir, const std::string& name) {
  std::uint64_t seed = 1469598103934665603ULL;
  for (char c : dir + "/" + name) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  std::size_t size = 700 + seed % 1300;
  if (name.find(".onnx") != std::string::npos || name.find(".gguf") != std::string::npos)
    size = 96 * 1024 + seed % 4096;
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    byte = static_cast<char>(seed >> 56);
  }
  return bytes;
}

inline std::string sha256_of(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// The remote repository name of a catalogue address.
inline std::string remote_of(const ModelFile& file) {
  auto start = file.url.find("/api/v1/models/") + 15;
  start = file.url.find('/', start) + 1;
  return file.url.substr(start, file.url.find('/', start) - start);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// Puts every stand-in file on the hub's tree and returns the pin override that makes the
// catalogue expect exactly them.
inline std::string stage_standins(const Catalogue& shipped, const std::filesystem::path& hub_root) {
  nlohmann::json pins = nlohmann::json::object();
  for (const auto& repository : shipped.repositories()) {
    for (const auto& file : repository.files) {
      std::string bytes = standin_bytes(repository.dir, file.name);
      write_file(hub_root / remote_of(file) / file.name, bytes);
      pins[repository.dir + "/" + file.name] = {{"size", bytes.size()}, {"sha256", sha256_of(bytes)}};
    }
  }
  return pins.dump();
}

// Installs the verified stand-in files of one repository under a model root.
inline void install_repository(const std::filesystem::path& root, const ModelRepository& repository) {
  for (const auto& file : repository.files)
    write_file(root / repository.dir / file.name, standin_bytes(repository.dir, file.name));
}

}  // namespace brevo::model::testing
