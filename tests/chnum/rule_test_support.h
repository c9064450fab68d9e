#pragma once

#include <string>
#include <utility>
#include <vector>

#include "chnum/char_index.h"
#include "chnum/normalizer.h"
#include "chnum/rule.h"

namespace brevo::chnum::testing {

// What one rule proposes for a text: (covered text, replacement) pairs in production order.
inline std::vector<std::pair<std::string, std::string>> proposals(const Rule& rule, const std::string& text,
                                                                  const NormalizerConfig& config = {}) {
  const auto chars = build_char_index(text);
  const NumberParser parser;
  std::vector<Candidate> candidates;
  rule.apply(RuleContext{text, chars, {}, config, parser}, candidates);
  std::vector<std::pair<std::string, std::string>> out;
  for (const Candidate& c : candidates) {
    EXPECT_EQ(c.rule, rule.name());
    EXPECT_EQ(c.priority, rule.priority());
    out.emplace_back(text.substr(c.start, c.end - c.start), std::string(c.replacement_text()));
  }
  return out;
}

using Table = std::vector<std::pair<std::string, std::string>>;

// Every input of the table normalised by the process-wide normaliser.
inline void expect_normalized(const Table& table) {
  for (const auto& [input, expected] : table) EXPECT_EQ(normalize(input), expected) << "input: " << input;
}

}  // namespace brevo::chnum::testing
