#include "app/diagnostics/crash_log.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/core/app_paths.h"
#include "base/log/log.h"

namespace brevo::diagnostics {

namespace fs = std::filesystem;

namespace {

// The hook's paths live for the whole process once installed: a crash may come from any thread.
struct CrashHook {
  std::once_flag installed;
  CrashLogPaths paths;
  std::terminate_handler previous_terminate = nullptr;
  std::atomic<bool> recording{false};
};

CrashHook& hook() {
  static CrashHook instance;
  return instance;
}

std::string current_thread_name() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

std::string capture_backtrace() {
  void* frames[128];
  int count = ::backtrace(frames, 128);
  std::string text;
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    const char* symbol = nullptr;
    const char* module = "?";
    std::uintptr_t offset = 0;
    if (dladdr(frames[i], &info) != 0) {
      symbol = info.dli_sname;
      if (info.dli_fname != nullptr) module = info.dli_fname;
      if (info.dli_saddr != nullptr) offset = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    }
    text += fmt::format("  {:>3}: {:#018x} {}+{:#x} ({})\n", i, reinterpret_cast<std::uintptr_t>(frames[i]),
                        symbol != nullptr ? symbol : "<unknown>", offset, module);
  }
  return text;
}

std::string machine_name() {
  struct utsname name {};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

void record(const CrashReport& report) {
  const CrashLogPaths& paths = hook().paths;
  if (paths.primary.empty()) return;
  std::string text = build_crash_record(report);
  if (!append_crash_record(paths.primary, text) && paths.fallback.lexically_normal() != paths.primary.lexically_normal()) {
    append_crash_record(paths.fallback, text);
  }
}

void on_terminate() {
  if (!hook().recording.exchange(true)) {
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

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

void on_fatal_signal(int sig) {
  // The handler was installed with SA_RESETHAND: re-raising after the record ends the process
  // with the signal's default action.
  if (!hook().recording.exchange(true)) {
    record(CrashReport{current_thread_name(), "", std::string("fatal signal ") + signal_name(sig), capture_backtrace()});
  }
  ::raise(sig);
}

void install_signal_handlers() {
  // A stack of its own so a stack overflow can still be recorded.
  static std::vector<char> alt_stack(1 << 16);
  stack_t stack{};
  stack.ss_sp = alt_stack.data();
  stack.ss_size = alt_stack.size();
  sigaltstack(&stack, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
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
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::ostringstream thread_id;
  thread_id << std::this_thread::get_id();
  std::string text;
  text += "--- panic ---\n";
  text += fmt::format("timestamp_ms={}\n", ms < 0 ? 0 : ms);
  text += fmt::format("app_version={}\n", kAppVersion);
  text += fmt::format("platform=linux-{}\n", machine_name());
  text += fmt::format("pid={}\n", ::getpid());
  text += fmt::format("thread={}\n", report.thread_name.empty() ? "<unnamed>" : report.thread_name);
  text += fmt::format("thread_id=ThreadId({})\n", thread_id.str());
  text += fmt::format("location={}\n", report.location.empty() ? "<unknown>" : report.location);
  text += fmt::format("message={}\n", report.message ? *report.message : "<non-string panic payload>");
  text += "backtrace:\n";
  text += report.backtrace;
  text += "\n";
  return text;
}

bool append_crash_record(const fs::path& path, std::string_view record) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void init_crash_log(std::string_view identifier) {
  std::optional<fs::path> log_dir;
  if (auto state = xdg_state_home()) log_dir = *state / identifier / "logs";
  CrashLogPaths paths = crash_log_paths(identifier, log_dir);
  std::call_once(hook().installed, [&] {
    hook().paths = paths;
    // Resolve the unwinder once now: the first backtrace() call may allocate.
    void* warm[1];
    ::backtrace(warm, 1);
    hook().previous_terminate = std::set_terminate(on_terminate);
    install_signal_handlers();
  });
}

[[noreturn]] void panic(std::string_view message, std::source_location where) {
  std::string location = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
  if (!hook().recording.exchange(true)) {
    record(CrashReport{current_thread_name(), location, std::string(message), capture_backtrace()});
  }
  std::fprintf(stderr, "thread '%s' panicked at %s:\n%.*s\n", current_thread_name().c_str(), location.c_str(),
               static_cast<int>(message.size()), message.data());
  log::flush();
  std::_Exit(101);
}

}  // namespace brevo::diagnostics
