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

// The bytes of the request a JSON reader's message echoes (the token it stopped at: a number, a
// string, a word) that an answer or a log line repeats; the rest is left out with the marker
// "...[cut N bytes]". Enough to recognise the token; a client has the whole of it already.
inline constexpr std::size_t kMaxEchoedInputBytes = 40;

// nlohmann's message `what` with the input it quotes ("last read: '...'", "number overflow
// parsing '...'") cut to kMaxEchoedInputBytes, so a 15 MB number gives a short error, not a
// 15 MB one.
std::string json_reader_error_text(std::string_view what);

// Rust-like display of a float in messages: shortest digits, always with a decimal point.
std::string float_display(double value);

}  // namespace brevo
