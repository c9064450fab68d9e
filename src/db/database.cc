#include "db/database.h"

#include <system_error>

#include "base/log/log.h"
#include "db/log_channels.h"
#include "db/migrations.h"

namespace brevo::db {

namespace {
}

std::expected<std::shared_ptr<Pool>, DbError> init_database(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(DbError("failed to create db dir: " + ec.message()));

  const std::filesystem::path file = data_dir / kDatabaseFileName;
  PoolOptions options;
  options.connect.file = file;
  options.connect.create_if_missing = true;
  options.connect.foreign_keys = true;
  options.max_connections = kPoolSize;

  auto pool = Pool::open(options);
  if (!pool) return std::unexpected(DbError("failed to open sqlite: " + pool.error().message(), pool.error().sqlite_code()));

  {
    auto connection = (*pool)->acquire();
    if (!connection) {
      return std::unexpected(DbError("failed to open sqlite: " + connection.error().message(), connection.error().sqlite_code()));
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
