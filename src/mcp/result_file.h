#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brevo::mcp {

// Writes `text` and one line feed into a new file at `path` (already trimmed), or gives the
// failure text for the agent. Only an absolute path ending in .txt or .md (any letter case) is
// accepted, and the file is created exclusively without following a link in its last
// component: an existing file, a link, even a dangling one, is never opened or replaced.
std::expected<void, std::string> write_result_file(const std::string& path, std::string_view text);

}  // namespace brevo::mcp
