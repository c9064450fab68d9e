/*
 * Rewrites text by replacing byte ranges, copying gaps and replacements forward in a single pass
 * unless some range is empty, in which case a copy is edited from the back.
 */
#include "chnum/replace.h"

#include <algorithm>

namespace brevo::chnum {

std::string apply_matches(std::string_view text, std::vector<Candidate> accepted) {
  if (accepted.empty()) return std::string(text);
  const bool any_empty =
      std::any_of(accepted.begin(), accepted.end(), [](const Candidate& c) { return c.start == c.end; });
  if (any_empty) {
    // Insertions: work from the end backwards so the offsets still to come stay valid.
    std::string out(text);
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const Candidate& a, const Candidate& b) { return a.start > b.start; });
    for (const Candidate& c : accepted) out.replace(c.start, c.end - c.start, c.replacement_text());
    return out;
  }
  std::size_t length = text.size();
  // Adding before subtracting keeps the unsigned total from dipping below zero.
  for (const Candidate& c : accepted) length = length + c.replacement_text().size() - (c.end - c.start);
  std::string out;
  out.reserve(length);
  std::size_t cursor = 0;
  // Relies on ordered, disjoint ranges: a start before the cursor would make the unsigned gap
  // length wrap.
  for (const Candidate& c : accepted) {
    out.append(text.substr(cursor, c.start - cursor));
    out.append(c.replacement_text());
    cursor = c.end;
  }
  out.append(text.substr(cursor));
  return out;
}

}  // namespace brevo::chnum
