#include "history/folded_search.h"

#include <sqlite3.h>

#include <new>
#include <optional>

#include <fmt/format.h>

namespace brevo::history {

namespace {

constexpr const char* kContainsFolded = "brevo_contains_folded";
constexpr const char* kNewSegmentHit = "brevo_new_segment_hit";

char fold(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool continues_sequence(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

bool equal_folded_at(std::string_view haystack, std::size_t at, std::string_view folded_needle) {
  for (std::size_t k = 0; k < folded_needle.size(); ++k) {
    if (fold(haystack[at + k]) != folded_needle[k]) return false;
  }
  return true;
}

// An argument as text, the way lower() reads it: none when it has no text
// (NULL, or no memory for the conversion), and then no match, as lower()'s NULL
// gave none.
std::optional<std::string_view> text_arg(sqlite3_value* value) {
  // Text first, then its length: reading the length first could measure another encoding.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

void contains_folded_sql(sqlite3_context* context, int, sqlite3_value** args) {
  const auto haystack = text_arg(args[0]);
  if (!haystack) return;
  const auto needle = text_arg(args[1]);
  if (!needle) return;
  sqlite3_result_int(context, contains_folded(*haystack, *needle) ? 1 : 0);
}

void new_segment_hit_sql(sqlite3_context* context, int, sqlite3_value** args) {
  auto* search = static_cast<SearchFunctions*>(sqlite3_user_data(context));
  const auto text = text_arg(args[0]);
  if (!text) return;
  // Most segments hold no hit: their transcript's id is not even read.
  if (!contains_folded(*text, search->folded_needle())) {
    sqlite3_result_int(context, 0);
    return;
  }
  const auto task_id = text_arg(args[1]);
  if (!task_id) return;
  try {
    sqlite3_result_int(context, search->first_hit_of(*task_id) ? 1 : 0);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

db::DbError error_of(sqlite3* db, int rc) {
  return db::DbError(fmt::format("(code: {}) {}", rc, sqlite3_errmsg(db)), rc);
}

}  // namespace

std::string fold_ascii_case(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = fold(ch);
  return out;
}

bool contains_folded(std::string_view haystack, std::string_view folded_needle) {
  if (folded_needle.empty()) return true;
  if (folded_needle.size() > haystack.size()) return false;
  const std::size_t last = haystack.size() - folded_needle.size();
  // Only the first byte may start a match on a continuation byte.
  if (continues_sequence(folded_needle[0])) return equal_folded_at(haystack, 0, folded_needle);
  // Any byte that folds to the needle's first byte starts a UTF-8 sequence
  // (folding touches only ASCII), so every such offset is one instr() tries.
  const char first = folded_needle[0];
  const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const std::string_view rest = folded_needle.substr(1);
  for (std::size_t at = 0; at <= last; ++at) {
    const char ch = haystack[at];
    if ((ch == first || ch == upper) && equal_folded_at(haystack, at + 1, rest)) return true;
  }
  return false;
}

std::expected<std::unique_ptr<SearchFunctions>, db::DbError> SearchFunctions::register_on(db::Connection& connection,
                                                                                          std::string folded_needle) {
  std::unique_ptr<SearchFunctions> functions(new SearchFunctions(connection, std::move(folded_needle)));
  sqlite3* db = connection.raw();
  int rc = sqlite3_create_function_v2(db, kContainsFolded, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, contains_folded_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db, rc));
  // Not deterministic: its answer depends on the rows seen before.
  rc = sqlite3_create_function_v2(db, kNewSegmentHit, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, functions.get(),
                                  new_segment_hit_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db, rc));
  return functions;
}

SearchFunctions::~SearchFunctions() {
  // The second function points at this object: take it away with it.
  sqlite3_create_function_v2(connection_.raw(), kNewSegmentHit, 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
}

bool SearchFunctions::first_hit_of(std::string_view task_id) {
  if (task_id == last_found_) return false;
  last_found_ = task_id;
  return found_.emplace(task_id).second;
}

}  // namespace brevo::history
