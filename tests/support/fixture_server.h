#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace brevo::testing_support {

// A Python fixture server on 127.0.0.1 for as long as this object lives. The script prints
// "PORT <n>" on its first line once it listens; the server counts as started when that line
// arrives before the deadline. The destructor kills and reaps it.
class FixtureServer {
 public:
  explicit FixtureServer(const std::string& script, const std::vector<std::string>& args = {},
                         std::chrono::milliseconds startup = std::chrono::seconds(30));
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  bool started() const { return port_ != 0; }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // One request to the server (its control routes, mostly); the answer's body, empty when the
  // request failed. A POST carries `body`.
  std::string send(const std::string& method, const std::string& path, const std::string& body) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brevo::testing_support
