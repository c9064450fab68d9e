#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevo::transcribe {

// One word of the text to punctuate: a run of ASCII characters or one other character.
struct PuncWord {
  std::string text;
  bool space_before = false;  // white space stood before it and a word came earlier

  bool operator==(const PuncWord&) const = default;
};

// Mark text by punctuation id (the index in the model's punc_list).
using PuncMap = std::unordered_map<std::size_t, std::string>;

// Cuts at Unicode white space; within a chunk each ASCII run is a word and every other
// character a word of its own.
std::vector<PuncWord> tokenize_for_punctuation(std::string_view text);

// The id of the "。" mark, else 3.
std::size_t end_mark_id(const PuncMap& marks);

// Where a non-last batch may be cut: the last sentence end ("。"/"？") among positions
// n−2 … 2, else the last comma there when the batch holds more than `cache_limit` words.
std::optional<std::size_t> find_sentence_boundary(std::size_t word_count, const std::vector<std::size_t>& punc_ids,
                                                  const PuncMap& marks, std::size_t cache_limit);

// The words with their marks ("<unk>" and "_" insert nothing; missing ids none), one space kept
// between two spacing characters where the input had white space.
std::string join_punctuated_words(const std::vector<PuncWord>& words, const std::vector<std::size_t>& punc_ids,
                                  const PuncMap& marks);

// Ends the text with the end mark: a final "，" or "、" is replaced, "。" or "？" kept, anything
// else gets the mark appended; an empty text stays empty.
std::string append_end_mark(std::string text, std::size_t end_id, const PuncMap& marks);

// Whether a character keeps a space before a following one (ASCII, or a letter or digit of a
// script that separates words).
bool is_spacing_char(char32_t ch);

}  // namespace brevo::transcribe
