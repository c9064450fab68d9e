#include "db/transaction.h"

#include <utility>

namespace brevo::db {

std::expected<Transaction, DbError> Transaction::begin_immediate(Connection& connection) {
  if (auto begun = connection.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
  // A failed statement may already have ended the transaction; only roll back one still open.
  if (open_ && !connection_->in_autocommit()) (void)connection_->execute_script("ROLLBACK");
}

std::expected<void, DbError> Transaction::commit() {
  auto committed = connection_->execute_script("COMMIT");
  if (committed) open_ = false;
  return committed;
}

}  // namespace brevo::db
