/*
 * Lends out database connections up to a fixed limit, opening them as demand requires and reusing
 * returned ones. A borrowed connection comes back through its wrapper's destructor, which wakes
 * one waiting borrower. The mutex guards the idle list and the open count.
 */
#include "db/pool.h"

namespace brevo::db {

PooledConnection::~PooledConnection() {
  if (connection_ && pool_) pool_->give_back(std::move(connection_));
}

std::expected<std::shared_ptr<Pool>, DbError> Pool::open(PoolOptions options) {
  if (options.max_connections == 0) return std::unexpected(DbError("pool needs at least one connection"));
  auto pool = std::make_shared<Pool>(OpenKey{}, std::move(options));
  // Opens one connection right away so that a bad path or setting fails here; it goes back to the
  // pool when this function returns.
  auto first = pool->acquire();
  if (!first) return std::unexpected(first.error());
  return pool;
}

std::expected<PooledConnection, DbError> Pool::acquire() {
  std::unique_lock lock(mutex_);
  // Waits without a time limit: with four connections lent out, a fifth caller blocks until one
  // returns.
  returned_.wait(lock, [&] { return !idle_.empty() || open_count_ < options_.max_connections; });
  if (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return PooledConnection(shared_from_this(), std::move(connection));
  }
  ++open_count_;  // reserve the slot, then open outside the lock
  lock.unlock();
  auto connection = Connection::open(options_.connect);
  if (!connection) {
    lock.lock();
    --open_count_;
    // The freed slot lets a waiter try to open a connection itself.
    returned_.notify_one();
    return std::unexpected(connection.error());
  }
  return PooledConnection(shared_from_this(), std::move(*connection));
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
  // A borrower that ended without finishing its transaction must not hand it to the next one.
  if (!connection->in_autocommit()) (void)connection->execute_script("ROLLBACK");
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }
  returned_.notify_one();
}

std::size_t Pool::open_connections() const {
  // The count includes connections lent out and slots whose opening is still under way.
  std::lock_guard lock(mutex_);
  return open_count_;
}

std::size_t Pool::idle_connections() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

}  // namespace brevo::db
