#pragma once

#include <string>
#include <utility>

namespace brevo::db {

// A failure of the database layer: the description callers append to their own context text.
class DbError {
 public:
  explicit DbError(std::string message, int sqlite_code = 0)
      : message_(std::move(message)), sqlite_code_(sqlite_code) {}

  const std::string& message() const { return message_; }
  // The extended SQLite result code, 0 when the failure did not come from SQLite.
  int sqlite_code() const { return sqlite_code_; }

 private:
  std::string message_;
  int sqlite_code_;
};

}  // namespace brevo::db
