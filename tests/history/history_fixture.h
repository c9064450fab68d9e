/*
 * Shared ground for the history tests: a builder for predictable transcripts and a fixture that
 * opens a new database in its own temporary folder for each test.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "tests/db/sql_helpers.h"
#include "tests/db/temp_dir.h"

namespace brevo::history::testing {

// A transcript whose segments carry the given texts, 1 s each, without speakers.
inline HistoryRecord make_record(std::string task_id, const std::vector<std::string>& texts,
                                 std::uint64_t completed_at_ms = 1000, std::string file_name = "name") {
  HistoryRecord record;
  record.task_id = std::move(task_id);
  // Reads the id from the record, because the parameter has just been moved from.
  record.file_path = "/media/" + record.task_id + ".wav";
  record.file_name = std::move(file_name);
  // The time is unsigned, so `completed_at_ms` must be at least 1; 0 would wrap to the largest
  // value.
  record.created_at_ms = completed_at_ms - 1;
  record.completed_at_ms = completed_at_ms;
  // Segments follow each other without gaps: two texts give 0–1000 and 1000–2000.
  std::uint64_t at = 0;
  for (const auto& text : texts) {
    record.segments.push_back(transcript_segment_new(at, at + 1000, std::nullopt, text));
    at += 1000;
  }
  return record;
}

class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = db::init_database(temp_.path());
    ASSERT_TRUE(pool) << pool.error().message();
    pool_ = *pool;
    repo_ = sqlite_history_repository_new(pool_);
  }

  void save(HistoryRecord record) {
    auto saved = repo_->save_transcription(std::move(record));
    ASSERT_TRUE(saved) << saved.error().detail();
  }

  // The stored transcript by value (a range-for over a temporary's member would dangle).
  HistoryRecord load(const std::string& task_id) {
    auto loaded = repo_->load_transcription(task_id);
    EXPECT_TRUE(loaded && *loaded) << task_id;
    // A missing transcript has already failed the test, and the empty record lets the caller carry
    // on without dereferencing nothing.
    return loaded && *loaded ? **loaded : HistoryRecord{};
  }

  db::PooledConnection sql() { return pool_->acquire().value(); }

  // Members are destroyed in reverse order, so the repository and the pool go before the folder is
  // deleted.
  brevo::testing_support::TempDir temp_;
  std::shared_ptr<db::Pool> pool_;
  std::shared_ptr<HistoryRepository> repo_;
};

}  // namespace brevo::history::testing
