#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "db/connection.h"
#include "db/db_error.h"

namespace brevo::history {

// Search compares texts with only A-Z folded to a-z, as SQLite's lower() does
// (its LIKE reads malformed UTF-8 differently, so it cannot stand in).
std::string fold_ascii_case(std::string_view text);

// Whether `folded_needle` occurs in `haystack` once A-Z are folded, at the
// offsets SQLite's instr() tries: the first byte and every byte that starts a
// UTF-8 sequence. Exactly `instr(lower(haystack), needle) > 0`, without the copy.
bool contains_folded(std::string_view haystack, std::string_view folded_needle);

// The SQL functions of one search, callable on its connection while this lives:
//   brevo_contains_folded(haystack, folded_needle): contains_folded(); NULL when either has no text;
//   brevo_new_segment_hit(text, task_id): 1 for the first segment of a transcript that holds the
//     needle, 0 for any other, so that one scan gathers each transcript once.
class SearchFunctions {
 public:
  static std::expected<std::unique_ptr<SearchFunctions>, db::DbError> register_on(db::Connection& connection,
                                                                                  std::string folded_needle);
  // Takes away the function that points here; the statements using it must be finalised first.
  ~SearchFunctions();
  SearchFunctions(const SearchFunctions&) = delete;
  SearchFunctions& operator=(const SearchFunctions&) = delete;

  const std::string& folded_needle() const { return folded_needle_; }
  // Whether a hit in this transcript is its first.
  bool first_hit_of(std::string_view task_id);

 private:
  SearchFunctions(db::Connection& connection, std::string folded_needle)
      : connection_(connection), folded_needle_(std::move(folded_needle)) {}

  db::Connection& connection_;
  std::string folded_needle_;
  std::string last_found_;  // segments of a transcript mostly lie together
  std::unordered_set<std::string> found_;
};

}  // namespace brevo::history
