#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brevo::text {

// A path's bytes as text: exactly, when they are valid UTF-8; otherwise nothing.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);
// A path's bytes as text, each broken sequence replaced by one U+FFFD (Repair::MaximalSubpart).
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace brevo::text
