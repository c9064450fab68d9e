/*
 * Builds two lookup tables from text files: vocabulary piece to id, and word to segmentation. load
 * stops at the first file that fails, so a processor is handed out only when both were read;
 * parse_seg_dict reports no errors and passes over lines it cannot use.
 */
#include "transcribe_core/engines/paraformer_contextual/hotword_processor.h"

#include "base/log/log.h"
#include "transcribe_core/decoding/vocab_json.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/text_file.h"

namespace brevo::transcribe {

std::unordered_map<std::string, std::string> parse_seg_dict(std::string_view text) {
  std::unordered_map<std::string, std::string> entries;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // On the last line find gives npos, and npos + 1 wraps to 0, which would hand back the same
    // text forever; an empty view ends the loop instead.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view value = line.substr(tab + 1);
    // Without a second tab find gives npos and the whole value is kept; "ab<TAB>a b<TAB>x" stores
    // "a b" under "ab".
    value = value.substr(0, value.find('\t'));
    entries.insert_or_assign(std::string(line.substr(0, tab)), std::string(value));
  }
  return entries;
}

std::expected<HotwordProcessor, std::string> HotwordProcessor::load(const std::filesystem::path& tokens_path,
                                                                    const std::filesystem::path& seg_dict_path) {
  log::info(logs::kHotwordProcessor, "初始化热词处理器");
  auto tokens = load_vocab_json(tokens_path);
  if (!tokens) return std::unexpected(tokens.error());
  HotwordProcessor processor;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    processor.token_ids_.insert_or_assign((*tokens)[i], static_cast<std::uint32_t>(i));
  }
  auto seg_dict = read_text_file(seg_dict_path);
  if (!seg_dict) return std::unexpected("读取 seg_dict 失败: " + seg_dict.error());
  processor.word_segments_ = parse_seg_dict(*seg_dict);
  return processor;
}

}  // namespace brevo::transcribe
