/*
 * Turns a clock time into UTC text by splitting the time since 1970 into whole days, for the date,
 * and a remainder, for the time of day.
 */
#include "auth/utc_stamp.h"

#include <fmt/format.h>

namespace brevo::auth {

std::expected<std::string, std::string> format_utc_stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto nanos_total = duration_cast<nanoseconds>(when.time_since_epoch());
  // floor rounds down before 1970 too: -1 second becomes day -1 plus 86,399 seconds, 23:59:59 on
  // 1969-12-31.
  auto day_point = floor<days>(nanos_total);
  year_month_day date{sys_days(day_point)};
  int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return std::unexpected(fmt::format("year {} cannot be written", year));
  auto in_day = nanos_total - day_point;
  hh_mm_ss<nanoseconds> clock(in_day);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, static_cast<unsigned>(date.month()),
                                 static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                                 clock.seconds().count());
  long long fraction = clock.subseconds().count();
  if (fraction != 0) {
    // Nine digits keep the leading zeros: 5,000,000 ns becomes "005000000", then "005".
    std::string digits = fmt::format("{:09}", fraction);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "Z";
}

}  // namespace brevo::auth
