/*
 * Turns timed tokens into subtitle-like lines in two passes. build_timeline_lines first drops
 * leading tokens without content, then starts a new line wherever is_line_break finds a sentence
 * end or a long pause. split_line next halves each of those stretches recursively until the pieces
 * fit the width and time limits or no cut is allowed. Both passes work on half-open index ranges
 * into the trimmed token span, and TimelineTokens only views those tokens, so they must outlive
 * it.
 */
#include "transcribe_core/recognition/timeline_lines.h"

#include <algorithm>
#include <cmath>

#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

namespace {

constexpr float kMaxLineWidth = 20.0f;
constexpr std::uint64_t kMaxLineMs = 7000;
constexpr std::uint64_t kLinePauseMs = 1201;
constexpr std::uint64_t kLineTailMs = 1000;

bool is_sentence_punctuation(char32_t ch) {
  switch (ch) {
    case U'!':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U'！':
    case U'，':
    case U'：':
    case U'；':
    case U'？':
    case U'、':
    case U'。':
      return true;
    default:
      return false;
  }
}

// ! ? 。 ！ ？ — the full stop has its own rule.
bool is_strong_sentence_end(char32_t ch) {
  return ch == U'!' || ch == U'?' || ch == U'。' || ch == U'！' || ch == U'？';
}

bool is_clause_punctuation(char32_t ch) {
  switch (ch) {
    case U',':
    case U':':
    case U';':
    case U'，':
    case U'：':
    case U'；':
    case U'、':
      return true;
    default:
      return false;
  }
}

bool is_korean(char32_t ch) {
  return text::in_range(ch, 0x1100, 0x11FF) || text::in_range(ch, 0x3130, 0x318F) || text::in_range(ch, 0xAC00, 0xD7AF);
}

// A lone "." counts as content when the next token begins with a digit, so a leading "." "5" keeps
// its decimal point. Otherwise a token needs at least one character that is neither surrounding
// space nor listed punctuation.
bool carries_content(std::span<const TimedToken> tokens, std::size_t i) {
  const std::string& t = tokens[i].text;
  if (text::trim_start(t) == "." && i + 1 < tokens.size() && !tokens[i + 1].text.empty() &&
      tokens[i + 1].text[0] >= '0' && tokens[i + 1].text[0] <= '9') {
    return true;
  }
  const std::string_view trimmed = text::trim(t);
  if (trimmed.empty()) return false;
  for (const auto& cp : text::code_points(trimmed)) {
    if (!is_sentence_punctuation(cp.value)) return true;
  }
  return false;
}

float char_width(char32_t ch) { return is_wide_char(ch) ? 1.0f : 0.5f; }

}  // namespace

bool is_wide_char(char32_t ch) {
  return text::in_range(ch, 0x1100, 0x11FF) || text::in_range(ch, 0x2E80, 0x9FFF) ||
         text::in_range(ch, 0xAC00, 0xD7AF) || text::in_range(ch, 0xF900, 0xFAFF) ||
         text::in_range(ch, 0xFF00, 0xFF60) || text::in_range(ch, 0xFFE0, 0xFFE6);
}

// Hangul is wide but still counts as part of a word, because Korean puts spaces between words.
// Other wide characters do not, so a line may break between two Chinese characters.
bool is_word_char(char32_t ch) { return text::is_alphanumeric(ch) && (!is_wide_char(ch) || is_korean(ch)); }

TimelineTokens::TimelineTokens(std::span<const TimedToken> tokens) : tokens_(tokens) {
  width_prefix_.reserve(tokens.size() + 1);
  // The leading zero gives n + 1 entries, so the width of any [a, b) is one subtraction, including
  // b = n.
  width_prefix_.push_back(0.0f);
  for (const auto& t : tokens) {
    float w = 0.0f;
    for (const auto& cp : text::code_points(t.text)) w += char_width(cp.value);
    width_prefix_.push_back(width_prefix_.back() + w);
  }
}

float TimelineTokens::text_width(std::size_t a, std::size_t b) const { return width_prefix_[b] - width_prefix_[a]; }

std::uint64_t TimelineTokens::pause_before(std::size_t k) const {
  const auto now = tokens_[k].time_ms;
  const auto before = tokens_[k - 1].time_ms;
  // Measures from one token's time to the next token's time, and gives 0 instead of wrapping if
  // time runs backwards. Needs k ≥ 1.
  return now > before ? now - before : 0;
}

bool TimelineTokens::is_line_break_allowed(std::size_t k) const {
  const std::string& text = tokens_[k].text;
  const auto points = text::code_points(text);
  // A token of punctuation or space alone cannot open a line, so it stays with the text before it.
  if (std::none_of(points.begin(), points.end(), [](const auto& cp) { return text::is_alphanumeric(cp.value); })) {
    return false;
  }
  const std::string& previous = tokens_[k - 1].text;
  // "hel" followed by "lo" stays whole, while "hel" followed by " lo" may break, since the space
  // is not a word character.
  return !(!previous.empty() && is_word_char(text::last_char(previous)) && is_word_char(text::first_char(text)));
}

bool TimelineTokens::is_line_break(std::size_t k) const {
  if (!is_line_break_allowed(k)) return false;
  const std::string_view previous = text::trim_end(tokens_[k - 1].text);
  const char32_t last = text::last_char(previous);
  if (!previous.empty() && is_strong_sentence_end(last)) return true;
  // A full stop ends a sentence only if the next token starts with a space; "3." followed by "14"
  // stays on one line unless the pause is long.
  if (!previous.empty() && last == U'.' && !tokens_[k].text.empty() && tokens_[k].text[0] == ' ') return true;
  return pause_before(k) >= kLinePauseMs;
}

void TimelineTokens::split_line(std::size_t start, std::size_t end,
                                std::vector<std::pair<std::size_t, std::size_t>>& spans) const {
  const float w = text_width(start, end);
  const float half = w * 0.5f;
  // Needs start < end and times that do not decrease, as the difference is unsigned.
  if (w <= kMaxLineWidth && tokens_[end - 1].time_ms - tokens_[start].time_ms <= kMaxLineMs) {
    spans.emplace_back(start, end);
    return;
  }
  auto distance = [&](std::size_t k) { return std::fabs(text_width(start, k) - half); };
  // Balanced cuts lie between a quarter and three quarters of the width: for width 24, half is 12
  // and a cut may fall from 6 to 18.
  auto balanced = [&](std::size_t k) { return distance(k) <= half * 0.5f; };
  // Largest pause, then nearest the middle, then the later cut.
  auto better_by_pause = [&](std::size_t k, std::size_t best) {
    const auto pk = pause_before(k), pb = pause_before(best);
    if (pk != pb) return pk > pb;
    return distance(k) <= distance(best);
  };
  std::optional<std::size_t> at_clause, by_pause_balanced, by_pause_any;
  for (std::size_t k = start + 1; k < end; ++k) {
    if (!is_line_break_allowed(k)) continue;
    if (!by_pause_any || better_by_pause(k, *by_pause_any)) by_pause_any = k;
    if (!balanced(k)) continue;
    if (!by_pause_balanced || better_by_pause(k, *by_pause_balanced)) by_pause_balanced = k;
    // Among clause ends only closeness to the middle counts, not the pause; the strict comparison
    // keeps the earlier cut on a tie.
    if (is_clause_punctuation(text::last_char(text::trim_end(tokens_[k - 1].text))) &&
        (!at_clause || distance(k) < distance(*at_clause))) {
      at_clause = k;
    }
  }
  // A balanced clause end wins over a balanced pause, and an unbalanced pause is the last resort.
  const auto cut = at_clause ? at_clause : by_pause_balanced ? by_pause_balanced : by_pause_any;
  // With no permitted cut, such as inside one long word, the line stays whole even though it
  // exceeds a limit.
  if (!cut) {
    spans.emplace_back(start, end);
    return;
  }
  // The cut lies strictly inside the range, so both halves are shorter and the recursion ends.
  // Going left first keeps `spans` in time order, which the line end times rely on.
  split_line(start, *cut, spans);
  split_line(*cut, end, spans);
}

std::vector<RecognizedSegment> build_timeline_lines(std::span<const TimedToken> all, std::uint64_t end_ms,
                                                    std::optional<std::uint64_t> speaker) {
  std::size_t first = 0;
  while (first < all.size() && !carries_content(all, first)) ++first;
  if (first == all.size()) return {};
  const std::span<const TimedToken> tokens = all.subspan(first);
  const TimelineTokens timeline(tokens);

  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    if (timeline.is_line_break(k)) starts.push_back(k);
  }
  // The closing sentinel lets the last stretch be read as a pair like the others.
  starts.push_back(tokens.size());
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) timeline.split_line(starts[i], starts[i + 1], spans);

  std::vector<RecognizedSegment> lines;
  lines.reserve(spans.size());
  for (std::size_t j = 0; j < spans.size(); ++j) {
    const auto [a, b] = spans[j];
    std::string text;
    for (std::size_t i = a; i < b; ++i) text += tokens[i].text;
    const std::string trimmed(text::trim(text));
    std::uint64_t line_end = std::min(tokens[b - 1].time_ms + kLineTailMs, end_ms);
    // With a last token at 5000 and the next line at 5400, the line ends at 5400 rather than 6000.
    if (j + 1 < spans.size()) line_end = std::min(line_end, tokens[spans[j + 1].first].time_ms);
    lines.push_back({speaker, trimmed, trimmed, tokens[a].time_ms, line_end});
  }
  return lines;
}

}  // namespace brevo::transcribe
