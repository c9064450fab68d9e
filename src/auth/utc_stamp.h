#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace brevo::auth {

// RFC 3339 in UTC: "2024-05-06T07:08:09Z", with ".<nanoseconds, trailing zeros removed>"
// before the "Z" only when the sub-second part is not zero. Years outside 0..9999 fail.
std::expected<std::string, std::string> format_utc_stamp(std::chrono::system_clock::time_point when);

}  // namespace brevo::auth
