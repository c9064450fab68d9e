#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chnum/rule.h"

namespace brevo::chnum {

// X年, X年Y月, X年Y月Z日 and Y月Z日.
class DateRule final : public Rule {
 public:
  std::string_view name() const override { return "date"; }
  std::uint16_t priority() const override { return 800; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// X点, X点半, X点Y分 as clock times.
class TimeRule final : public Rule {
 public:
  std::string_view name() const override { return "time"; }
  std::uint16_t priority() const override { return 700; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override;
};

// What the words right before an hour say about it.
enum class HourContext : std::uint8_t { PartOfDay, DayReference, Unmarked };

struct DateReading {
  std::string text;
  std::size_t number_end = 0;
  std::size_t reading_end = 0;
  char32_t suffix = 0;  // 号 or 日 for a day, 0 when none
};

struct MinuteReading {
  std::uint32_t minute = 0;
  std::size_t number_end = 0;
};

std::optional<DateReading> parse_month(const RuleContext& context, std::size_t at);
std::optional<DateReading> parse_day(const RuleContext& context, std::size_t at);
std::optional<MinuteReading> parse_minute(const RuleContext& context, std::size_t hour_start, std::size_t at);
HourContext hour_context(const RuleContext& context, std::size_t hour_start);

}  // namespace brevo::chnum
