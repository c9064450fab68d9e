#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "db/db_error.h"
#include "db/statement.h"

struct sqlite3;

namespace brevo::db {

struct ConnectOptions {
  std::filesystem::path file;
  bool create_if_missing = true;
  bool foreign_keys = true;
  // Writers wait this long for the file lock instead of failing with "database is locked".
  std::chrono::milliseconds busy_timeout{10'000};
  // WAL lets readers run beside one writer and keeps a killed writer from corrupting the file.
  bool write_ahead_log = true;
  // Reads through a memory map instead of read calls: the history list and search read much of
  // the file on every call. Address space only; pages are the system's shared file cache.
  std::uint64_t mmap_bytes = 1ull << 30;
};

// One open SQLite connection; closed when destroyed. Used by one thread at a time.
class Connection {
  struct OpenKey {};

 public:
  Connection(OpenKey, sqlite3* db) : db_(db) {}
  static std::expected<std::unique_ptr<Connection>, DbError> open(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements without parameters or results.
  std::expected<void, DbError> execute_script(std::string_view sql);
  std::expected<Statement, DbError> prepare(std::string_view sql);

  // True while no transaction is open.
  bool in_autocommit() const;
  DbError last_error() const;
  sqlite3* raw() const { return db_; }

 private:
  sqlite3* db_;
};

}  // namespace brevo::db
