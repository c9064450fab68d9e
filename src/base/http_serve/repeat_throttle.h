#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brevo::http_serve {

// Bounds how often a failure that repeats is logged: the first at once, then at most one line
// per interval, which reports how many happened since the last line. A burst of thousands of
// failures a second then costs a handful of lines instead of rotating every earlier log away.
class RepeatThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RepeatThrottle(Clock::duration interval) : interval_(interval) {}

  // Counts one failure. Returns how many to report (this one included) when a line is due now.
  std::optional<std::uint64_t> record(Clock::time_point now) {
    ++pending_;
    if (last_line_ && now - *last_line_ < interval_) return std::nullopt;
    last_line_ = now;
    std::uint64_t count = pending_;
    pending_ = 0;
    return count;
  }

 private:
  Clock::duration interval_;
  std::optional<Clock::time_point> last_line_;
  std::uint64_t pending_ = 0;
};

}  // namespace brevo::http_serve
