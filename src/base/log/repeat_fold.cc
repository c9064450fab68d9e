#include "base/log/repeat_fold.h"

#include <algorithm>

#include <fmt/format.h>

namespace brevo::log {

std::string RepeatFold::with_count(std::string message, std::uint64_t count, Clock::time_point since,
                                   Clock::time_point now) const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
  message += fmt::format(" (repeated {} times in the last {} s)", count, seconds);
  return message;
}

std::optional<std::string> RepeatFold::record(Level level, std::string_view target, std::string_view format,
                                              std::string message, Clock::time_point now) {
  auto found = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) {
    return k.level == level && k.target == target && k.format == format;
  });
  if (found == kinds_.end()) {
    if (kinds_.size() < max_kinds_) kinds_.push_back({level, std::string(target), std::string(format), now, 0, {}});
    return message;
  }
  Kind& k = *found;
  if (now - k.since < interval_) {
    if (k.folded++ == 0) ++owing_;
    k.last = std::move(message);
    return std::nullopt;
  }
  std::uint64_t count = k.folded + 1;
  Clock::time_point since = k.since;
  if (k.folded > 0) --owing_;
  k.since = now;
  k.folded = 0;
  k.last.clear();
  if (count == 1) return message;
  return with_count(std::move(message), count, since, now);
}

std::vector<RepeatFold::Owed> RepeatFold::take_due(Clock::time_point now, bool all) {
  std::vector<Owed> due;
  if (owing_ == 0) return due;
  for (Kind& k : kinds_) {
    if (k.folded == 0 || (!all && now - k.since < interval_)) continue;
    due.push_back({k.level, k.target, with_count(std::move(k.last), k.folded, k.since, now)});
    --owing_;
    k.since = now;
    k.folded = 0;
    k.last.clear();
  }
  return due;
}

}  // namespace brevo::log
