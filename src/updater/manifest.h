#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevo::updater {

// The package key of this build in the release description ("linux-x86_64").
std::string_view package_key();

// One release as the update endpoint describes it:
//   {"version": "0.4.5", "date": "2026-12-01T08:00:00Z", "notes": "line\nline",
//    "packages": {"linux-x86_64": {"url": "https://…/brevoscribe-0.4.5.tar.gz",
//                                  "signature": "<minisign signature file, or its Base64>",
//                                  "size": 123456}}}
// "date", "notes" and "size" may be absent; "url" is absolute (http or https). The signature's
// trusted comment names the version ("version:0.4.5"), which must be the one offered.
struct Release {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
  nlohmann::json raw;
};

// Reads the description for `package`; the failure names the field at fault.
std::expected<Release, std::string> parse_release(std::string_view json_text, std::string_view package);

}  // namespace brevo::updater
