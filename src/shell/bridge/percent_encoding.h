#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevo::shell {

// Decodes %XX escapes ('+' stays '+': these are paths, not form data). Nullopt for a broken escape.
std::optional<std::string> percent_decode(std::string_view text);

// Escapes everything but unreserved characters (the front end's encodeURIComponent, minus its
// few extra marks), so a decoded path round-trips.
std::string percent_encode(std::string_view text);

}  // namespace brevo::shell
