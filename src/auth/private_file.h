#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevo::auth {

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a mix
// and never a world-readable copy: a new 0600 file beside it, written, flushed to disk, renamed
// over the old one, and the folder flushed. The error is the system's text.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `folder` with its parents and makes it 0700.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace brevo::auth
