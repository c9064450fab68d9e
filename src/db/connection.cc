/*
 * Owns an SQLite handle from opening to closing, and turns SQLite failures into DbError values
 * that carry the extended result code both as a number and at the head of the text. Opening also
 * applies the per-connection settings, so a caller gets either a fully configured connection or an
 * error.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace brevo::db {

namespace {

DbError error_of(sqlite3* db, int rc) {
  // Without a handle there is no stored error to ask for, so the bare result code supplies both
  // number and text.
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return DbError(fmt::format("(code: {}) {}", code, text), code);
}

}  // namespace

std::expected<std::unique_ptr<Connection>, DbError> Connection::open(const ConnectOptions& options) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(options.file.c_str(), &raw, flags, nullptr);
  auto connection = std::make_unique<Connection>(OpenKey{}, raw);  // owns raw even when opening failed
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));

  std::string pragmas = fmt::format("PRAGMA foreign_keys = {};", options.foreign_keys ? "ON" : "OFF");
  if (options.write_ahead_log) pragmas += "PRAGMA journal_mode = WAL;";
  if (options.mmap_bytes > 0) pragmas += fmt::format("PRAGMA mmap_size = {};", options.mmap_bytes);
  if (auto done = connection->execute_script(pragmas); !done) return std::unexpected(done.error());
  return connection;
}

Connection::~Connection() {
  // The v2 close tolerates statements that are still alive: SQLite frees the handle once the last
  // one is finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

std::expected<void, DbError> Connection::execute_script(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  int code = sqlite3_extended_errcode(db_);
  DbError error(fmt::format("(code: {}) {}", code, message != nullptr ? message : sqlite3_errstr(rc)), code);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so no NUL is needed. With no tail pointer, text after the first
  // statement is ignored.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_, rc));
  }
  return Statement(db_, stmt);
}

bool Connection::in_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

DbError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

}  // namespace brevo::db
