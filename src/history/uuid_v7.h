#pragma once

#include <chrono>
#include <string>

namespace brevo::history {

// A version-7 UUID (Unix milliseconds, then random bits) in its 36-character lowercase form.
std::string uuid_v7();
std::string uuid_v7_at(std::chrono::system_clock::time_point when);

}  // namespace brevo::history
