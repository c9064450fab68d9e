#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildEnd {
  std::optional<int> signal;  // empty: the deadline passed and the child was killed
  std::string record;
};

// Runs the crash child in `mode` with a state folder of its own and waits for it at most
// `deadline`: a handler that hangs must fail the test, not the suite.
ChildEnd run_child(const std::string& mode, std::chrono::milliseconds deadline) {
  fs::path state = fs::temp_directory_path() / ("brevo-crash-child-" + std::to_string(::getpid()) + "-" + mode);
  fs::remove_all(state);
  std::vector<std::string> env_texts = {"XDG_STATE_HOME=" + state.string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string exe = BREVO_CRASH_CHILD;
  std::vector<char*> argv = {exe.data(), const_cast<char*>(mode.c_str()), nullptr};
  pid_t pid = -1;
  ChildEnd end;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return end;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd exited{pidfd, POLLIN, 0};
  bool ended = pidfd >= 0 && ::poll(&exited, 1, static_cast<int>(deadline.count())) == 1;
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pidfd >= 0) ::close(pidfd);
  if (ended && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (ended && WIFEXITED(status)) end.signal = -WEXITSTATUS(status);
  std::stringstream text;
  text << std::ifstream(state / "com.brevoscribe" / "logs" / "crash.log").rdbuf();
  end.record = text.str();
  fs::remove_all(state);
  return end;
}

// A stack overflow on any thread the program starts is recorded: each has an alternate signal
// stack for the handler to run on (without one the kernel ends the process silently).
TEST(CrashRecord, StackOverflowOnAProgramThreadIsRecorded) {
  struct Case {
    const char* mode;
    const char* thread;
  };
  for (const Case& c :
       {Case{"pool", "pool-task"}, Case{"blocking-pool", "blocking-task"}, Case{"bridge", "bridge-call"}}) {
    ChildEnd end = run_child(c.mode, std::chrono::seconds(30));
    ASSERT_TRUE(end.signal) << c.mode << ": still running at the deadline";
    EXPECT_EQ(*end.signal, SIGSEGV) << c.mode;
    EXPECT_NE(end.record.find("message=fatal signal SIGSEGV\n"), std::string::npos) << c.mode << "\n" << end.record;
    EXPECT_NE(end.record.find(std::string("thread=") + c.thread + "\n"), std::string::npos) << c.mode << "\n"
                                                                                            << end.record;
  }
}

// A fault while the allocator holds its lock: a handler that allocates would wait on that lock
// for ever; the record must still be written, and the process end.
TEST(CrashRecord, FaultInsideTheAllocatorIsRecorded) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  ChildEnd end = run_child("allocator", std::chrono::seconds(20));
  ASSERT_TRUE(end.signal) << "the crash handler hung";
  EXPECT_EQ(*end.signal, SIGSEGV);
  EXPECT_NE(end.record.find("--- panic ---\ntimestamp_ms="), std::string::npos) << end.record;
  EXPECT_NE(end.record.find("message=fatal signal SIGSEGV\nbacktrace:\n"), std::string::npos) << end.record;
}

}  // namespace
