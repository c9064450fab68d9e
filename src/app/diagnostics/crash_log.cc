#include "app/diagnostics/crash_log.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "base/core/app_paths.h"
#include "base/log/log.h"

namespace brevo::diagnostics {

namespace fs = std::filesystem;

namespace {

// Appends text to a fixed buffer without allocating; what does not fit is cut off. Everything a
// fatal-signal handler formats goes through this, so the handler never touches the heap (a crash
// inside the allocator would otherwise hang in it instead of leaving a record).
class RecordBuffer {
 public:
  RecordBuffer(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

  void add(std::string_view text) {
    std::size_t room = capacity_ - used_;
    std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(data_ + used_, text.data(), count);
    used_ += count;
  }
  void add_decimal(unsigned long long value, int width = 0) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int pad = width - count; pad > 0; --pad) add(" ");
    while (count > 0) add(std::string_view(&digits[--count], 1));
  }
  void add_hex(unsigned long long value, int min_digits = 1) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[16];
    int count = 0;
    do {
      digits[count++] = kHex[value & 0xf];
      value >>= 4;
    } while (value != 0);
    add("0x");
    for (int pad = min_digits - count; pad > 0; --pad) add("0");
    while (count > 0) add(std::string_view(&digits[--count], 1));
  }
  std::string_view text() const { return {data_, used_}; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

constexpr std::size_t kMaxFrames = 128;
constexpr std::size_t kSignalRecordBytes = 128 * 1024;

// What the hooks need for the whole process once installed: a crash may come from any thread.
// The signal handler reads only the fixed-size parts, prepared at start-up.
struct CrashHook {
  std::once_flag installed;
  CrashLogPaths paths;
  char primary[PATH_MAX] = {};
  char fallback[PATH_MAX] = {};  // empty when it is the primary
  char platform[sizeof(utsname::machine)] = "unknown";
  std::terminate_handler previous_terminate = nullptr;
  // The kernel thread id of the thread writing the one record; 0 while none is.
  std::atomic<long> recorder{0};
  void* frames[kMaxFrames] = {};
  char signal_record[kSignalRecordBytes] = {};
};

CrashHook& hook() {
  static CrashHook instance;
  return instance;
}

long kernel_thread_id() { return ::syscall(SYS_gettid); }

// The caller's thread name into `name` (at least 16 bytes); PR_GET_NAME is a plain system call.
void thread_name_into(char (&name)[16]) {
  std::memset(name, 0, sizeof name);
  if (::prctl(PR_GET_NAME, name) != 0 || name[0] == '\0') std::strcpy(name, "<unnamed>");
}

std::string current_thread_name() {
  char name[16];
  thread_name_into(name);
  return name;
}

void add_frames(RecordBuffer& out, void* const* frames, int count) {
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    const char* symbol = nullptr;
    const char* module = "?";
    std::uintptr_t offset = 0;
    auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (::dladdr(frames[i], &info) != 0) {
      symbol = info.dli_sname;
      if (info.dli_fname != nullptr) module = info.dli_fname;
      if (info.dli_saddr != nullptr) offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    }
    out.add("  ");
    out.add_decimal(static_cast<unsigned long long>(i), 3);
    out.add(": ");
    out.add_hex(address, 16);
    out.add(" ");
    out.add(symbol != nullptr ? symbol : "<unknown>");
    out.add("+");
    out.add_hex(offset);
    out.add(" (");
    out.add(module);
    out.add(")\n");
  }
}

// Everything up to and including "backtrace:\n"; async-signal-safe.
void add_record_head(RecordBuffer& out, std::string_view thread_name, std::string_view location,
                     std::string_view message) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  out.add("--- panic ---\ntimestamp_ms=");
  out.add_decimal(ms < 0 ? 0 : static_cast<unsigned long long>(ms));
  out.add("\napp_version=");
  out.add(kAppVersion);
  out.add("\nplatform=linux-");
  out.add(hook().platform);
  out.add("\npid=");
  out.add_decimal(static_cast<unsigned long long>(::getpid()));
  out.add("\nthread=");
  out.add(thread_name.empty() ? "<unnamed>" : thread_name);
  out.add("\nthread_id=ThreadId(");
  out.add_decimal(static_cast<unsigned long long>(::pthread_self()));
  out.add(")\nlocation=");
  out.add(location.empty() ? "<unknown>" : location);
  out.add("\nmessage=");
  out.add(message);
  out.add("\nbacktrace:\n");
}

// Creates the missing folders of `path`'s parent; async-signal-safe.
void make_parent_folders(const char* path) {
  char partial[PATH_MAX];
  std::size_t length = std::strlen(path);
  if (length >= sizeof partial) return;
  std::memcpy(partial, path, length + 1);
  for (std::size_t i = 1; i < length; ++i) {
    if (partial[i] != '/') continue;
    partial[i] = '\0';
    ::mkdir(partial, 0700);
    partial[i] = '/';
  }
}

// Appends the whole record in one write and forces it to disk; async-signal-safe.
bool append_record(const char* path, std::string_view record) {
  if (path[0] == '\0') return false;
  make_parent_folders(path);
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  return ok;
}

void record_text(std::string_view text) {
  if (!append_record(hook().primary, text) && hook().fallback[0] != '\0') append_record(hook().fallback, text);
}

// Claims the one record of this process. Another thread already writing one: wait for it to end
// the process; this thread crashing again while writing: give up the record.
bool claim_recording() {
  long self = kernel_thread_id();
  long expected = 0;
  if (hook().recorder.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  timespec pause{0, 50 * 1000 * 1000};
  for (int i = 0; i < 100; ++i) ::nanosleep(&pause, nullptr);
  return false;
}

void record(const CrashReport& report) {
  if (hook().primary[0] == '\0') return;
  record_text(build_crash_record(report));
}

std::string capture_backtrace() {
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, static_cast<int>(kMaxFrames));
  std::string text(64 * 1024, '\0');
  RecordBuffer out(text.data(), text.size());
  add_frames(out, frames, count);
  text.resize(out.text().size());
  return text;
}

void on_terminate() {
  if (claim_recording()) {
    CrashReport report{current_thread_name(), "", std::nullopt, capture_backtrace()};
    if (auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        report.message = e.what();
      } catch (const std::string& s) {
        report.message = s;
      } catch (const char* s) {
        report.message = s;
      } catch (...) {
      }
    } else {
      report.message = "std::terminate called without an active exception";
    }
    record(report);
  }
  if (hook().previous_terminate != nullptr) hook().previous_terminate();
  std::abort();
}

const char* signal_message(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "fatal signal SIGSEGV";
    case SIGBUS:
      return "fatal signal SIGBUS";
    case SIGFPE:
      return "fatal signal SIGFPE";
    case SIGILL:
      return "fatal signal SIGILL";
    case SIGABRT:
      return "fatal signal SIGABRT";
  }
  return "fatal signal signal";
}

// Runs on the thread's alternate stack and uses only system calls and static storage; backtrace()
// was warmed at start-up so it loads nothing now.
void on_fatal_signal(int sig) {
  int saved_errno = errno;
  if (claim_recording() && hook().primary[0] != '\0') {
    char name[16];
    thread_name_into(name);
    RecordBuffer out(hook().signal_record, sizeof hook().signal_record);
    add_record_head(out, name, "", signal_message(sig));
    int count = ::backtrace(hook().frames, static_cast<int>(kMaxFrames));
    add_frames(out, hook().frames, count);
    out.add("\n");
    record_text(out.text());
  }
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND: re-raising after the record ends the process
  // with the signal's default action.
  ::raise(sig);
}

void install_signal_handlers() {
  // A stack of its own so a stack overflow on the main thread can still be recorded; every other
  // thread the program starts makes its own (log::ThreadSignalStack).
  static char alt_stack[1 << 16];
  stack_t stack{};
  stack.ss_sp = alt_stack;
  stack.ss_size = sizeof alt_stack;
  sigaltstack(&stack, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void copy_path(char (&into)[PATH_MAX], const fs::path& path) {
  const std::string& text = path.native();
  if (text.size() >= sizeof into) return;  // left empty: no record there
  std::memcpy(into, text.c_str(), text.size() + 1);
}

}  // namespace

CrashLogPaths crash_log_paths(std::string_view identifier, const std::optional<fs::path>& log_dir) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  CrashLogPaths paths;
  paths.primary = log_dir ? *log_dir / "crash.log" : tmp / "crash.log";
  paths.fallback = tmp / (std::string(identifier) + "-crash.log");
  return paths;
}

std::string build_crash_record(const CrashReport& report) {
  std::string text(1024 + report.thread_name.size() + report.location.size() +
                       (report.message ? report.message->size() : 0) + report.backtrace.size(),
                   '\0');
  RecordBuffer out(text.data(), text.size());
  add_record_head(out, report.thread_name, report.location,
                  report.message ? std::string_view(*report.message) : "<non-string panic payload>");
  out.add(report.backtrace);
  out.add("\n");
  text.resize(out.text().size());
  return text;
}

bool append_crash_record(const fs::path& path, std::string_view record) { return append_record(path.c_str(), record); }

void init_crash_log(std::string_view identifier) {
  std::optional<fs::path> log_dir;
  if (auto state = xdg_state_home()) log_dir = *state / identifier / "logs";
  CrashLogPaths paths = crash_log_paths(identifier, log_dir);
  std::call_once(hook().installed, [&] {
    CrashHook& h = hook();
    h.paths = paths;
    copy_path(h.primary, paths.primary);
    if (paths.fallback.lexically_normal() != paths.primary.lexically_normal()) copy_path(h.fallback, paths.fallback);
    struct utsname name {};
    if (uname(&name) == 0) std::memcpy(h.platform, name.machine, sizeof h.platform);
    // Resolve the unwinder once now: the first backtrace() call loads it and allocates.
    void* warm[1];
    ::backtrace(warm, 1);
    h.previous_terminate = std::set_terminate(on_terminate);
    install_signal_handlers();
  });
}

[[noreturn]] void panic(std::string_view message, std::source_location where) {
  std::string location = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
  if (claim_recording()) {
    record(CrashReport{current_thread_name(), location, std::string(message), capture_backtrace()});
  }
  std::fprintf(stderr, "thread '%s' panicked at %s:\n%.*s\n", current_thread_name().c_str(), location.c_str(),
               static_cast<int>(message.size()), message.data());
  log::flush();
  std::_Exit(101);
}

}  // namespace brevo::diagnostics
