/*
 * Holds the text side of punctuation, free of any model: cutting input into words, finding where a
 * batch may end, and putting words and marks back together. The tokenizer drops white space but
 * notes on each word whether some stood before it; joining uses that note to decide where a space
 * returns. Marks are looked up by id, and an id without an entry simply means no mark.
 */
#include "transcribe_core/engines/ct_transformer/punctuation_text.h"

#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

namespace {

// Unicode ranges of scripts written without spaces between words, such as Han, kana, Thai, Lao,
// Khmer and Myanmar. Hangul lies outside them.
bool without_spaces_script(char32_t ch) {
  return text::in_range(ch, 0x3400, 0x4DBF) || text::in_range(ch, 0x4E00, 0x9FFF) ||
         text::in_range(ch, 0xF900, 0xFAFF) || text::in_range(ch, 0x20000, 0x323AF) ||
         text::in_range(ch, 0x3040, 0x30FF) || text::in_range(ch, 0x31F0, 0x31FF) ||
         text::in_range(ch, 0xFF66, 0xFF9F) || text::in_range(ch, 0x1B000, 0x1B16F) ||
         text::in_range(ch, 0x0E00, 0x0EFF) || text::in_range(ch, 0x1780, 0x17FF) ||
         text::in_range(ch, 0x1000, 0x109F) || text::in_range(ch, 0xA9E0, 0xA9FF) || text::in_range(ch, 0xAA60, 0xAA7F);
}

const std::string* mark_of(const PuncMap& marks, std::size_t id) {
  auto it = marks.find(id);
  return it == marks.end() ? nullptr : &it->second;
}

}  // namespace

bool is_spacing_char(char32_t ch) {
  if (ch < 0x80) return true;
  return text::is_alphanumeric(ch) && !without_spaces_script(ch);
}

std::vector<PuncWord> tokenize_for_punctuation(std::string_view input) {
  std::vector<PuncWord> words;
  bool in_chunk = false;
  bool chunk_start = true;
  std::string ascii;
  // Ends the current ASCII run as one word, or does nothing if there is none. chunk_start is true
  // only for the first word after white space, so "hello world你好" gives "hello", "world" with
  // space_before set, then "你" and "好" without it.
  auto flush_ascii = [&] {
    if (ascii.empty()) return;
    words.push_back({std::move(ascii), chunk_start && !words.empty()});
    chunk_start = false;
    ascii.clear();
  };
  for (const auto& cp : text::code_points(input)) {
    if (text::is_white_space(cp.value)) {
      flush_ascii();
      in_chunk = false;
      continue;
    }
    if (!in_chunk) {
      in_chunk = true;
      chunk_start = true;
    }
    if (cp.value < 0x80) {
      ascii.push_back(static_cast<char>(cp.value));
      continue;
    }
    // The pending run must go out first to keep the word order and to claim the chunk's space
    // note.
    flush_ascii();
    words.push_back({std::string(input.substr(cp.offset, cp.length)), chunk_start && !words.empty()});
    chunk_start = false;
  }
  flush_ascii();
  return words;
}

std::size_t end_mark_id(const PuncMap& marks) {
  for (const auto& [id, mark] : marks) {
    // If several ids carry this mark, any of them will do, since only its text is used later.
    if (mark == "。") return id;
  }
  return 3;
}

std::optional<std::size_t> find_sentence_boundary(std::size_t word_count, const std::vector<std::size_t>& punc_ids,
                                                  const PuncMap& marks, std::size_t cache_limit) {
  const std::size_t n = punc_ids.size();
  // Also keeps n - 2 from wrapping round for sizes below 2. With n = 4, position 2 is the only
  // candidate.
  if (n < 4) return std::nullopt;
  std::optional<std::size_t> comma;
  // Going backwards finds the latest sentence end first, and starting at n - 2 leaves at least one
  // word to carry over.
  for (std::size_t i = n - 2; i >= 2; --i) {
    if (const std::string* mark = mark_of(marks, punc_ids[i])) {
      if (*mark == "。" || *mark == "？") return i;
      if (*mark == "，" && !comma) comma = i;
    }
  }
  if (comma && word_count > cache_limit) return comma;
  return std::nullopt;
}

std::string join_punctuated_words(const std::vector<PuncWord>& words, const std::vector<std::size_t>& punc_ids,
                                  const PuncMap& marks) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const PuncWord& w = words[i];
    // Looks at the previous word, not at its mark, so a space can follow a mark: "hello，" and
    // "world" become "hello， world". Two Han characters get none even if white space stood between
    // them.
    if (i > 0 && w.space_before && is_spacing_char(text::last_char(words[i - 1].text)) &&
        is_spacing_char(text::first_char(w.text))) {
      out.push_back(' ');
    }
    out += w.text;
    if (i < punc_ids.size()) {
      if (const std::string* mark = mark_of(marks, punc_ids[i]); mark && *mark != "<unk>" && *mark != "_") out += *mark;
    }
  }
  return out;
}

std::string append_end_mark(std::string text, std::size_t end_id, const PuncMap& marks) {
  if (text.empty()) return text;
  const std::string* found = mark_of(marks, end_id);
  const std::string end_mark = found ? *found : std::string("。");
  if (text.ends_with("，") || text.ends_with("、")) {
    // Both marks take three bytes in UTF-8, so one length serves for either: "你好，" shrinks from 9
    // bytes to 6 before the end mark is added.
    text.resize(text.size() - std::string_view("，").size());
    return text + end_mark;
  }
  if (text.ends_with("。") || text.ends_with("？")) return text;
  return text + end_mark;
}

}  // namespace brevo::transcribe
