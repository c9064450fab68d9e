/*
 * Turns ffmpeg's text into numbers. A probe's trimmed lines are gone through twice: first for the
 * container's start and claimed length, then for the audio streams, whose offsets are counted from
 * that start. Progress output may be cut anywhere, so the reader holds an unfinished line between
 * feeds. It parses only the last value kept, in finish(), which belongs after the final feed.
 */
#include "task/media/ffmpeg_output.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/text/utf8.h"

namespace brevo::task {

namespace {

// The decimal number at the start of `text` up to the first blank or comma; nothing when absent
// or unreadable.
std::optional<double> number_before_separator(std::string_view text) {
  const auto end = text.find_first_of(" ,");
  const std::string_view token = text.substr(0, end);
  if (token.empty()) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The number must fill the whole token: "1.5," gives 1.5, but "1.5s," gives nothing.
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

double start_after(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return 0.0;
  return number_before_separator(line.substr(at + marker.size())).value_or(0.0);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "00:20:00.00" (hours, minutes, seconds) up to the first comma; nothing for "N/A" or odd text.
std::optional<double> clock_before_comma(std::string_view text) {
  text = text::trim_white_space(text.substr(0, text.find(',')));
  double seconds = 0;
  for (int part = 0; part < 3; ++part) {
    const auto end = part < 2 ? text.find(':') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end || value < 0) return std::nullopt;
    // Each part scales the sum so far by 60: "01:02:03.50" goes 1, 62, 3723.5.
    seconds = seconds * 60 + value;
    // No colon follows the seconds, so end + 1 would run past the text there; the min keeps the
    // removal within bounds.
    text.remove_prefix(std::min(text.size(), end + 1));
  }
  // A length of zero counts as not stated.
  return seconds > 0 ? std::optional(seconds) : std::nullopt;
}

}  // namespace

ProbeReading read_probe_output(std::string_view stderr_text) {
  std::vector<std::string_view> lines;
  for (std::size_t from = 0; from <= stderr_text.size();) {
    auto end = stderr_text.find('\n', from);
    if (end == std::string_view::npos) end = stderr_text.size();
    lines.push_back(text::trim_white_space(stderr_text.substr(from, end - from)));
    from = end + 1;
  }

  ProbeReading out;
  double container_start = 0.0;
  for (auto line : lines) {
    if (line.size() > 8 && line.starts_with("Duration:")) {
      container_start = start_after(line.substr(9), ", start: ");
      out.claimed_seconds = clock_before_comma(line.substr(9));
      break;
    }
  }

  bool any_stream = false;
  constexpr std::string_view kFirstInput = "Stream #0:";
  for (auto line : lines) {
    if (!line.starts_with("Stream #")) continue;
    // Set before the audio filter, so a file with only video ends as NoAudio and not as
    // NoStreamLines.
    any_stream = true;
    if (line.find(": Audio:") == std::string_view::npos || !line.starts_with(kFirstInput)) continue;
    std::string_view rest = line.substr(kFirstInput.size());
    std::size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    if (digits == 0) continue;
    std::uint64_t index = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + digits, index);
    if (ec != std::errc()) continue;  // does not fit
    bool listed = false;
    for (const auto& s : out.streams) listed = listed || s.index == index;
    // ffmpeg may list a stream again, for instance under a program; the first listing wins, as a
    // repeated index would be mixed twice.
    if (listed) continue;
    const double offset = start_after(line, ", start ") - container_start;
    // With a container start of 0.5, a stream starting at 2.0 gets offset 1.5. One without a start
    // reads as 0.0, and its -0.5 is raised to 0.
    out.streams.push_back({index, offset > 0 ? offset : 0.0});
  }
  out.verdict = !any_stream           ? ProbeVerdict::NoStreamLines
                : out.streams.empty() ? ProbeVerdict::NoAudio
                                      : ProbeVerdict::Streams;
  return out;
}

void ScanProgressReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    partial_.append(bytes.substr(0, end));
    take_line(partial_);
    partial_.clear();
    bytes.remove_prefix(end + 1);
  }
}

void ScanProgressReader::take_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  constexpr std::string_view kKey = "out_time_us=";
  // The raw text is kept unparsed, so a later "N/A" replaces an earlier good value and finish()
  // then returns nothing.
  if (line.starts_with(kKey)) last_out_time_ = std::string(line.substr(kKey.size()));
}

std::optional<double> ScanProgressReader::finish() {
  // A last line without a newline still counts.
  if (!partial_.empty()) {
    take_line(partial_);
    partial_.clear();
  }
  if (!last_out_time_) return std::nullopt;
  const std::string valid = text::to_valid_utf8(*last_out_time_, text::Repair::MaximalSubpart);
  const std::string_view value = text::trim_white_space(valid);
  std::int64_t us = 0;
  const char* begin = value.data();
  // A leading '+' is part of a signed decimal as the scan reads it.
  if (value.starts_with('+') && value.size() > 1 && value[1] != '-') ++begin;
  // from_chars takes a minus but no plus, hence the step over the plus above; "+-5" keeps its plus
  // and is refused.
  const auto [ptr, ec] = std::from_chars(begin, value.data() + value.size(), us);
  if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || us <= 0) return std::nullopt;
  return static_cast<double>(us) / 1'000'000.0;
}

}  // namespace brevo::task
