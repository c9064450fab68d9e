#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chnum/rule.h"
#include "chnum/utf8.h"

namespace brevo::chnum::rules {

// Appends a candidate for the character range [first, past_last) of the context.
inline void propose(const RuleContext& context, const Rule& rule, std::vector<Candidate>& out, std::size_t first,
                    std::size_t past_last, std::string replacement) {
  out.push_back(Candidate{std::move(replacement), rule.name(), context.chars[first].start,
                          context.chars[past_last - 1].end, rule.priority()});
}

// Like propose(), for one of several proposals sharing a text: the replacement
// is `text` from byte `from` on.
inline void propose_shared(const RuleContext& context, const Rule& rule, std::vector<Candidate>& out, std::size_t first,
                           std::size_t past_last, std::shared_ptr<const std::string> text, std::size_t from) {
  out.push_back(Candidate{{},
                          rule.name(),
                          context.chars[first].start,
                          context.chars[past_last - 1].end,
                          rule.priority(),
                          std::move(text),
                          from});
}

// A reader's ASCII digits as an unsigned 32-bit number; none when out of range.
inline std::optional<std::uint32_t> read_u32(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The character at `index`, or 0 past the end, so that lookahead tests read simply.
inline char32_t char_at(const RuleContext& context, std::size_t index) {
  return index < context.chars.size() ? context.chars[index].ch : 0;
}

// Whether the UTF-8 text contains a character; used by the rules' quick tests.
inline bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

inline void append_char(std::string& out, char32_t ch) { append_utf8(out, ch); }

// Appends the characters [first, past_last) of the text unchanged.
inline void copy_chars(const RuleContext& context, std::size_t first, std::size_t past_last, std::string& out) {
  if (first >= past_last) return;
  const std::size_t from = context.chars[first].start;
  out.append(context.text.substr(from, context.chars[past_last - 1].end - from));
}

}  // namespace brevo::chnum::rules
