// Saves transcripts into <data dir>/velmorante.db in an endless loop, printing the number of
// each finished save, until the process is killed. Each transcript's file name states how many
// segments a complete save holds.
#include <cstdio>
#include <string>

#include "base/log/log.h"
#include "db/database.h"
#include "history/sqlite_history_repository.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <data dir> <id prefix>\n", argv[0]);
    return 2;
  }
  brevo::log::set_console(brevo::log::Console::None);
  auto pool = brevo::db::init_database(argv[1]);
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().message().c_str());
    return 1;
  }
  auto repo = brevo::history::sqlite_history_repository_new(*pool);
  for (unsigned long n = 0;; ++n) {
    const std::size_t count = 200 + (n % 7) * 300;
    brevo::history::HistoryRecord record;
    record.task_id = std::string(argv[2]) + std::to_string(n);
    record.file_path = "/media/x.wav";
    record.file_name = std::to_string(count);
    record.created_at_ms = n;
    record.completed_at_ms = n;
    for (std::size_t i = 0; i < count; ++i) {
      record.segments.push_back(
          brevo::history::transcript_segment_new(i, i + 1, 1, "segment text " + std::to_string(i)));
    }
    if (auto saved = repo->save_transcription(std::move(record)); !saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().detail().c_str());
      return 1;
    }
    std::printf("%lu\n", n);
    std::fflush(stdout);
  }
}
