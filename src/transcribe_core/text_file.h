#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo::transcribe {

// Reads a whole file that must be UTF-8 text. The error is the system's description, for
// example "No such file or directory (os error 2)".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace brevo::transcribe
