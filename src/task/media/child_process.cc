#include "task/media/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace brevo::task {

namespace {

std::string os_error(int err) { return std::generic_category().message(err); }

// A descriptor at 3 or above, close-on-exec, so that setting up the child's 0, 1 and 2 can
// never overwrite one of the pipes still to be placed.
io::UniqueFd above_standard(int fd) {
  if (fd < 0 || fd > 2) return io::UniqueFd(fd);
  io::UniqueFd original(fd);
  return io::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

struct Pipe {
  io::UniqueFd read;
  io::UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe p{above_standard(fds[0]), above_standard(fds[1])};
  if (!p.read || !p.write) return std::unexpected(EMFILE);
  return p;
}

struct ChildSetup {
  const char* program;
  char* const* argv;
  pid_t parent;
  int in, out, err, report, nicer_by;
};

// Only async-signal-safe calls from here to exec: the parent may have other threads.
// When the child shares this process's memory, it starts with every signal blocked: no handler
// of this process may run in it. The handlers go first, then the mask.
[[noreturn]] void exec_child(const ChildSetup& s) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (s.nicer_by > 0) {
    // Only ever nicer, which needs no privilege; a failure leaves the priority as it was.
    const int now = getpriority(PRIO_PROCESS, 0);
    setpriority(PRIO_PROCESS, 0, now + s.nicer_by > 19 ? 19 : now + s.nicer_by);
  }
  if (getppid() != s.parent) _exit(127);  // the parent is already gone
  const int targets[3] = {s.in, s.out, s.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (dup2(targets[fd], fd) < 0) {
      const int e = errno;
      (void)!write(s.report, &e, sizeof e);
      _exit(127);
    }
  }
  // Anything this process opened without close-on-exec stays out of the child.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execve(s.program, s.argv, environ);
  const int e = errno;
  (void)!write(s.report, &e, sizeof e);
  _exit(127);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep their own state in this process's memory, which a child sharing it would
// change behind their back: a plain fork under them.
pid_t start_child(const ChildSetup& setup) {
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(setup);
  return pid;
}
#else
int child_entry(void* setup) { exec_child(*static_cast<const ChildSetup*>(setup)); }

// The child borrows this process's memory until it has exec'd (this thread waits meanwhile),
// as the C library's own posix_spawn does. A fork would copy the page tables of the whole
// program, models and all (tens of ms), and leave every one of its pages to be copied on the
// next write from any thread: a fault per page for as long as the child has not yet exec'd,
// and one more per page afterwards to make it writable again.
pid_t start_child(const ChildSetup& setup) {
  constexpr std::size_t kStackBytes = 64 * 1024;  // the child only makes system calls before exec
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::clone(child_entry, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            const_cast<ChildSetup*>(&setup));
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(stack, kStackBytes);
  errno = error;
  return pid;
}
#endif

}  // namespace

bool ChildExit::success() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string ChildExit::text() const {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    const char* abbrev = sigabbrev_np(sig);
    std::string text = abbrev ? fmt::format("signal: {} (SIG{})", sig, abbrev) : fmt::format("signal: {}", sig);
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("unrecognised wait status: {}", wait_status);
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args, Options options) {
  std::string program_text = program.string();
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program_text);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  io::UniqueFd null_fd = above_standard(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd) return std::unexpected(os_error(errno));
  auto out = make_pipe();
  if (!out) return std::unexpected(os_error(out.error()));
  auto err = make_pipe();
  if (!err) return std::unexpected(os_error(err.error()));
  auto report = make_pipe();
  if (!report) return std::unexpected(os_error(report.error()));

  const int child_out = options.stdout_to == Output::Pipe ? out->write.get() : null_fd.get();
  const int child_err = options.stderr_to == Output::Pipe ? err->write.get() : null_fd.get();
  const pid_t parent = ::getpid();
  const pid_t pid = start_child({program_text.c_str(), argv.data(), parent, null_fd.get(), child_out, child_err,
                                 report->write.get(), options.nicer_by});
  if (pid < 0) return std::unexpected(os_error(errno));

  // Also from this side, so the group exists before any kill aimed at it (the child may not
  // have run yet); fails harmlessly once the child has done it or has exec'd.
  ::setpgid(pid, pid);
  out->write.reset();
  err->write.reset();
  report->write.reset();
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(report->read.get(), &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  if (got == sizeof exec_errno) {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(os_error(exec_errno));
  }
  // Through syscall(): the C library's own declaration is not usable from C++ here. -1 on old
  // kernels, and wait_until then polls.
  io::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return ChildProcess(pid, std::move(pidfd), options.stdout_to == Output::Pipe ? std::move(out->read) : io::UniqueFd(),
                      options.stderr_to == Output::Pipe ? std::move(err->read) : io::UniqueFd());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

std::expected<ChildExit, std::string> ChildProcess::reap_exited() {
  // The child is a zombie now, so its pid (and group id) cannot be reused until it is reaped:
  // the kill reaches only what the child itself left behind.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  const int e = errno;
  pid_ = -1;
  pidfd_.reset();
  if (done < 0) return std::unexpected(os_error(e));
  return ChildExit{status};
}

std::expected<ChildExit, std::string> ChildProcess::wait() {
  if (pid_ <= 0) return std::unexpected(std::string("no child to wait for"));
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      const int e = errno;
      kill_and_reap();
      return std::unexpected(os_error(e));
    }
  }
  return reap_exited();
}

std::expected<std::optional<ChildExit>, std::string> ChildProcess::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  if (pid_ <= 0) return std::unexpected(std::string("no child to wait for"));
  while (true) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      kill_and_reap();
      return std::unexpected(os_error(e));
    }
    if (info.si_pid == pid_) {
      auto exit = reap_exited();
      if (!exit) return std::unexpected(exit.error());
      return std::optional<ChildExit>(*exit);
    }
    const auto now = steady_clock::now();
    if (now >= deadline) return std::optional<ChildExit>();
    const auto left = duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 60'000)));
    } else {
      std::this_thread::sleep_for(std::min<milliseconds>(left, milliseconds(10)));
    }
  }
}

void ChildProcess::kill_and_reap() noexcept {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int ignored = 0;
  while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  pidfd_.reset();
}

}  // namespace brevo::task
