#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::transcribe {

// A model's "tokens.json": an array of texts, positions kept (the index is the token id).
// The failure is the reader's one-line message, position included.
std::expected<std::vector<std::string>, std::string> read_token_list(std::string_view text);

}  // namespace brevo::transcribe
