#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevo::blackbox {

// A whole file as text ("" when it cannot be read).
inline std::string read_text(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// An object's keys in the order they came over the wire.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

struct HttpAnswer {
  long status = 0;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One request on a connection of its own, given up after `timeout` (status 0 when it failed).
HttpAnswer send_request(const std::string& url, const std::string& method, const std::string& body,
                        const std::vector<std::string>& headers, std::chrono::seconds timeout);

// The real executable started headless in a home of its own. The page's address comes from the
// one line it prints; commands go over the bridge with the launch token.
class BlackBoxApp {
 public:
  struct Options {
    std::filesystem::path executable = BREVO_EXECUTABLE;
    std::filesystem::path home;  // empty: a fresh temporary folder
    std::map<std::string, std::string> extra_env;
    std::chrono::seconds start_timeout{30};
    // Set: run in desktop mode on this X display; ready once set-up has completed.
    std::string display;
  };

  explicit BlackBoxApp(Options options);
  BlackBoxApp() : BlackBoxApp(Options{}) {}
  ~BlackBoxApp();

  bool started() const { return port_ != 0 || desktop_ready_; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path data_dir() const { return home_ / "data" / "com.brevoscribe"; }
  std::filesystem::path log_dir() const { return home_ / "state" / "com.brevoscribe" / "logs"; }
  std::string output() const;  // everything the process wrote to stdout/stderr so far

  HttpAnswer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  HttpAnswer request(const std::string& method, const std::string& path, const std::string& body = {},
                     const std::vector<std::string>& headers = {}, bool with_token = true);

  // Sends SIGTERM and waits; returns the exit status (or -signal).
  int stop(std::chrono::seconds timeout = std::chrono::seconds(10));
  void kill_hard();
  // Waits for the process to end by itself.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  void read_output(int fd);

  std::filesystem::path home_;
  bool own_home_ = false;
  pid_t pid_ = -1;
  int exit_status_ = 0;
  bool exited_ = false;
  unsigned short port_ = 0;
  bool desktop_ = false;
  bool desktop_ready_ = false;
  std::string token_;
  mutable std::mutex mutex_;
  std::condition_variable line_seen_;
  std::string output_;
  std::thread reader_;
};

// Follows the event stream of a running app.
class EventStream {
 public:
  explicit EventStream(BlackBoxApp& app);
  ~EventStream();
  // Waits for the next event named `name`; returns its whole {"event","id","payload"} record.
  std::optional<nlohmann::json> wait_for(const std::string& name, std::chrono::milliseconds timeout);
  // The same, with the keys in the order they came over the wire.
  std::optional<nlohmann::ordered_json> wait_for_ordered(const std::string& name, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<nlohmann::ordered_json> events_;
  std::size_t consumed_ = 0;
  std::string buffer_;
  bool stop_ = false;
  std::thread worker_;
  friend size_t on_event_bytes(char*, size_t, size_t, void*);
};

}  // namespace brevo::blackbox
