/*
 * Starts real system programs through ChildProcess and checks what they receive, how their end is
 * reported and what is left of them afterwards. Most tests let a small command print what it sees
 * of itself (its arguments, descriptors, nice value or signal mask) and compare that text, read
 * from the child's stdout pipe. The rest look at exit statuses, at deadlines, and at /proc once a
 * ChildProcess has been destroyed. The commands and the /proc paths tie these tests to Linux.
 */
#include "task/media/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "base/io/unique_fd.h"
#include "tests/support/thread_sleeping.h"
#include "tests/task/media/media_test_support.h"

namespace brevo::task {
namespace {

using testing_support::wait_until;

// Reads until end of file, which comes only when the last process holding the pipe's write end has
// closed it. An interrupted read is repeated; another error ends the loop with what has been read
// so far.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

using testing::process_gone;

TEST(ChildProcess, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // printf repeats its format for each argument, so five arguments give five fields ending in "|".
  // A shell would have split "a b", expanded "$HOME" and "*", and run "exit 3".
  auto child = ChildProcess::spawn("/usr/bin/printf", {"%s|", "a b", "$HOME", "-x", "*", "; exit 3"}, {});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->stdout_fd()), "a b|$HOME|-x|*|; exit 3|");
  auto exit = child->wait();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_TRUE(exit->success());
  EXPECT_TRUE(child->reaped());
}

TEST(ChildProcess, StartFailuresAreTheSystemsText) {
  auto missing = ChildProcess::spawn("/nonexistent/ffmpeg", {}, {});
  ASSERT_FALSE(missing);
  // A program that cannot be started is an error of spawn itself, not a child that exits with a
  // failure status.
  EXPECT_EQ(missing.error(), "No such file or directory");
  char pattern[] = "/tmp/brevo_not_executable_XXXXXX";
  io::UniqueFd plain(::mkstemp(pattern));  // mode 0600: no one may run it, root included
  ASSERT_TRUE(plain);
  auto not_executable = ChildProcess::spawn(pattern, {}, {});
  ::unlink(pattern);
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied");
}

TEST(ChildProcess, StandardInputIsNothingAndNoOtherDescriptorLeaks) {
  // A descriptor opened the careless way (inheritable) must still not reach the child.
  io::UniqueFd leaky(::open("/dev/zero", O_RDONLY));
  ASSERT_TRUE(leaky);
  auto child = ChildProcess::spawn(
      "/bin/sh",
      {"-c", "readlink /proc/self/fd/0; test -e /proc/self/fd/$0 && echo leaked", std::to_string(leaky.get())}, {});
  ASSERT_TRUE(child) << child.error();
  // The number after the script becomes $0, so the shell looks for that very descriptor in its own
  // table. A leak would add a second line, "leaked".
  EXPECT_EQ(read_all(child->stdout_fd()), "/dev/null\n");
}

TEST(ChildProcess, RunsAsMuchNicerAsAskedAndWithNoSignalBlocked) {
  // getpriority can return -1 as a valid nice value, so only errno tells an error apart, and it
  // has to be cleared first.
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  // A signal blocked here must not stay blocked in the child.
  struct BlockedHere {
    sigset_t before;
    BlockedHere() {
      sigset_t usr1;
      sigemptyset(&usr1);
      sigaddset(&usr1, SIGUSR1);
      ::pthread_sigmask(SIG_BLOCK, &usr1, &before);
    }
    // Runs even when an ASSERT leaves the test early, so the blocked signal does not carry over
    // into later tests.
    ~BlockedHere() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  } blocked;
  for (const int nicer_by : {0, 5, 40}) {
    // Read by programs that leave their mask alone (a shell clears its own at start); field 19
    // of /proc/self/stat is the nice value.
    auto nice = ChildProcess::spawn("/usr/bin/cut", {"-d", " ", "-f19", "/proc/self/stat"}, {.nicer_by = nicer_by});
    auto mask = ChildProcess::spawn("/usr/bin/grep", {"SigBlk", "/proc/self/status"}, {.nicer_by = nicer_by});
    ASSERT_TRUE(nice && mask);
    // Nice values end at 19: starting from 0, the three requests give 0, 5 and 19.
    EXPECT_EQ(read_all(nice->stdout_fd()), std::to_string(std::min(own + nicer_by, 19)) + "\n") << nicer_by;
    EXPECT_EQ(read_all(mask->stdout_fd()), "SigBlk:\t0000000000000000\n");
  }
}

TEST(ChildProcess, ExitStatusText) {
  struct Case {
    const char* script;
    const char* text;
    bool success;
  } cases[] = {
      {"exit 0", "exit status: 0", true},
      {"exit 3", "exit status: 3", false},
      {"kill -9 $$", "signal: 9 (SIGKILL)", false},
  };
  for (const auto& c : cases) {
    auto child = ChildProcess::spawn("/bin/sh", {"-c", c.script}, {});
    ASSERT_TRUE(child) << child.error();
    // An exit code and a death by signal have different texts, and only exit code 0 counts as
    // success. In the last script the shell kills itself, as $$ is its own pid.
    auto exit = child->wait();
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->text(), c.text) << c.script;
    EXPECT_EQ(exit->success(), c.success) << c.script;
  }
}

TEST(ChildProcess, LettingGoKillsTheChildAndWhatItStarted) {
  // Kept outside the block so that both processes can be looked up after the ChildProcess has been
  // destroyed.
  pid_t child_pid = 0;
  pid_t helper_pid = 0;
  {
    // The helper holds the child's pipes open: without the group kill it would outlive us and
    // keep any reader of those pipes waiting.
    auto child = ChildProcess::spawn("/bin/sh", {"-c", "sleep 1000 & echo $!; wait"}, {});
    ASSERT_TRUE(child) << child.error();
    child_pid = child->pid();
    // Read byte by byte up to the newline. read_all would wait for end of file, which the sleeping
    // helper holds back by keeping the pipe open.
    std::string line;
    char c;
    while (::read(child->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    helper_pid = std::stoi(line);
    // Shows that the helper was alive, so that its absence later means something.
    ASSERT_FALSE(process_gone(helper_pid));
  }
  // The child is reaped by the time the block ends, so its /proc entry is checked at once. The
  // helper is not our child and is reaped elsewhere, so its end may take a moment and is waited
  // for.
  EXPECT_FALSE(std::ifstream("/proc/" + std::to_string(child_pid) + "/stat")) << "the child was not reaped";
  EXPECT_TRUE(wait_until([&] { return process_gone(helper_pid); }));
}

TEST(ChildProcess, WaitUntilGivesUpAtTheDeadlineAndWaitsForAnEnd) {
  auto sleeper = ChildProcess::spawn("/bin/sleep", {"1000"}, {.stdout_to = ChildProcess::Output::Null});
  ASSERT_TRUE(sleeper) << sleeper.error();
  auto still = sleeper->wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  ASSERT_TRUE(still) << still.error();
  // A deadline that passes is a success holding no exit status, not an error. The child is still
  // running and can be waited for again.
  EXPECT_FALSE(*still);
  EXPECT_FALSE(sleeper->reaped());

  auto quick = ChildProcess::spawn("/bin/true", {}, {});
  ASSERT_TRUE(quick) << quick.error();
  // The minute is only an upper bound: the wait ends when the program does.
  auto ended = quick->wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(1));
  ASSERT_TRUE(ended) << ended.error();
  ASSERT_TRUE(*ended);
  EXPECT_TRUE((*ended)->success());
}

}  // namespace
}  // namespace brevo::task
