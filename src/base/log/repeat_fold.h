#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log.h"

namespace brevo::log {

// How often a line that repeats is written at most: the first at once, then one line per
// interval that says how many it stands for.
inline constexpr std::chrono::seconds kFoldInterval{10};
// The kinds of line folded at once; a kind beyond it is written unfolded. Kinds are the fixed
// texts of the program's own log calls, a few dozen at most.
inline constexpr std::size_t kMaxFoldKinds = 64;

// Folds lines an outside peer can cause at will, so a flood of them costs a line every
// kFoldInterval rather than the log's history. Lines are of one kind when they have the same
// level, target and fixed text (the format of the call that made them); the first is written, the next ones within the
// interval are counted, and the first one after it is written as " (repeated N times in the last S s)" after its text,
// N counting it and those folded before it. A count still owed when no more of the kind come is written by take_due
// once the interval is over. Not thread-safe: the log holds it under its lock.
class RepeatFold {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RepeatFold(Clock::duration interval = kFoldInterval, std::size_t max_kinds = kMaxFoldKinds)
      : interval_(interval), max_kinds_(max_kinds) {}

  // One line at `level` on `target` of the kind `format` with the text `message`: the text to
  // write now, or nullopt when it is folded into a later line.
  std::optional<std::string> record(Level level, std::string_view target, std::string_view format, std::string message,
                                    Clock::time_point now);

  struct Owed {
    Level level;
    std::string target;
    std::string message;  // the last folded line with its count
  };
  // The counts owed by kinds whose interval is over (by every kind when `all`, as the process
  // ends), each as the line to write.
  std::vector<Owed> take_due(Clock::time_point now, bool all = false);
  // How many kinds owe a count.
  std::size_t owing() const { return owing_; }

 private:
  struct Kind {
    Level level;
    std::string target;
    std::string format;
    Clock::time_point since;  // when the last line of this kind was written
    std::uint64_t folded = 0;
    std::string last;  // the text of the last folded line
  };

  std::string with_count(std::string message, std::uint64_t count, Clock::time_point since,
                         Clock::time_point now) const;

  Clock::duration interval_;
  std::size_t max_kinds_;
  std::vector<Kind> kinds_;
  std::size_t owing_ = 0;  // kinds with folded lines not yet written
};

}  // namespace brevo::log
