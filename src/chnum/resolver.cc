/*
 * Chooses which proposed rewrites survive when they collide with protected spans or with each
 * other. Protected collisions go first, so a blocked candidate cannot push out a weaker one that
 * is still allowed. The rest are ranked and accepted greedily, by comparing pairs for small inputs
 * or through an ordered set for larger ones, and finally put back into text order.
 */
#include "chnum/resolver.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace brevo::chnum {
namespace {

constexpr std::size_t kLinearSpanLimit = 8;
constexpr std::size_t kLinearAcceptLimit = 16;

using Range = std::pair<std::uint64_t, std::uint64_t>;

void drop_protected(std::vector<Candidate>& candidates, std::span<const ProtectedSpan> spans) {
  if (spans.empty()) return;
  if (spans.size() <= kLinearSpanLimit) {
    std::erase_if(candidates, [&](const Candidate& c) {
      return std::any_of(spans.begin(), spans.end(),
                         [&](const ProtectedSpan& s) { return ranges_overlap(c.start, c.end, s.start, s.end); });
    });
    return;
  }
  // Sorted by start with a running maximum of the ends, one binary search
  // tells whether any span starting before the candidate's end reaches past
  // its start.
  std::vector<Range> sorted;
  sorted.reserve(spans.size());
  for (const ProtectedSpan& s : spans) sorted.emplace_back(s.start, s.end);
  std::sort(sorted.begin(), sorted.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  // The running maximum keeps a long early span visible behind a short later one. With spans
  // [0,50) and [10,12), a candidate [20,25) finds [10,12) as the last span starting before 25, and
  // its raised end of 50 reveals the overlap.
  for (std::size_t i = 1; i < sorted.size(); ++i) sorted[i].second = std::max(sorted[i].second, sorted[i - 1].second);
  std::erase_if(candidates, [&](const Candidate& c) {
    const auto past = std::lower_bound(sorted.begin(), sorted.end(), c.end,
                                       [](const Range& r, std::uint64_t pos) { return r.first < pos; });
    return past != sorted.begin() && std::prev(past)->second > c.start;
  });
}

// Earlier entries win, so the input must already be ranked. Accepted candidates are moved out,
// leaving the input list spent.
std::vector<Candidate> accept_pairwise(std::vector<Candidate>& ordered) {
  std::vector<Candidate> accepted;
  for (Candidate& c : ordered) {
    const bool clash = std::any_of(accepted.begin(), accepted.end(),
                                   [&](const Candidate& a) { return ranges_overlap(c.start, c.end, a.start, a.end); });
    if (!clash) accepted.push_back(std::move(c));
  }
  return accepted;
}

// Accepted ranges are non-empty and disjoint, so only the nearest accepted
// range on each side can overlap a new one.
std::vector<Candidate> accept_with_set(std::vector<Candidate>& ordered) {
  std::vector<Candidate> accepted;
  std::set<Range> taken;
  for (Candidate& c : ordered) {
    // The maximal second value places the search after any range with the same start, so such a
    // range is examined as the predecessor.
    const auto successor = taken.upper_bound(Range{c.start, UINT64_MAX});
    if (successor != taken.end() && ranges_overlap(c.start, c.end, successor->first, successor->second)) continue;
    if (successor != taken.begin()) {
      const auto predecessor = std::prev(successor);
      if (ranges_overlap(c.start, c.end, predecessor->first, predecessor->second)) continue;
    }
    taken.emplace(c.start, c.end);
    accepted.push_back(std::move(c));
  }
  return accepted;
}

}  // namespace

std::vector<Candidate> resolve_conflicts(std::vector<Candidate> candidates, std::span<const ProtectedSpan> spans) {
  drop_protected(candidates, spans);
  // At equal priority a range [3,9) outranks [3,5). Full ties keep the order in which they were
  // proposed.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    const std::uint64_t a_len = a.end - a.start;
    const std::uint64_t b_len = b.end - b.start;
    if (a_len != b_len) return a_len > b_len;
    return a.start < b.start;
  });
  // The set method depends on non-empty ranges, so one empty candidate sends the whole list to the
  // pairwise check.
  const bool any_empty =
      std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.start == c.end; });
  std::vector<Candidate> accepted =
      candidates.size() <= kLinearAcceptLimit || any_empty ? accept_pairwise(candidates) : accept_with_set(candidates);
  // Acceptance follows rank, so text order has to be restored for the caller.
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
  return accepted;
}

}  // namespace brevo::chnum
