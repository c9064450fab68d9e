#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/log/log.h"

namespace brevo::log {

// How often something that repeats is reported: `burst` reports at once, then one more each
// `refill` (a bucket of `burst` that refills one at a time). What comes while none is left is
// held back and counted; the next report stands for it too. One counter for one kind of thing,
// not thread-safe: its owner holds it under its own lock or strand.
class RepeatThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RepeatThrottle(Clock::duration refill, std::uint32_t burst = 1)
      : refill_(refill), burst_(burst), left_(burst) {}

  // Counts one. When it is to be reported now: how many the report stands for (this one and
  // those held back before it); nullopt when it is held back.
  std::optional<std::uint64_t> record(Clock::time_point now);
  // How many are held back, not yet reported.
  std::uint64_t held() const { return held_; }
  // When some are held back and a report is due now (or at once when `force`): how many it
  // stands for. The caller reports them with one line.
  std::optional<std::uint64_t> take_held(Clock::time_point now, bool force = false);
  // When the last report was made.
  Clock::time_point last_report() const { return last_report_; }

 private:
  void refill(Clock::time_point now);

  Clock::duration refill_;
  std::uint32_t burst_;
  std::uint32_t left_;
  Clock::time_point refilled_at_{};
  Clock::time_point last_report_{};
  std::uint64_t held_ = 0;
};

// How many lines of one kind the log writes whole at once: more than any real piece of work
// writes of one kind in a row (a model's load, a batch of tasks finishing), and the 200 lines
// still cost a 10 MiB log file only a few per cent.
inline constexpr std::uint32_t kFoldBurst = 200;
// Then one line of the kind per this, carrying the count of those folded since the last one. A
// kind flooded without end costs the log about 7 KiB an hour.
inline constexpr std::chrono::seconds kFoldInterval{30};
// The kinds counted apart. Kinds are the fixed texts of the program's log calls, a few hundred at
// most; any beyond share one count, so no caller can make the table grow without end.
inline constexpr std::size_t kMaxFoldKinds = 512;

// Folds the lines of every kind, so that no flood of any one kind (a request an outside peer
// makes over and over, at any level and on any channel) can rotate the log's history away: the
// start-up lines and the lines of other work stay. Lines are of one kind when they have the same
// level, target and fixed text (the format of the call that made them, or nothing for a line
// written as it is). A line written after some were folded ends with
// " (repeated N times in the last S s)", N counting it and those folded since the kind's last line.
// A count still owed when no more of the kind come is written by take_due once it is due. Not
// thread-safe: the log holds it under its lock.
class RepeatFold {
 public:
  using Clock = RepeatThrottle::Clock;

  explicit RepeatFold(Clock::duration interval = kFoldInterval, std::uint32_t burst = kFoldBurst,
                      std::size_t max_kinds = kMaxFoldKinds)
      : interval_(interval), burst_(burst), max_kinds_(max_kinds) {}

  // One line at `level` on `target` of the kind `format` with the text `message`: the text to
  // write now, or nullopt when it is folded into a later line.
  std::optional<std::string> record(Level level, std::string_view target, std::string_view format, std::string message,
                                    Clock::time_point now);

  struct Owed {
    Level level;
    std::string target;
    std::string message;  // the last folded line with its count
  };
  // The counts that are due (every count owed when `all`, as the process ends), each as the line
  // to write. Looks through the kinds at most once a second unless `all`.
  std::vector<Owed> take_due(Clock::time_point now, bool all = false);
  // How many kinds owe a count.
  std::size_t owing() const { return owing_; }

 private:
  struct Kind {
    Level level;
    std::string target;
    RepeatThrottle throttle;
    std::string last;  // the text of the last folded line
  };

  static std::string with_count(std::string message, std::uint64_t count, Clock::time_point since,
                                Clock::time_point now);

  // A kind's name: its level, target and format. Looked up by views of the caller's texts, so a
  // line of a known kind costs no allocation.
  struct KindKey {
    Level level;
    std::string_view target;
    std::string_view format;
    bool operator==(const KindKey&) const = default;
  };
  struct OwnedKey {
    Level level;
    std::string target;
    std::string format;
    KindKey view() const { return {level, target, format}; }
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KindKey& key) const;
    std::size_t operator()(const OwnedKey& key) const { return (*this)(key.view()); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static KindKey view(const KindKey& key) { return key; }
    static KindKey view(const OwnedKey& key) { return key.view(); }
    bool operator()(const auto& a, const auto& b) const { return view(a) == view(b); }
  };

  Clock::duration interval_;
  std::uint32_t burst_;
  std::size_t max_kinds_;
  std::unordered_map<OwnedKey, Kind, KeyHash, KeyEqual> kinds_;
  std::size_t owing_ = 0;  // kinds with folded lines not yet written
  std::optional<Clock::time_point> next_look_;
};

}  // namespace brevo::log
