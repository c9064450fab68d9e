#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/log/log_escape.h"

namespace brevo::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// One line of the application log, ended by a line feed:
// [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message   (local time)
// Control characters in the target and message are escaped, so a logged value that holds a line
// feed cannot forge a line of its own.
std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when);

// Records below Info are discarded everywhere.
constexpr bool enabled(Level level) { return level >= Level::Info; }

// A named log channel: the target its lines carry. Each module declares its channels once, in
// its own `log_channels.h`; lines are written through a channel, never with a hand-typed target.
class Channel {
 public:
  constexpr explicit Channel(std::string_view target) : target_(target) {}
  constexpr std::string_view target() const { return target_; }

 private:
  std::string_view target_;
};

// Writes one line; a message or a target longer than kMaxLoggedMessageBytes is cut with its
// marker (their values were cut to kMaxLoggedValueBytes each where they were made). Lines are
// folded by kind (`kind`: the fixed text of the call that made the line, empty for a text written
// as it is): a flood of one kind costs a line now and then with its count, never the log's history
// (see RepeatFold).
void write(Level level, Channel channel, std::string_view message, std::string_view kind = {});

namespace detail {

// Every text argument of a log line is cut to kMaxLoggedValueBytes, so no caller can write a
// request's megabytes into the log; any other argument is formatted as it is.
template <class T>
decltype(auto) logged_argument(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return cut_logged_value(std::string_view(value));
  } else {
    return value;
  }
}

template <class... Args>
std::string_view format_text(const fmt::format_string<Args...>& format) {
  const fmt::string_view text = format;
  return {text.data(), text.size()};
}

template <class... Args>
std::string format_logged(fmt::format_string<Args...> format, const Args&... args) {
  std::tuple<decltype(logged_argument(args))...> held(logged_argument(args)...);
  const fmt::string_view text = format;  // checked against the arguments' own types when it was made
  return std::apply([&](const auto&... values) { return fmt::vformat(text, fmt::make_format_args(values...)); }, held);
}

}  // namespace detail

template <class... Args>
void info(Channel channel, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, channel, detail::format_logged<Args...>(format, args...), detail::format_text<Args...>(format));
}
template <class... Args>
void warn(Channel channel, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, channel, detail::format_logged<Args...>(format, args...), detail::format_text<Args...>(format));
}
template <class... Args>
void error(Channel channel, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, channel, detail::format_logged<Args...>(format, args...), detail::format_text<Args...>(format));
}

enum class Console { Stdout, Stderr, None };

// The console sink; before any call records go to standard output.
void set_console(Console console);

struct FileSinkConfig {
  std::filesystem::path dir;  // created with its parents
  std::string app_name;       // the file is app_name + ".log"
  std::uint64_t max_bytes = 10ull * 1024 * 1024;
  std::size_t keep_rotated = 5;
};

// Adds the rotating application log file. Fails when the folder or file cannot be made.
std::expected<void, std::string> install_file_sink(const FileSinkConfig& config);

// Flushes every sink (used before the process ends).
void flush();

}  // namespace brevo::log
