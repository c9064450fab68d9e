/*
 * Holds the schema history as SQL text and brings a database up to it. A run creates the
 * bookkeeping table if needed, reads the recorded versions, and refuses to go on if one is marked
 * failed or is unknown here. It then walks the given list in order: recorded versions have their
 * checksum compared, the others are applied and recorded in one transaction. A database recorded
 * at 1 and 2 thus gets 3 and 4.
 */
#include "db/migrations.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "db/transaction.h"

namespace brevo::db {

namespace {

// The checksum covers this text byte for byte, SQL comments and \r\n included, so even a change of
// spacing makes databases that already recorded it fail at the next start.
constexpr std::string_view kInitial =
    "-- 转录结果主表\r\n"
    "CREATE TABLE IF NOT EXISTS transcription_results (\r\n"
    "    task_id TEXT NOT NULL PRIMARY KEY,\r\n"
    "    file_path TEXT NOT NULL,\r\n"
    "    file_name TEXT NOT NULL,\r\n"
    "    file_kind TEXT NOT NULL CHECK (file_kind IN ('audio', 'video')),\r\n"
    "    file_size INTEGER,\r\n"
    "    created_at_ms INTEGER NOT NULL,\r\n"
    "    completed_at_ms INTEGER NOT NULL,\r\n"
    "    updated_at_ms INTEGER NOT NULL\r\n"
    ");\r\n"
    "\r\n"
    "CREATE INDEX IF NOT EXISTS idx_transcription_results_completed_at\r\n"
    "    ON transcription_results (completed_at_ms DESC);\r\n"
    "\r\n"
    "-- 转录片段表\r\n"
    "CREATE TABLE IF NOT EXISTS transcription_segments (\r\n"
    "    id TEXT NOT NULL PRIMARY KEY,\r\n"
    "    task_id TEXT NOT NULL,\r\n"
    "    segment_index INTEGER NOT NULL,\r\n"
    "    start_ms INTEGER NOT NULL,\r\n"
    "    end_ms INTEGER NOT NULL CHECK (end_ms >= start_ms),\r\n"
    "    speaker INTEGER CHECK (speaker BETWEEN 1 AND 15),\r\n"
    "    text TEXT NOT NULL,\r\n"
    "    FOREIGN KEY (task_id) REFERENCES transcription_results (task_id) ON DELETE CASCADE\r\n"
    ");\r\n"
    "\r\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_transcription_segments_order\r\n"
    "    ON transcription_segments (task_id, segment_index);\r\n";

// The task_id primary key allows one AI result per transcription, and the cascade removes it with
// its parent row, provided foreign keys are switched on for the connection.
constexpr std::string_view kAiResults =
    "CREATE TABLE ai_results (\r\n"
    "    task_id TEXT NOT NULL PRIMARY KEY,\r\n"
    "    markdown TEXT NOT NULL,\r\n"
    "    provider TEXT NOT NULL CHECK (provider IN ('byok', 'official')),\r\n"
    "    model TEXT NOT NULL,\r\n"
    "    byok_provider_id TEXT,\r\n"
    "    byok_provider_name TEXT,\r\n"
    "    generated_at_ms INTEGER NOT NULL,\r\n"
    "    FOREIGN KEY (task_id) REFERENCES transcription_results (task_id) ON DELETE CASCADE\r\n"
    ");\r\n";

// Existing rows get NULL, which the check admits. Names made only of spaces are rejected, and
// outer spaces do not count towards the 32 characters.
constexpr std::string_view kSpeakerNames =
    "ALTER TABLE transcription_segments\r\n"
    "    ADD COLUMN speaker_name TEXT\r\n"
    "    CHECK (speaker_name IS NULL OR length(trim(speaker_name)) BETWEEN 1 AND 32);\r\n";

// Has no foreign key, so deleting a transcription leaves the totals alone. Both rows are inserted
// at zero, so each source has its row from the start.
constexpr std::string_view kUsageStats =
    "-- 累计使用统计：独立于历史记录，删除历史不影响。\r\n"
    "-- source: file = 导入文件转写；recording = 实时录音。\r\n"
    "CREATE TABLE usage_stats (\r\n"
    "    source TEXT NOT NULL PRIMARY KEY CHECK (source IN ('file', 'recording')),\r\n"
    "    count INTEGER NOT NULL DEFAULT 0,\r\n"
    "    duration_ms INTEGER NOT NULL DEFAULT 0\r\n"
    ");\r\n"
    "\r\n"
    "INSERT INTO usage_stats (source, count, duration_ms) VALUES ('file', 0, 0), ('recording', 0, 0);\r\n";

// Array order is the order of application; new entries go at the end with a higher version.
constexpr Migration kMigrations[] = {
    {1, "initial", kInitial},
    {2, "ai results", kAiResults},
    {3, "speaker names", kSpeakerNames},
    {4, "usage stats", kUsageStats},
};

// The checksum is kept at whatever length the table holds, so a blob that is not 48 bytes still
// loads and simply fails the comparison.
struct Recorded {
  bool success;
  std::vector<std::uint8_t> checksum;
};

// Runs at every start and does nothing once the table exists.
std::expected<void, DbError> ensure_table(Connection& connection) {
  return connection.execute_script(
      fmt::format("CREATE TABLE IF NOT EXISTS {} (\n"
                  "    version BIGINT PRIMARY KEY,\n"
                  "    description TEXT NOT NULL,\n"
                  "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                  "    success BOOLEAN NOT NULL,\n"
                  "    checksum BLOB NOT NULL,\n"
                  "    execution_time BIGINT NOT NULL\n"
                  ");",
                  kMigrationTable));
}

std::expected<std::map<std::int64_t, Recorded>, DbError> read_recorded(Connection& connection) {
  auto query =
      connection.prepare(fmt::format("SELECT version, success, checksum FROM {} ORDER BY version", kMigrationTable));
  if (!query) return std::unexpected(query.error());
  std::map<std::int64_t, Recorded> recorded;
  while (true) {
    // The result has two layers: an outer error when the step failed, and an inner false when
    // there are no more rows.
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto version = query->integer(0);
    auto success = query->integer(1);
    auto checksum = query->blob(2);
    if (!version) return std::unexpected(version.error());
    if (!success) return std::unexpected(success.error());
    if (!checksum) return std::unexpected(checksum.error());
    recorded.emplace(*version, Recorded{*success != 0, std::move(*checksum)});
  }
  return recorded;
}

// The script and its bookkeeping row commit together, so an interrupted run leaves either both or
// neither. A migration's SQL must therefore not begin or commit a transaction itself.
std::expected<void, DbError> apply(Connection& connection, const Migration& migration) {
  const Sha384 checksum = migration.checksum();
  const auto started = std::chrono::steady_clock::now();
  {
    // Takes the write lock at once, rather than at the first write inside the script.
    auto transaction = Transaction::begin_immediate(connection);
    if (!transaction) return std::unexpected(transaction.error());
    if (auto ran = connection.execute_script(migration.sql); !ran) {
      return std::unexpected(
          DbError(fmt::format("while executing migration {}: {}", migration.version, ran.error().message()),
                  ran.error().sqlite_code()));
    }
    // The -1 is a placeholder, as the time is not known until the commit is done. A row that still
    // shows it was committed, but its timing update did not go through.
    auto record = connection.prepare(fmt::format(
        "INSERT INTO {} (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, ?, -1)",
        kMigrationTable));
    if (!record) return std::unexpected(record.error());
    record->bind(1, migration.version).bind(2, migration.description).bind_blob(3, checksum);
    if (auto inserted = record->execute(); !inserted) return std::unexpected(inserted.error());
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  }
  // In nanoseconds, covering the wait for the write lock and the commit as well as the script.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  auto timing = connection.prepare(fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", kMigrationTable));
  if (!timing) return std::unexpected(timing.error());
  timing->bind(1, static_cast<std::int64_t>(elapsed.count())).bind(2, migration.version);
  // A failure here is reported although the migration is already committed; the next run finds it
  // recorded and skips it.
  if (auto updated = timing->execute(); !updated) return std::unexpected(updated.error());
  return {};
}

}  // namespace

std::span<const Migration> embedded_migrations() { return kMigrations; }

std::expected<void, DbError> run_migrations(Connection& connection, std::span<const Migration> migrations) {
  if (auto made = ensure_table(connection); !made) return std::unexpected(made.error());
  auto recorded = read_recorded(connection);
  if (!recorded) return std::unexpected(recorded.error());

  // This check and the next cover every recorded row before any migration runs, so a refusal by
  // either leaves the schema as it was. A false flag does not come from apply(), which records
  // success only.
  for (const auto& [version, entry] : *recorded) {
    if (!entry.success) {
      return std::unexpected(DbError(fmt::format(
          "migration {} is recorded as partially applied; repair the database and remove its row", version)));
    }
  }
  // Stops an older build from working on a newer schema: with 5 recorded and only 1 to 4 embedded,
  // the run ends here.
  for (const auto& [version, entry] : *recorded) {
    bool known = std::any_of(migrations.begin(), migrations.end(),
                             [version](const Migration& m) { return m.version == version; });
    if (!known) {
      return std::unexpected(DbError(
          fmt::format("migration {} was previously applied but is missing in the embedded migrations", version)));
    }
  }
  for (const Migration& migration : migrations) {
    auto found = recorded->find(migration.version);
    if (found != recorded->end()) {
      const Sha384 embedded = migration.checksum();
      // Given both ends of both ranges, std::equal treats differing lengths as unequal instead of
      // reading past the shorter one.
      if (!std::equal(embedded.begin(), embedded.end(), found->second.checksum.begin(), found->second.checksum.end())) {
        return std::unexpected(
            DbError(fmt::format("migration {} was previously applied but has been modified", migration.version)));
      }
      continue;
    }
    // Stops at the first failure. Migrations applied before it stay committed, and the next run
    // resumes after them.
    if (auto applied = apply(connection, migration); !applied) return std::unexpected(applied.error());
  }
  return {};
}

}  // namespace brevo::db
