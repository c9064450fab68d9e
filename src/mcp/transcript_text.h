#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "history/records.h"

namespace brevo::mcp {

// One line per segment with text, in stored order, joined by line feeds (none after the last):
// "Speaker 2: text", "Custom name: text" or the bare text when no speaker was identified.
std::string transcript_text(const history::HistoryRecord& record);

// Lines as a line iterator counts them: a final line feed starts no new line; "" has none.
std::size_t count_lines(std::string_view text);

}  // namespace brevo::mcp
