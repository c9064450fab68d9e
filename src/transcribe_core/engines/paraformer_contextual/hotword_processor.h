#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brevo::transcribe {

// The contextual model's word lists: every vocabulary piece with its id (a repeated piece keeps
// its last position) and the seg_dict segmentation of words. Immutable.
class HotwordProcessor {
 public:
  // Errors: "读取 tokens.json 失败: …", "解析 tokens.json 失败: …", "读取 seg_dict 失败: …".
  static std::expected<HotwordProcessor, std::string> load(const std::filesystem::path& tokens_path,
                                                           const std::filesystem::path& seg_dict_path);

  const std::unordered_map<std::string, std::uint32_t>& token_ids() const { return token_ids_; }
  const std::unordered_map<std::string, std::string>& word_segments() const { return word_segments_; }

 private:
  std::unordered_map<std::string, std::uint32_t> token_ids_;
  std::unordered_map<std::string, std::string> word_segments_;
};

// seg_dict lines: "word<TAB>segmentation[<TAB>ignored…]"; lines without a tab are skipped, a
// carriage return before the line feed is dropped, a later entry replaces an earlier one.
std::unordered_map<std::string, std::string> parse_seg_dict(std::string_view text);

}  // namespace brevo::transcribe
