#include "db/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/log/log.h"
#include "db/log_channels.h"
#include "db/migrations.h"

namespace brevo::db {

namespace {
// The transcripts are the user's alone: the database is made 0600 before SQLite first opens it
// (SQLite gives its journal, WAL and shared-memory files the database's mode), and files left
// readable by older builds are narrowed.
std::expected<void, DbError> make_database_files_private(const std::filesystem::path& file) {
  // A database that cannot be made here is left to SQLite, whose open reports the cause.
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  int changed = ::fchmod(fd, 0600);
  int failure = errno;
  ::close(fd);
  auto refused = [](int code) {
    return std::unexpected(
        DbError(std::string("failed to open sqlite: cannot make the database private: ") + std::strerror(code)));
  };
  if (changed != 0) return refused(failure);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::string companion = file.string() + suffix;
    if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT) return refused(errno);
  }
  return {};
}

}  // namespace

std::expected<std::shared_ptr<Pool>, DbError> init_database(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(DbError("failed to create db dir: " + ec.message()));

  const std::filesystem::path file = data_dir / kDatabaseFileName;
  if (auto made = make_database_files_private(file); !made) return std::unexpected(made.error());
  PoolOptions options;
  options.connect.file = file;
  options.connect.create_if_missing = true;
  options.connect.foreign_keys = true;
  options.max_connections = kPoolSize;

  auto pool = Pool::open(options);
  if (!pool)
    return std::unexpected(DbError("failed to open sqlite: " + pool.error().message(), pool.error().sqlite_code()));

  {
    auto connection = (*pool)->acquire();
    if (!connection) {
      return std::unexpected(
          DbError("failed to open sqlite: " + connection.error().message(), connection.error().sqlite_code()));
    }
    if (auto migrated = run_migrations(**connection, embedded_migrations()); !migrated) {
      return std::unexpected(
          DbError("failed to run migrations: " + migrated.error().message(), migrated.error().sqlite_code()));
    }
  }

  log::info(logs::kDb, "[db][core] initialized file={}", kDatabaseFileName);
  log::write(log::Level::Debug, logs::kDb, "[db][core] database_path path=" + file.string());
  return std::move(*pool);
}

}  // namespace brevo::db
