#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace brevo::diagnostics {

struct CrashLogPaths {
  std::filesystem::path primary;   // <log dir>/crash.log, or <tmp>/crash.log without a log dir
  std::filesystem::path fallback;  // <tmp>/<identifier>-crash.log
};

CrashLogPaths crash_log_paths(std::string_view identifier, const std::optional<std::filesystem::path>& log_dir);

// What a crash record says; `location` empty means "<unknown>", `message` empty "<non-string
// panic payload>".
struct CrashReport {
  std::string thread_name;
  std::string location;
  std::optional<std::string> message;
  std::string backtrace;
};

std::string build_crash_record(const CrashReport& report);

// Appends the whole record in one write and forces it to disk; false on any failure.
bool append_crash_record(const std::filesystem::path& path, std::string_view record);

// Installs the crash hooks once per process: uncaught exceptions, std::terminate and the fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) append a record before the process dies.
void init_crash_log(std::string_view identifier);

// The program's own fatal stop: records the message and ends the process with exit code 101.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace brevo::diagnostics
