/*
 * Thins repeated log lines into fewer lines that carry counts, with one token bucket for each kind
 * in the table. RepeatFold::record finds or makes the entry of a line's kind and asks its throttle
 * whether the line goes out now; the text of a held line is kept for a later count.
 * RepeatFold::take_due walks the same table for counts whose bucket has filled again. Both keep
 * owing_ equal to the number of entries that hold something back.
 */
#include "base/log/repeat_fold.h"

#include <fmt/format.h>

#include <functional>

namespace brevo::log {

void RepeatThrottle::refill(Clock::time_point now) {
  if (left_ >= burst_) {
    refilled_at_ = now;  // a full bucket gathers nothing: the clock starts at the first report
    return;
  }
  const auto periods = (now - refilled_at_) / refill_;
  if (periods <= 0) return;
  if (left_ + static_cast<std::uint64_t>(periods) >= burst_) {
    left_ = burst_;
    refilled_at_ = now;
  } else {
    left_ += static_cast<std::uint32_t>(periods);
    // Only whole periods move the clock, so the remainder still counts: with a refill of 30 s, 75
    // s add two reports and leave 15 s towards the next.
    refilled_at_ += periods * refill_;
  }
}

std::optional<std::uint64_t> RepeatThrottle::record(Clock::time_point now) {
  refill(now);
  ++held_;
  if (left_ == 0) return std::nullopt;
  --left_;
  last_report_ = now;
  return std::exchange(held_, 0);
}

std::optional<std::uint64_t> RepeatThrottle::take_held(Clock::time_point now, bool force) {
  if (held_ == 0) return std::nullopt;
  refill(now);
  if (left_ == 0 && !force) return std::nullopt;
  // A forced report may come with none left; the test keeps the unsigned left_ from wrapping
  // around.
  if (left_ > 0) --left_;
  last_report_ = now;
  return std::exchange(held_, 0);
}

std::string RepeatFold::with_count(std::string message, std::uint64_t count, Clock::time_point since,
                                   Clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
  message += fmt::format(" (repeated {} times in the last {} s)", count, seconds);
  return message;
}

namespace {

// The level of the kind every kind beyond the table shares: none of a real line.
constexpr Level kSharedKind = static_cast<Level>(-1);

}  // namespace

std::size_t RepeatFold::KeyHash::operator()(const KindKey& key) const {
  std::size_t hash = std::hash<std::string_view>{}(key.format);
  hash ^= std::hash<std::string_view>{}(key.target) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  return hash ^ static_cast<std::size_t>(key.level);
}

std::optional<std::string> RepeatFold::record(Level level, std::string_view target, std::string_view format,
                                              std::string message, Clock::time_point now) {
  auto found = kinds_.find(KindKey{level, target, format});
  if (found == kinds_.end()) {
    // Beyond the table, every further kind shares one count.
    OwnedKey key = kinds_.size() >= max_kinds_ ? OwnedKey{kSharedKind, {}, {}}
                                               : OwnedKey{level, std::string(target), std::string(format)};
    // Once the table is full, try_emplace hands back the shared entry if it is already there, so
    // the table holds at most max_kinds_ + 1 entries.
    found = kinds_.try_emplace(std::move(key), Kind{level, std::string(target), RepeatThrottle(interval_, burst_), {}})
                .first;
  }
  Kind& kind = found->second;
  // Both values are read first because the throttle's record overwrites the last report time and
  // the held count.
  const auto since = kind.throttle.last_report();
  const bool was_owing = kind.throttle.held() > 0;
  auto count = kind.throttle.record(now);
  if (!count) {
    if (!was_owing) ++owing_;
    kind.last = std::move(message);
    return std::nullopt;
  }
  if (was_owing) --owing_;
  kind.last.clear();
  if (*count == 1) return message;
  // With the defaults, 200 lines at once, 49 folded and one more 30 s later give "(repeated 50
  // times in the last 30 s)".
  return with_count(std::move(message), *count, since, now);
}

std::vector<RepeatFold::Owed> RepeatFold::take_due(Clock::time_point now, bool all) {
  std::vector<Owed> due;
  if (owing_ == 0) return due;
  if (!all && next_look_ && now < *next_look_) return due;
  next_look_ = now + std::chrono::seconds(1);
  for (auto& [key, kind] : kinds_) {
    const auto since = kind.throttle.last_report();
    auto count = kind.throttle.take_held(now, all);
    if (!count) continue;
    due.push_back({kind.level, kind.target, with_count(std::exchange(kind.last, {}), *count, since, now)});
    --owing_;
  }
  return due;
}

}  // namespace brevo::log
