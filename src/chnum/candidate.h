#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brevo::chnum {

// One proposed rewrite of the byte range [start, end); higher priority wins.
struct Candidate {
  std::string replacement;
  std::string_view rule;  // the proposing rule's fixed name
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint16_t priority = 0;
  // A rule proposing from every start of one long run would otherwise copy the
  // run once per start; those proposals share one text instead and each
  // replaces with its tail from `shared_from` (`replacement` then stays empty).
  std::shared_ptr<const std::string> shared_text;
  std::size_t shared_from = 0;

  std::string_view replacement_text() const {
    if (shared_text) return std::string_view(*shared_text).substr(shared_from);
    return replacement;
  }
};

// A byte range [start, end) that no rewrite may touch.
struct ProtectedSpan {
  std::string_view guard;  // the producing guard's fixed name
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Half-open ranges overlap when each starts before the other ends: touching
// ranges do not, and an empty range only overlaps a range strictly around it.
constexpr bool ranges_overlap(std::uint64_t a_start, std::uint64_t a_end, std::uint64_t b_start, std::uint64_t b_end) {
  return a_start < b_end && b_start < a_end;
}

}  // namespace brevo::chnum
