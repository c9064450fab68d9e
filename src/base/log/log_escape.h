#pragma once

#include <string>
#include <string_view>

namespace brevo::log {

// Makes text safe to place in one log line: line feeds, carriage returns and tabs become \n, \r
// and \t, every other control character (C0, DEL and the UTF-8 encoded C1 range) becomes \xNN or
// \u00NN. A value can then neither start a line of its own nor steer a terminal that shows the log.
std::string escape_control_characters(std::string_view text);

// Outside values (command arguments, bodies, answers, paths, messages) are cut to this many bytes
// in a log line: the longest value worth reading whole is a path (PATH_MAX is 4,096 bytes), and a
// line of a few such values stays small enough that one 10 MiB log file still keeps hundreds of
// lines of history even if every one of them is at the cap.
inline constexpr std::size_t kMaxLoggedValueBytes = 4096;
// A whole message, whatever it is made of, is cut at this many bytes.
inline constexpr std::size_t kMaxLoggedMessageBytes = 16384;

// `text` escaped, whole when that is at most `limit` bytes; else as much as fits escaped (never
// half a character or an escape) and the marker "...[cut N bytes]", N the bytes of `text` left out.
std::string cut_logged_value(std::string_view text, std::size_t limit = kMaxLoggedValueBytes);

}  // namespace brevo::log
