#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brevo::chnum {

// Settings shared by the builder, the normaliser and the rules. The defaults
// are those of the process-wide normaliser.
struct NormalizerConfig {
  // Words that are never rewritten; empty entries are ignored.
  std::vector<std::string> blacklist;
  // The fewest spoken digits a digit string needs before it is rewritten.
  std::size_t min_digit_sequence_len = 3;
  // Whether 两 counts as the digit 2 inside digit strings.
  bool digit_sequence_allows_liang = false;
  // Whether 两 counts as the digit 2 inside mixed letter and digit codes.
  bool mixed_code_allows_liang = false;
};

}  // namespace brevo::chnum
