#pragma once

#include <string>
#include <string_view>

#include "base/log/log.h"

namespace brevo::log {

// Writes a line an outside peer can cause at will (a malformed request, say), folded: the first
// of its kind (same level, channel and format) is written, and a flood of them one line every
// 10 s that says how many it stands for, " (repeated N times in the last S s)". A count still
// owed when the flood stops is written before the next line of the log once the 10 s are over.
void write_folded(Level level, Channel channel, std::string_view format, std::string message);

template <class... Args>
void warn_folded(Channel channel, fmt::format_string<Args...> format, Args&&... args) {
  const fmt::string_view text = format;
  write_folded(Level::Warn, channel, std::string_view(text.data(), text.size()),
               detail::format_logged<Args...>(format, args...));
}

}  // namespace brevo::log
