#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chnum/candidate.h"

namespace brevo::chnum {

// Splices the accepted, non-overlapping candidates (ordered by start) into a
// copy of the text; every range applies at its position in the input.
std::string apply_matches(std::string_view text, std::vector<Candidate> accepted);

}  // namespace brevo::chnum
