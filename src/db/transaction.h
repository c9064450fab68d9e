#pragma once

#include <expected>

#include "db/connection.h"

namespace brevo::db {

// A write transaction begun with BEGIN IMMEDIATE: the write lock is taken up front (waiting
// through the busy timeout), so a transaction that reads before it writes can never fail later
// with "database is locked". Rolled back when dropped without commit.
class Transaction {
 public:
  static std::expected<Transaction, DbError> begin_immediate(Connection& connection);
  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  std::expected<void, DbError> commit();
  Connection& connection() const { return *connection_; }

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
  bool open_ = true;
};

}  // namespace brevo::db
