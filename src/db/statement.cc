/*
 * Runs one SQLite prepared statement: values are bound, rows stepped through, and columns read
 * with a check of their storage class. Bind calls return the statement so they chain, and the
 * first bind failure waits in bind_rc_ until step() reports it instead of running the SQL. Column
 * reads look at the current row, so they belong after a step() that answered true. To run again,
 * call reset() first, then bind anew.
 */
#include "db/statement.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace brevo::db {

namespace {

// Takes a code from sqlite3_column_type(); SQLITE_NULL falls to the default.
std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// The source keeps a null stmt_, so its destructor finalises nothing and the handle has one owner.
// A pending bind failure moves along.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_rc_(other.bind_rc_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test, self-assignment would finalise the very handle it is meant to keep.
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_rc_ = other.bind_rc_;
  }
  return *this;
}

// Keeps the first failure: if one bind gives SQLITE_RANGE and the next SQLITE_OK, bind_rc_ stays
// SQLITE_RANGE.
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's buffer may go
  // away before step().
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  note_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_optional(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

// Reads the connection's latest error, so it must run before any other call on db_ replaces it.
DbError Statement::error_here() const {
  int code = sqlite3_extended_errcode(db_);
  return DbError(fmt::format("(code: {}) {}", code, sqlite3_errmsg(db_)), code);
}

std::expected<bool, DbError> Statement::step() {
  if (bind_rc_ != SQLITE_OK) {
    // The message is looked up from the saved code, as the connection's own message may by now
    // belong to a later bind.
    return std::unexpected(DbError(fmt::format("(code: {}) {}", bind_rc_, sqlite3_errstr(bind_rc_)), bind_rc_));
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_here());
}

std::expected<std::int64_t, DbError> Statement::execute() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
  }
  return sqlite3_changes64(db_);
}

void Statement::reset() {
  // The ignored code only repeats a failure the last step() has reported. sqlite3_reset() keeps
  // the old bindings, hence the separate clear; a bind_rc_ left set would make each later step()
  // fail.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

DbError Statement::type_error(int column, std::string_view expected) const {
  return DbError(fmt::format("mismatched types; column \"{}\" holds {}, expected {}",
                             sqlite3_column_name(stmt_, column), storage_class_name(sqlite3_column_type(stmt_, column)),
                             expected));
}

std::expected<std::string, DbError> Statement::text(int column) const {
  // The class is checked before the read, because sqlite3_column_text() would turn an integer 5
  // into "5".
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(type_error(column, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length is asked for after the text call, and in bytes, so embedded NULs survive.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::expected<std::int64_t, DbError> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(type_error(column, "INTEGER"));
  return sqlite3_column_int64(stmt_, column);
}

std::expected<std::optional<std::string>, DbError> Statement::optional_text(int column) const {
  // NULL is a successful empty value here; another wrong class still fails in text().
  if (is_null(column)) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

std::expected<std::optional<std::int64_t>, DbError> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>();
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>(*value);
}

std::expected<std::vector<std::uint8_t>, DbError> Statement::blob(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) return std::unexpected(type_error(column, "BLOB"));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  // For a zero-length blob SQLite gives a null pointer and size 0, which makes an empty range.
  return std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(stmt_, column));
}

}  // namespace brevo::db
