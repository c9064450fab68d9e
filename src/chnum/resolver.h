#pragma once

#include <span>
#include <vector>

#include "chnum/candidate.h"

namespace brevo::chnum {

// Drops candidates touching a protected span, then accepts greedily by
// priority, length and position so that no two accepted ranges overlap.
// Returns the accepted candidates ordered by start.
std::vector<Candidate> resolve_conflicts(std::vector<Candidate> candidates, std::span<const ProtectedSpan> spans);

}  // namespace brevo::chnum
