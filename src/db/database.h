#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "db/db_error.h"
#include "db/pool.h"

namespace brevo::db {

inline constexpr std::string_view kDatabaseFileName = "velmorante.db";
inline constexpr std::size_t kPoolSize = 4;

// Opens (creating when missing) velmorante.db in `data_dir` as a pool of four connections and
// brings it to the current schema. The error text is one of "failed to create db dir: ",
// "failed to open sqlite: " or "failed to run migrations: " followed by the cause.
std::expected<std::shared_ptr<Pool>, DbError> init_database(const std::filesystem::path& data_dir);

}  // namespace brevo::db
