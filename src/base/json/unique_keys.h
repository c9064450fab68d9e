#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevo {

// Parses one JSON text like nlohmann::json::parse, but refuses an object that names a key twice,
// at any depth ("duplicate field `id`"), where the plain reader would keep the last value and
// hide that the sender meant something else. Other failures carry the parser's own text.
std::expected<nlohmann::json, std::string> parse_json_unique_keys(std::string_view text);

}  // namespace brevo
