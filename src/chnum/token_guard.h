#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chnum/candidate.h"
#include "chnum/char_index.h"

namespace brevo::chnum {

// A maximal run of numeral characters (with the date and time words that
// belong to it); no rewrite may cut one.
struct NumericToken {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

std::vector<NumericToken> numeric_token_spans(std::span<const CharInfo> chars);

// Removes, in place, every candidate that overlaps a token without covering it
// whole; the others keep their order.
void drop_token_splitting(std::vector<Candidate>& candidates, std::span<const NumericToken> tokens);

}  // namespace brevo::chnum
