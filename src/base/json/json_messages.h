#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The texts the JSON readers give when a value does not fit. Callers and stored files compare
// them word for word, so each is built in one place.
namespace brevo {

// "invalid type: <found>, expected <expected>".
std::string invalid_type_text(std::string_view found, std::string_view expected);

// How the strict readers name a found value: null, boolean `true`, integer `5`, floating point
// `1.5`, string "x", sequence, map. (The command-argument readers name only the kind, with
// nlohmann's type_name(): "number", "array", "object"; each keeps its own wording.)
std::string describe_json_value(const nlohmann::json& value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": how allowed names are listed in messages.
std::string expected_names(std::span<const std::string_view> names);

// Rust-like display of a float in messages: shortest digits, always with a decimal point.
std::string float_display(double value);

}  // namespace brevo
