#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace brevo::byok::testing {

// The scripted chat-completion provider of fixtures/chat_provider.py on 127.0.0.1, for as long
// as this object lives.
class ScriptedProvider {
 public:
  ScriptedProvider() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", BREVO_CHAT_PROVIDER_SCRIPT, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (line.starts_with("PORT ")) port_ = std::stoi(line.substr(5));
  }
  ~ScriptedProvider() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ScriptedProvider(const ScriptedProvider&) = delete;
  ScriptedProvider& operator=(const ScriptedProvider&) = delete;

  bool started() const { return port_ != 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The base URL a provider record would hold.
  std::string base_url() const { return origin() + "/v1"; }

  // Queues replies for the next provider requests (see the script for their shape).
  void script(const std::vector<nlohmann::json>& replies) { send("POST", "/_script", nlohmann::json(replies).dump()); }
  // Every provider request so far.
  nlohmann::json requests() { return nlohmann::json::parse(send("GET", "/_log", "")); }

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

// One server-sent event carrying `value`.
inline std::string sse(const nlohmann::json& value) { return "data: " + value.dump() + "\n\n"; }

// Chunks as byte lists, so a chunk may end inside a UTF-8 character.
inline nlohmann::json as_bytes(const std::vector<std::string>& chunks) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& chunk : chunks) {
    nlohmann::json bytes = nlohmann::json::array();
    for (unsigned char c : chunk) bytes.push_back(c);
    list.push_back(std::move(bytes));
  }
  return list;
}

// A streamed reply made of these chunks.
inline nlohmann::json stream_reply(const std::vector<std::string>& chunks, bool stall = false) {
  return {{"path", "/chat/completions"},
          {"status", 200},
          {"headers", {{"Content-Type", "text/event-stream; charset=utf-8"}}},
          {"chunks", as_bytes(chunks)},
          {"stall", stall}};
}

}  // namespace brevo::byok::testing
