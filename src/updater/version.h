#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::updater {

// A semantic version: MAJOR.MINOR.PATCH with an optional pre-release ("-rc.1"); build metadata
// ("+abc") is read and ignored, as precedence ignores it. A leading "v" is accepted.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;

  static std::optional<Version> parse(std::string_view text);
};

// Semantic-version precedence: negative, zero or positive as a is below, equal to or above b.
int compare(const Version& a, const Version& b);

}  // namespace brevo::updater
