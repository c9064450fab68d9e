#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace brevo::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// One line of the application log, ended by a line feed:
// [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message   (local time)
std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when);

// Records below Info are discarded everywhere.
constexpr bool enabled(Level level) { return level >= Level::Info; }

void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

enum class Console { Stdout, Stderr, None };

// The console sink; before any call records go to standard output.
void set_console(Console console);

struct FileSinkConfig {
  std::filesystem::path dir;          // created with its parents
  std::string app_name;               // the file is app_name + ".log"
  std::uint64_t max_bytes = 10ull * 1024 * 1024;
  std::size_t keep_rotated = 5;
};

// Adds the rotating application log file. Fails when the folder or file cannot be made.
std::expected<void, std::string> install_file_sink(const FileSinkConfig& config);

// Flushes every sink (used before the process ends).
void flush();

}  // namespace brevo::log
