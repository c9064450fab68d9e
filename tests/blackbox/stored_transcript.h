#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "history/records.h"
#include "history/sqlite_history_repository.h"

namespace brevo::blackbox {

// Saves one finished transcript of "meeting.wav" (`source`, `file_size` bytes) into the database
// of the app that will start in `home`, before it starts; returns the record as saved.
inline history::HistoryRecord store_transcript(const std::filesystem::path& home, std::string task_id,
                                               const std::filesystem::path& source, std::uint64_t file_size,
                                               std::vector<history::TranscriptSegment> segments) {
  history::HistoryRecord record;
  record.task_id = std::move(task_id);
  record.file_path = source.string();
  record.file_name = "meeting.wav";
  record.file_size = file_size;
  record.created_at_ms = 1000;
  record.completed_at_ms = 2000;
  record.segments = std::move(segments);
  auto pool = db::init_database(home / "data" / "com.brevoscribe");
  EXPECT_TRUE(pool);
  if (!pool) return record;
  auto repository = history::sqlite_history_repository_new(*pool);
  EXPECT_TRUE(repository->save_transcription(record));
  return record;
}

}  // namespace brevo::blackbox
