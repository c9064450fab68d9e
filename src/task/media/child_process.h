#pragma once

// A child process started from an argument vector (never through a shell), owned like any other
// resource: when the owner lets go, the child and everything it started are killed and reaped.
//
//   auto child = ChildProcess::spawn(program, {"-i", "file:/abs/a.wav"}, {.stdout_to = Output::Pipe});
//   read(child->stdout_fd(), ...);      // stdin is /dev/null; stderr is a pipe as well
//   auto exit = child->wait();          // or just return: the destructor kills and reaps
//
// The child runs in a process group of its own, so a kill reaches the helpers it started, and
// it dies with the thread that started it (a crash of this program leaves no orphan behind).

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/io/unique_fd.h"

namespace brevo::task {

// How a child ended, from waitpid's status.
struct ChildExit {
  int wait_status = 0;

  bool success() const;
  // "exit status: 1", "signal: 9 (SIGKILL)".
  std::string text() const;
};

class ChildProcess {
 public:
  enum class Output { Pipe, Null };
  struct Options {
    Output stdout_to = Output::Pipe;
    Output stderr_to = Output::Pipe;
    // Added to this process's nice value in the child (capped at 19): for work that should
    // only take time that nothing more urgent wants.
    int nicer_by = 0;
  };

  // Runs `program` with `args` (argv[0] is the program's own path). All descriptors of this
  // process other than the three standard ones stay closed in the child. The error is the
  // system's text for why the program could not be started (a missing file, no permission).
  static std::expected<ChildProcess, std::string> spawn(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args, Options options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The read ends of the pipes (-1 when not piped or already taken).
  int stdout_fd() const { return stdout_.get(); }
  io::UniqueFd take_stdout() { return std::move(stdout_); }
  io::UniqueFd take_stderr() { return std::move(stderr_); }
  // Readable once the child has ended, for a caller that polls several things at once; -1 when
  // the system gives no such descriptor (ask wait_until(now) now and then instead) or once reaped.
  int exit_fd() const { return pidfd_.get(); }

  // Blocks until the child ends, then kills whatever is left of its process group and reaps it.
  std::expected<ChildExit, std::string> wait();
  // As wait(), but gives up at `deadline`: nothing when the child still runs then.
  std::expected<std::optional<ChildExit>, std::string> wait_until(std::chrono::steady_clock::time_point deadline);
  // Kills the child's process group and reaps the child; errors are ignored. Idempotent.
  void kill_and_reap() noexcept;

  bool reaped() const { return pid_ <= 0; }

 private:
  ChildProcess(pid_t pid, io::UniqueFd pidfd, io::UniqueFd out, io::UniqueFd err)
      : pid_(pid), pidfd_(std::move(pidfd)), stdout_(std::move(out)), stderr_(std::move(err)) {}
  std::expected<ChildExit, std::string> reap_exited();

  pid_t pid_ = -1;
  io::UniqueFd pidfd_;  // readable once the child has ended
  io::UniqueFd stdout_;
  io::UniqueFd stderr_;
};

}  // namespace brevo::task
