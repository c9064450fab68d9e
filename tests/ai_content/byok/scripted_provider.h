#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fixture_server.h"

namespace brevo::byok::testing {

// The scripted chat-completion provider of fixtures/chat_provider.py on 127.0.0.1, for as long
// as this object lives.
class ScriptedProvider {
 public:
  ScriptedProvider() : server_(BREVO_CHAT_PROVIDER_SCRIPT) {}

  bool started() const { return server_.started(); }
  std::string origin() const { return server_.origin(); }
  // The base URL a provider record would hold.
  std::string base_url() const { return origin() + "/v1"; }

  // Queues replies for the next provider requests (see the script for their shape).
  void script(const std::vector<nlohmann::json>& replies) {
    server_.send("POST", "/_script", nlohmann::json(replies).dump());
  }
  // Every provider request so far.
  nlohmann::json requests() { return nlohmann::json::parse(server_.send("GET", "/_log", "")); }

 private:
  testing_support::FixtureServer server_;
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
