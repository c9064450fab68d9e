#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "model/catalogue.h"
#include "model/sha256.h"
#include "tests/db/temp_dir.h"

namespace brevo::model::testing {

// The scripted hub of tests/model/fixtures/model_hub.py, started on 127.0.0.1 for as long as
// this object lives. It serves <root>/<remote repository>/<file name>.
class LocalHub {
 public:
  explicit LocalHub(std::filesystem::path root) : root_(std::move(root)) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", BREVO_MODEL_HUB_SCRIPT, root_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The one line it prints once it listens.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (line.starts_with("PORT ")) port_ = std::stoi(line.substr(5));
  }
  ~LocalHub() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LocalHub(const LocalHub&) = delete;
  LocalHub& operator=(const LocalHub&) = delete;

  bool started() const { return port_ != 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& root() const { return root_; }

  // Queues how the next requests of `file` are answered ("normal", "ignore_range", "extra_byte",
  // "short", "cut", "stall", "slow", "wrong", "status:<n>").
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
  static size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }
  std::string send(const std::string& method, const std::string& path, const std::string& body) {
    std::string answer;
    CURL* curl = curl_easy_init();
    std::string url = origin() + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return answer;
  }

  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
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
