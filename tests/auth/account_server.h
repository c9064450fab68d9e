#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace brevo::testing_support {

// The scripted account service of tests/auth/fixtures/account_server.py, on 127.0.0.1 for as
// long as this object lives.
class AccountServer {
 public:
  AccountServer() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", BREVO_ACCOUNT_SERVER_SCRIPT, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (line.starts_with("PORT ")) port_ = std::stoi(line.substr(5));
  }
  ~AccountServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  bool started() const { return port_ != 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Queues answers of `path`: {"status":..,"body":..} / {"text":..} / {"hex":..}, "stall": s.
  void script(const std::string& path, const std::vector<nlohmann::json>& answers) {
    nlohmann::json control = nlohmann::json::object();
    control[path] = answers;
    send("POST", "/_script", control.dump());
  }
  void set_default(const std::string& path, const nlohmann::json& answer) {
    nlohmann::json control = nlohmann::json::object();
    control[path] = answer;
    send("POST", "/_default", control.dump());
  }
  // Every request so far: {"method","path","authorization","user_agent","content_type","body"}.
  nlohmann::json log() { return nlohmann::json::parse(send("GET", "/_log", {})); }
  nlohmann::json requests_of(const std::string& path) {
    nlohmann::json found = nlohmann::json::array();
    for (const auto& entry : log()) {
      if (entry["path"] == path) found.push_back(entry);
    }
    return found;
  }
  void reset() { send("POST", "/_reset", "{}"); }

  // A success envelope around `data`.
  static nlohmann::json ok(const nlohmann::json& data = nullptr) {
    return {{"status", 200}, {"body", {{"code", "000000"}, {"message", "ok"}, {"data", data}}}};
  }
  // A refusal with the service's code.
  static nlohmann::json refusal(const std::string& code, int status = 200) {
    return {{"status", status}, {"body", {{"code", code}, {"message", "refused"}}}};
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

  pid_t pid_ = -1;
  int port_ = 0;
};

// A JWT whose payload holds {"exp": exp} (header and signature are not read).
inline std::string jwt_with_exp(long long exp, const std::string& tag = "sig") {
  std::string payload = "{\"exp\":" + std::to_string(exp) + "}";
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string encoded;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : payload) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      encoded.push_back(kAlphabet[(buffer >> bits) & 63]);
    }
  }
  if (bits > 0) encoded.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return "eyJhbGciOiJIUzI1NiJ9." + encoded + "." + tag;
}

}  // namespace brevo::testing_support
