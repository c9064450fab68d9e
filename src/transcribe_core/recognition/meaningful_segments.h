#pragma once

#include <string_view>
#include <vector>

#include "transcribe_core/recognition/recognized_segment.h"

namespace brevo::transcribe {

// True when the text holds at least one letter or digit (ASCII, or any Unicode alphabetic or
// numeric character). Texts of only blanks and punctuation carry nothing worth keeping.
bool has_meaningful_text(std::string_view utf8);

// Drops, in place and keeping the order, every segment whose text holds no letter or digit.
// Both the file pipeline and the live recogniser filter their results this way.
void retain_meaningful_segments(std::vector<RecognizedSegment>& segments);

}  // namespace brevo::transcribe
