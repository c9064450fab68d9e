#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brevo::db {

// One prepared statement; finalised when destroyed. Parameters count from 1, columns from 0.
// A bind failure is kept and reported by the next step, so binding reads as a plain sequence.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_null(int index);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_optional(int index, const std::optional<std::string>& text);
  Statement& bind_optional(int index, const std::optional<std::int64_t>& value);

  // Advances one row: true when a row is ready, false when the statement is done.
  std::expected<bool, DbError> step();
  // Runs to the end and answers the number of rows changed.
  std::expected<std::int64_t, DbError> execute();
  // Makes the statement ready to run again with new bindings.
  void reset();

  // Typed column reads: a value of another storage class is an error, never a silent conversion.
  bool is_null(int column) const;
  std::expected<std::string, DbError> text(int column) const;
  std::expected<std::int64_t, DbError> integer(int column) const;
  std::expected<std::optional<std::string>, DbError> optional_text(int column) const;
  std::expected<std::optional<std::int64_t>, DbError> optional_integer(int column) const;
  std::expected<std::vector<std::uint8_t>, DbError> blob(int column) const;

 private:
  DbError error_here() const;
  DbError type_error(int column, std::string_view expected) const;
  void note_bind(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_rc_ = 0;
};

}  // namespace brevo::db
