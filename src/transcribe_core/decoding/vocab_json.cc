/*
 * Reads a model's token list from JSON, where a token's place in the array is its id. Loading
 * passes the file's text to the parser and prefixes a failure with the step that failed, so
 * callers get either the full list or one message.
 */
#include "transcribe_core/decoding/vocab_json.h"

#include <nlohmann/json.hpp>

#include "transcribe_core/text_file.h"

namespace brevo::transcribe {

std::expected<std::vector<std::string>, std::string> parse_vocab_json(std::string_view text) {
  try {
    const auto json = nlohmann::json::parse(text);
    if (!json.is_array()) return std::unexpected("invalid type: expected a sequence of strings");
    std::vector<std::string> tokens;
    tokens.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
      // Skipping a bad element would shift the id of every later token, so one non-string refuses
      // the whole list.
      if (!json[i].is_string()) {
        return std::unexpected("invalid type: element " + std::to_string(i) + " is not a string");
      }
      tokens.push_back(json[i].get<std::string>());
    }
    return tokens;
  } catch (const nlohmann::json::exception& e) {
    // Malformed text makes parse throw; the exception ends here as an error value.
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::vector<std::string>, std::string> load_vocab_json(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected("读取 tokens.json 失败: " + text.error());
  auto tokens = parse_vocab_json(*text);
  if (!tokens) return std::unexpected("解析 tokens.json 失败: " + tokens.error());
  return tokens;
}

}  // namespace brevo::transcribe
