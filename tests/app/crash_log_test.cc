/*
 * Checks the text of a crash record, the paths it may go to, and that a dying process really
 * leaves one behind. The first two are plain calls. For the last, the test forks a child that
 * installs the crash hooks and ends in a chosen way, while the parent waits, checks how it ended
 * and reads the log from a temporary state folder.
 */
#include "app/diagnostics/crash_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace brevo::diagnostics {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(CrashLog, RecordCarriesEveryFieldInOrder) {
  std::string record = build_crash_record({"", "", std::nullopt, "  frame\n"});
  std::istringstream lines(record);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Stops the test before the indexing below could run past the end. More lines are allowed, as
  // the backtrace comes last and has no fixed length.
  ASSERT_GE(got.size(), 11u);
  EXPECT_EQ(got[0], "--- panic ---");
  EXPECT_TRUE(got[1].starts_with("timestamp_ms="));
  EXPECT_EQ(got[2], "app_version=0.4.4");
  EXPECT_TRUE(got[3].starts_with("platform=linux-"));
  EXPECT_EQ(got[4], "pid=" + std::to_string(::getpid()));
  EXPECT_EQ(got[5], "thread=<unnamed>");
  EXPECT_TRUE(got[6].starts_with("thread_id="));
  EXPECT_EQ(got[7], "location=<unknown>");
  EXPECT_EQ(got[8], "message=<non-string panic payload>");
  EXPECT_EQ(got[9], "backtrace:");
  EXPECT_EQ(got[10], "  frame");
}

// Without a log folder the two files could share a directory, so their names must differ for the
// fallback to be a second place to write.
TEST(CrashLog, FallbackPathDiffersFromPrimaryWithoutLogFolder) {
  auto paths = crash_log_paths("com.brevoscribe", std::nullopt);
  EXPECT_EQ(paths.primary.filename(), "crash.log");
  EXPECT_EQ(paths.fallback.filename(), "com.brevoscribe-crash.log");
  EXPECT_NE(paths.primary, paths.fallback);
}

// Each fatal way out of a child process leaves one record in the crash log under XDG_STATE_HOME.
// A real invalid write, which the undefined-behaviour sanitizer must let through to the signal.
__attribute__((no_sanitize("undefined"), noinline)) void write_through_null() {
  volatile int* volatile null = nullptr;  // opaque to the optimiser, so no trap replaces the fault
  *null = 1;
}

TEST(CrashLog, FatalEndsAppendARecord) {
  struct Case {
    const char* name;
    int expected_signal;
    int expected_exit;
    std::string message;
  };
  // A signal of 0 marks a case that ends by a normal exit, where the exit code counts; -1 fills
  // the exit column that signal cases do not use.
  const std::vector<Case> cases = {
      {"uncaught", SIGABRT, -1, "message=boom"},
      {"segfault", SIGSEGV, -1, "message=fatal signal SIGSEGV"},
      {"panic", 0, 101, "message=Failed to setup app: nope"},
  };
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path state = fs::temp_directory_path() / ("brevo-crash-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    // Clearing the folder first means a record found later comes from this case and not from the
    // one before.
    fs::remove_all(state);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      init_crash_log("com.brevoscribe");
      std::string which = c.name;
      // An exception leaving a thread's function ends in std::terminate and so in SIGABRT; the
      // join never gets to return.
      if (which == "uncaught") std::thread([] { throw std::runtime_error("boom"); }).join();
      if (which == "segfault") write_through_null();
      // The panic case comes straight here. Should one of the other two survive its fault, it
      // would end here as well with exit code 101, and the parent's signal check would fail.
      panic("Failed to setup app: nope");
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (c.expected_signal != 0) {
      // The signal number means something only if the child was ended by a signal, so this must
      // hold before it is read.
      ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
      EXPECT_EQ(WTERMSIG(status), c.expected_signal) << c.name;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      EXPECT_EQ(WEXITSTATUS(status), c.expected_exit) << c.name;
    }
    std::string record = read_file(state / "com.brevoscribe" / "logs" / "crash.log");
    EXPECT_NE(record.find("--- panic ---"), std::string::npos) << c.name;
    EXPECT_NE(record.find(c.message), std::string::npos) << c.name << "\n" << record;
  }
  fs::remove_all(state);
}

}  // namespace
}  // namespace brevo::diagnostics
