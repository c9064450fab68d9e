#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brevo::shell {

// A fresh 256-bit secret from the system's random source, as 64 lowercase hex digits.
std::expected<std::string, std::string> generate_session_token();

// Compares without an early exit, so timing tells nothing about how much of a guess matched.
bool tokens_equal(std::string_view expected, std::string_view given);

}  // namespace brevo::shell
