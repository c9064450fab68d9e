/*
 * Kills a separate process while it saves transcripts and checks that the database it leaves
 * behind is whole. The saver prints a line per finished save into a pipe; the test counts the
 * lines, kills the process, then reopens the same folder and queries it. Four rounds use one
 * folder, so each reopening also follows the earlier kills.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/history/history_fixture.h"

extern char** environ;

namespace brevo::history {
namespace {

using brevo::testing_support::scalar;
using brevo::testing_support::scalar_text;

// Starts the saver, lets it finish `saves` transcripts and kills it with SIGKILL while it is in
// the middle of the next one.
void run_and_kill(const std::filesystem::path& data_dir, const std::string& prefix, int saves) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child closes the read end,
  // which it does not need.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = BREVO_HISTORY_CRASH_SAVER;
  std::string dir = data_dir.string();
  char* argv[] = {exe.data(), dir.data(), const_cast<char*>(prefix.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  FILE* lines = ::fdopen(out[0], "r");
  char line[64];
  // The parent has closed its own write end by now, so `fgets` returns null once the saver exits,
  // and an early stop ends the loop instead of hanging it.
  int finished = 0;
  while (finished < saves && std::fgets(line, sizeof line, lines) != nullptr) ++finished;
  ::kill(pid, SIGKILL);
  // Waiting reaps the child and makes sure it is gone before the caller opens the database.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(lines);
  ASSERT_EQ(finished, saves) << "the saver stopped early";
  // A saver that exits by itself does not count as killed.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(HistoryCrash, AKilledSaverLeavesAnIntactFileAndNoHalfTranscript) {
  brevo::testing_support::TempDir temp;
  int expected_at_least = 0;
  for (int round = 0; round < 4; ++round) {
    // 5, 12, 19 and 26 saves, 62 in total.
    const int saves = 5 + round * 7;
    run_and_kill(temp.path(), "r" + std::to_string(round) + "-", saves);
    expected_at_least += saves;

    auto pool = db::init_database(temp.path());
    ASSERT_TRUE(pool) << pool.error().message();
    auto c = (*pool)->acquire().value();
    EXPECT_EQ(scalar_text(*c, "PRAGMA integrity_check"), "ok");
    // At least, not exactly: a save may be committed before its number is printed or read.
    EXPECT_GE(scalar(*c, "SELECT count(*) FROM transcription_results"), expected_at_least);
    // Every stored transcript holds exactly the segments its save carried.
    EXPECT_EQ(scalar(*c,
                     "SELECT count(*) FROM transcription_results r WHERE CAST(r.file_name AS INTEGER) != "
                     "(SELECT count(*) FROM transcription_segments s WHERE s.task_id = r.task_id)"),
              0);
    // The reverse check: no segment is left without its transcript.
    EXPECT_EQ(scalar(*c,
                     "SELECT count(*) FROM transcription_segments s WHERE NOT EXISTS "
                     "(SELECT 1 FROM transcription_results r WHERE r.task_id = s.task_id)"),
              0);
  }
}

}  // namespace
}  // namespace brevo::history
