/*
 * Checks how connections are lent and returned and how write transactions end, using real database
 * files. A returned connection goes to a waiting caller and loses any unfinished transaction. The
 * two waiting tests run a second thread, learn its thread id through a promise, and poll until it
 * sleeps or finishes, so that no fixed delay decides the outcome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "db/database.h"
#include "db/transaction.h"
#include "tests/db/sql_helpers.h"
#include "tests/db/temp_dir.h"
#include "tests/support/thread_sleeping.h"

namespace brevo::db {
namespace {

using testing_support::exec_ok;
using testing_support::scalar;
using testing_support::TempDir;
using testing_support::thread_sleeping;
using testing_support::wait_until;

TEST(Pool, LendsAtMostFourConnectionsAndWaitsForAReturn) {
  TempDir temp;
  auto pool = init_database(temp.path()).value();
  std::vector<PooledConnection> held;
  for (int i = 0; i < 4; ++i) held.push_back(pool->acquire().value());
  EXPECT_EQ(pool->open_connections(), 4u);

  std::promise<pid_t> asking;
  std::atomic<bool> got_fifth{false};
  auto fifth = std::async(std::launch::async, [&] {
    asking.set_value(::gettid());
    auto c = pool->acquire();
    got_fifth = c.has_value();
    return c.has_value();
  });
  pid_t tid = asking.get_future().get();
  // The fifth caller blocks in acquire() (or, wrongly, comes back with a fifth connection).
  ASSERT_TRUE(wait_until(
      [&] { return fifth.wait_for(std::chrono::seconds(0)) == std::future_status::ready || thread_sleeping(tid); }));
  // Read while four connections are still held. The pop_back that follows returns one, which is
  // what lets the waiting call finish.
  EXPECT_FALSE(got_fifth);
  held.pop_back();
  EXPECT_TRUE(fifth.get());
  // Still four: the fifth caller received the returned connection, not a new one.
  EXPECT_EQ(pool->open_connections(), 4u);
}

TEST(Pool, AConnectionComesBackWithoutItsUnfinishedTransaction) {
  TempDir temp;
  auto pool = init_database(temp.path()).value();
  {
    auto c = pool->acquire().value();
    // The block ends with this transaction open. The next borrower must find the write undone,
    // with a sum of 0 and no row at 99.
    exec_ok(*c, "BEGIN IMMEDIATE; UPDATE usage_stats SET count = 99;");
  }
  auto c = pool->acquire().value();
  EXPECT_TRUE(c->in_autocommit());
  EXPECT_EQ(scalar(*c, "SELECT sum(count) FROM usage_stats"), 0);
}

TEST(Transaction, RollsBackWhenDroppedAndKeepsWhatWasCommitted) {
  TempDir temp;
  auto pool = init_database(temp.path()).value();
  auto c = pool->acquire().value();
  {
    // Leaving the block without commit() rolls the update back, so the count stays 0; the next
    // block commits, so its 2 remains.
    auto t = Transaction::begin_immediate(*c).value();
    exec_ok(*c, "UPDATE usage_stats SET count = 1 WHERE source = 'file'");
  }
  EXPECT_EQ(scalar(*c, "SELECT count FROM usage_stats WHERE source = 'file'"), 0);
  {
    auto t = Transaction::begin_immediate(*c).value();
    exec_ok(*c, "UPDATE usage_stats SET count = 2 WHERE source = 'file'");
    ASSERT_TRUE(t.commit());
  }
  EXPECT_EQ(scalar(*c, "SELECT count FROM usage_stats WHERE source = 'file'"), 2);
}

// A second writer waits for the first one's lock (busy timeout) instead of failing at once.
TEST(Transaction, ASecondWriterWaitsForTheLock) {
  TempDir temp;
  auto pool = init_database(temp.path()).value();
  auto first = pool->acquire().value();
  auto t = Transaction::begin_immediate(*first).value();
  std::promise<pid_t> beginning;
  std::atomic<bool> first_committed{false};
  auto second = std::async(std::launch::async, [&] {
    auto c = pool->acquire().value();
    beginning.set_value(::gettid());
    auto begun = Transaction::begin_immediate(*c);
    if (!begun) return begun.error().message();
    return std::string(first_committed ? "ok" : "began while the first writer held the lock");
  });
  pid_t tid = beginning.get_future().get();
  // Nothing but the busy wait can put the second writer to sleep now.
  ASSERT_TRUE(wait_until(
      [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready || thread_sleeping(tid); }));
  // Set before the commit, since the second writer can go on the moment the lock is free and might
  // otherwise still read false.
  first_committed = true;
  ASSERT_TRUE(t.commit());
  EXPECT_EQ(second.get(), "ok");
}

}  // namespace
}  // namespace brevo::db
