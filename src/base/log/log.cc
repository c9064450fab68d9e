#include "base/log/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/log/log_escape.h"
#include "base/log/repeat_fold.h"
#include "base/log/rotating_file_sink.h"

namespace brevo::log {

namespace {

// The log facility is process-wide by nature: one console and one file for every module.
struct Sinks {
  std::mutex mutex;
  Console console = Console::Stdout;
  std::unique_ptr<RotatingFileSink> file;
};

Sinks& sinks() {
  static Sinks instance;
  return instance;
}

// The folded lines of every module, like the sinks one for the process.
struct Folds {
  std::mutex mutex;
  RepeatFold fold;
  std::atomic<bool> owing{false};  // a count is owed: only then does a line look at the folds
};

Folds& folds() {
  static Folds instance;
  return instance;
}

void write_line(Level level, std::string_view target, std::string_view message) {
  // Escaping makes a text up to four times longer: only a text that long may need cutting.
  std::string cut_target, cut_message;
  if (target.size() * 4 > kMaxLoggedMessageBytes)
    target = cut_target = cut_logged_value(target, kMaxLoggedMessageBytes);
  if (message.size() * 4 > kMaxLoggedMessageBytes)
    message = cut_message = cut_logged_value(message, kMaxLoggedMessageBytes);
  std::string line = format_log_line(level, target, message, std::chrono::system_clock::now());
  Sinks& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.console != Console::None) {
    std::FILE* out = s.console == Console::Stdout ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  }
  if (s.file) s.file->write(line);
}

void write_owed_counts(bool all) {
  Folds& f = folds();
  if (!f.owing.load(std::memory_order_relaxed)) return;
  std::vector<RepeatFold::Owed> due;
  {
    std::lock_guard lock(f.mutex);
    due = f.fold.take_due(RepeatFold::Clock::now(), all);
    f.owing.store(f.fold.owing() > 0, std::memory_order_relaxed);
  }
  for (const auto& owed : due) write_line(owed.level, owed.target, owed.message);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, level_name(level),
                     escape_control_characters(target), escape_control_characters(message));
}

void write(Level level, Channel channel, std::string_view message, std::string_view kind) {
  if (!enabled(level)) return;
  // Room for the count after a message at the cap.
  constexpr std::size_t kCountRoom = 128;
  std::string text = message.size() * 4 > kMaxLoggedMessageBytes - kCountRoom
                         ? cut_logged_value(message, kMaxLoggedMessageBytes - kCountRoom)
                         : std::string(message);
  // One short hold of the folds for each line: counts that fell due are taken with it.
  Folds& f = folds();
  std::vector<RepeatFold::Owed> due;
  std::optional<std::string> line;
  {
    const auto now = RepeatFold::Clock::now();
    std::lock_guard lock(f.mutex);
    if (f.owing.load(std::memory_order_relaxed)) due = f.fold.take_due(now, false);
    line = f.fold.record(level, channel.target(), kind, std::move(text), now);
    f.owing.store(f.fold.owing() > 0, std::memory_order_relaxed);
  }
  for (const auto& owed : due) write_line(owed.level, owed.target, owed.message);
  if (line) write_line(level, channel.target(), *line);
}

void set_console(Console console) {
  std::lock_guard lock(sinks().mutex);
  sinks().console = console;
}

std::expected<void, std::string> install_file_sink(const FileSinkConfig& config) {
  auto sink = RotatingFileSink::open(config);
  if (!sink) return std::unexpected(sink.error());
  std::lock_guard lock(sinks().mutex);
  sinks().file = std::move(*sink);
  return {};
}

void flush() {
  write_owed_counts(true);
  std::lock_guard lock(sinks().mutex);
  std::fflush(stdout);
  std::fflush(stderr);
  if (sinks().file) sinks().file->flush();
}

}  // namespace brevo::log
