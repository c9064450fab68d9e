#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fixture_server.h"

namespace brevo::testing_support {

// The scripted account service of tests/auth/fixtures/account_server.py, on 127.0.0.1 for as
// long as this object lives.
class AccountServer {
 public:
  AccountServer() : server_(BREVO_ACCOUNT_SERVER_SCRIPT) {}

  bool started() const { return server_.started(); }
  std::string origin() const { return server_.origin(); }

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
  std::string send(const std::string& method, const std::string& path, const std::string& body) {
    return server_.send(method, path, body);
  }

  FixtureServer server_;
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
