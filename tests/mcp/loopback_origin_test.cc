/*
 * Fixes which Origin and Host header values count as this machine, with one table for each check.
 * In both, an absent header passes and an empty one is refused. An origin is read as a URL, so
 * other spellings of the loopback address are accepted, while a host may carry a port but no path
 * or user name.
 */
#include <gtest/gtest.h>

#include "mcp/loopback_origin.h"

namespace brevo::mcp {
namespace {

TEST(LoopbackOrigin, OriginsOfThisMachineOnly) {
  struct Case {
    std::optional<std::string_view> origin;
    bool allowed;
  };
  std::vector<Case> cases = {
      {std::nullopt, true},
      {"null", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1", true},
      {"http://[::1]:8080", true},
      {"https://LOCALHOST", true},
      {"http://127.1", true},
      {"http://0x7f.0.0.1", true},
      {"http://2130706433", true},
      {"http://127.0.0.1.", true},
      {"http://[0:0:0:0:0:0:0:1]", true},
      {"http://user:pw@localhost:1/path?q#f", true},
      {"http://%6cocalhost", true},
      {"chrome-extension://localhost", true},
      {"http://\tlocalhost", true},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"http://localhost.", false},
      {"localhost", false},
      {"", false},
      {"Null", false},
      {"http://127.0.0.2", false},
      {"http://[::2]", false},
      {"http://localhost@evil.example", false},
      {"http://127.0.0.256", false},
      {"http://loc\xC3\xA1lhost", false},
      {"http://localhost\x01", false},
      {"file://localhost/etc", false},
      {"http://", false},
      {"http://localhost:99999", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.origin), c.allowed) << (c.origin ? *c.origin : "<none>");
}

TEST(LoopbackOrigin, HostHeaderNamesLoopback) {
  struct Case {
    std::optional<std::string_view> host;
    bool allowed;
  };
  // "127.0.0.1.evil.example" begins like the address but is another name, so comparing a prefix
  // would not do.
  std::vector<Case> cases = {
      {std::nullopt, true},
      {"127.0.0.1:36158", true},
      {"localhost", true},
      {"LocalHost:80", true},
      {"[::1]:36158", true},
      {"evil.example:36158", false},
      {"127.0.0.1.evil.example", false},
      {"", false},
      {"localhost/x", false},
      {"user@localhost", false},
      {"192.168.1.2:36158", false},
      {"localhost:1:2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host), c.allowed) << (c.host ? *c.host : "<none>");
}

}  // namespace
}  // namespace brevo::mcp
