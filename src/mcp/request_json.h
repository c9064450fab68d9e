#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevo::mcp {

// How deep a request body's values may nest: deeper values would only cost stack when written
// back.
inline constexpr std::size_t kMaxJsonDepth = 128;

// A request body read as JSON, with what the JSON-RPC reader needs beyond the value itself.
struct RequestJson {
  nlohmann::json value;
  // The first member name that an object of the body gives twice: such a body is refused, since
  // readers would disagree on which of the two counts.
  std::optional<std::string> duplicate_key;
  // The request id's text exactly as sent when it is a number that the value above cannot hold
  // exactly (beyond 64-bit integers, fractions, exponents): the answer echoes this text.
  std::optional<std::string> id_text;
};

// One JSON value and nothing but white space after it, nested at most kMaxJsonDepth deep; the
// error is the reader's message.
std::expected<RequestJson, std::string> read_request_json(std::string_view body);

}  // namespace brevo::mcp
