#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevo::task {

inline constexpr std::size_t kStderrDetailChars = 500;

// ffmpeg's standard error as it goes into errors and log lines: broken UTF-8 replaced, white
// space trimmed from both ends, cut to its first 500 characters.
std::string stderr_detail(std::string_view raw);

}  // namespace brevo::task
