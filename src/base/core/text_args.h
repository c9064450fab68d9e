#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

// Checks for texts that arrive from outside and are used as file-system paths or kept in the
// settings. A path holding a NUL would be cut there by every system call and name another file
// than the one given; a text of megabytes would be written back with every later change.
namespace brevo {

// The longest path the system takes in one call (PATH_MAX, terminating NUL included).
inline constexpr std::size_t kMaxPathBytes = 4096;

// Nothing when `text` can name a file: no NUL byte, at most kMaxPathBytes bytes.
inline std::expected<void, std::string> check_path_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("path must not contain a NUL character"));
  if (text.size() > kMaxPathBytes)
    return std::unexpected(fmt::format("path is {} bytes long, at most {} are allowed", text.size(), kMaxPathBytes));
  return {};
}

// Nothing when `text` is at most `max_bytes` bytes long.
inline std::expected<void, std::string> check_text_length(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes)
    return std::unexpected(fmt::format("text is {} bytes long, at most {} are allowed", text.size(), max_bytes));
  return {};
}

}  // namespace brevo
