/*
 * Small gtest helpers that run SQL over a connection the caller owns and turn a database error
 * into a test failure carrying the error text.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/pool.h"

namespace brevo::testing_support {

// Runs SQL that must succeed.
inline void exec_ok(db::Connection& connection, const std::string& sql) {
  auto done = connection.execute_script(sql);
  // A fatal assertion in a helper returns from the helper alone; the calling test runs on unless
  // it checks for fatal failures itself.
  ASSERT_TRUE(done) << sql << ": " << done.error().message();
}

// The single integer a query answers.
inline std::int64_t scalar(db::Connection& connection, const std::string& sql) {
  auto query = connection.prepare(sql);
  if (!query) ADD_FAILURE() << query.error().message();
  auto row = query->step();
  if (!row || !*row) ADD_FAILURE() << "no row for " << sql;
  // Reads column 0 of the first row; -1 marks a column that gave no integer.
  return query->integer(0).value_or(-1);
}

inline std::string scalar_text(db::Connection& connection, const std::string& sql) {
  auto query = connection.prepare(sql);
  if (!query) ADD_FAILURE() << query.error().message();
  auto row = query->step();
  if (!row || !*row) ADD_FAILURE() << "no row for " << sql;
  return query->text(0).value_or("<not text>");
}

}  // namespace brevo::testing_support
