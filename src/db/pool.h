#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.h"

namespace brevo::db {

class Pool;

// A connection borrowed from the pool; it goes back (with any open transaction rolled back)
// when this handle is dropped.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
      : pool_(std::move(pool)), connection_(std::move(connection)) {}
  ~PooledConnection();
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
};

struct PoolOptions {
  ConnectOptions connect;
  std::size_t max_connections = 4;
};

// At most `max_connections` connections to one database file, opened on demand and kept open.
// When all are lent out, acquire() waits for one to come back.
class Pool : public std::enable_shared_from_this<Pool> {
  struct OpenKey {};

 public:
  Pool(OpenKey, PoolOptions options) : options_(std::move(options)) {}

  // Opens the pool and checks one connection out and back in, so the file exists afterwards.
  static std::expected<std::shared_ptr<Pool>, DbError> open(PoolOptions options);

  std::expected<PooledConnection, DbError> acquire();

  const PoolOptions& options() const { return options_; }
  std::size_t open_connections() const;
  std::size_t idle_connections() const;

 private:
  friend class PooledConnection;
  void give_back(std::unique_ptr<Connection> connection);

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_count_ = 0;
};

}  // namespace brevo::db
