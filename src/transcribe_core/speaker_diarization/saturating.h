#pragma once

#include <cstdint>
#include <limits>

// Millisecond arithmetic that stops at the ends of the range instead of wrapping: times near
// the top of the range come from untrusted lengths and must not turn small.
namespace brevo::transcribe {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace brevo::transcribe
