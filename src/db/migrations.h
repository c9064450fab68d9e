#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "db/checksum.h"
#include "db/connection.h"

namespace brevo::db {

// One forward migration. Its text never changes once released: every start compares the
// recorded checksum with the embedded one.
struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;  // CRLF line ends; the checksum covers these exact bytes

  Sha384 checksum() const { return sha384(sql); }
};

// The application's schema history, in ascending version order.
std::span<const Migration> embedded_migrations();

// The bookkeeping table the migrator keeps in the same file.
inline constexpr std::string_view kMigrationTable = "schema_migrations";

// Brings the database to the last of `migrations`, each one in its own transaction.
std::expected<void, DbError> run_migrations(Connection& connection, std::span<const Migration> migrations);

}  // namespace brevo::db
