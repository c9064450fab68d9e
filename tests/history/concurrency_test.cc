/*
 * Puts one database file under load from several threads through two separate pools, then checks
 * the final contents. Workers note failed calls in a shared list, and the main thread judges that
 * list and the stored rows after joining them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/history/history_fixture.h"

namespace brevo::history {
namespace {

using testing::make_record;

// Eight threads over two pools on one file (as two processes would be) save, edit, read and
// delete at once. Every call must succeed: none may fail with "database is locked".
TEST(HistoryConcurrency, EightWritersNeverLoseATranscript) {
  // Declared first so that it is destroyed last, after the repositories and pools that use files
  // in the folder.
  brevo::testing_support::TempDir temp;
  auto first = db::init_database(temp.path()).value();
  auto second = db::init_database(temp.path()).value();
  std::shared_ptr<HistoryRepository> repos[] = {sqlite_history_repository_new(first),
                                                sqlite_history_repository_new(second)};
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  // Called from the worker threads, so the list is guarded by the mutex; the main thread reads it
  // after the join and needs no lock.
  auto fail = [&](std::string what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(what));
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads start. The rest is
    // captured by reference and outlives the join.
    threads.emplace_back([&, t] {
      // Even threads use the first pool, odd ones the second.
      HistoryRepository& repo = *repos[t % 2];
      for (int round = 0; round < kRounds; ++round) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(round);
        auto record = make_record(id, std::vector<std::string>(40, "words " + id), 1000 + round);
        // One shared speaker lets the rename below, sent for the first segment only, reach segment
        // 39 as well.
        for (auto& s : record.segments) s.speaker = 1;
        const std::string first_segment = record.segments[0].id;
        if (auto r = repo.save_transcription(record); !r) fail("save " + r.error().detail());
        if (auto r = repo.rename_transcription(id, "renamed " + id); !r) fail("rename " + r.error().detail());
        if (auto r = repo.update_segment_texts(id, {{first_segment, "edited"}}); !r) fail("edit " + r.error().detail());
        if (auto r = repo.rename_speaker(id, {first_segment}, "Ann", true); !r) fail("speaker " + r.error().detail());
        repo.add_usage(UsageSource::File, 10);
        if (auto r = repo.list_transcriptions(); !r) fail("list " + r.error().detail());
        if (auto r = repo.search_transcriptions("edited"); !r) fail("search " + r.error().detail());
        // Holds in rounds 4, 9, 14, 19 and 24, so each thread deletes 5 of its 25 transcripts.
        if (round % 5 == 4) {
          if (auto r = repo.delete_transcription(id); !r) fail("delete " + r.error().detail());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The message is built only on failure, so `front()` is not called on an empty list.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();

  auto items = repos[0]->list_transcriptions().value();
  // 8 threads × 25 rounds × 4/5 kept = 160 transcripts.
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kThreads * kRounds * 4 / 5));
  for (const auto& item : items) {
    auto record = repos[1]->load_transcription(item.task_id).value();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file_name, "renamed " + item.task_id);
    ASSERT_EQ(record->segments.size(), 40u);
    EXPECT_EQ(record->segments[0].text, "edited");
    EXPECT_EQ(record->segments[39].speaker_name, "Ann");
  }
  auto stats = repos[1]->load_usage_stats().value();
  // Deleted transcripts still count: 200 calls give 200 files and 200 × 10 = 2000 ms.
  EXPECT_EQ(stats.file_count, static_cast<std::uint64_t>(kThreads * kRounds));
  EXPECT_EQ(stats.file_duration_ms, static_cast<std::uint64_t>(kThreads * kRounds * 10));
}

}  // namespace
}  // namespace brevo::history
