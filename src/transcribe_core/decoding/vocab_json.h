#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::transcribe {

// A tokens.json text: one JSON array whose elements are all strings (position = token id).
// The error is the parser's text.
std::expected<std::vector<std::string>, std::string> parse_vocab_json(std::string_view text);

// Reads and parses a tokens.json: "读取 tokens.json 失败: …" or "解析 tokens.json 失败: …".
std::expected<std::vector<std::string>, std::string> load_vocab_json(const std::filesystem::path& path);

}  // namespace brevo::transcribe
