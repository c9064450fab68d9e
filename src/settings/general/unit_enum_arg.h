#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json/json_messages.h"

namespace brevo::settings {

// A command argument naming one variant of an enumeration without data: its text, or the
// one-member map {"<text>": null} that names the same variant.
template <class E, std::size_t N>
std::expected<E, std::string> decode_unit_enum(const nlohmann::json& value,
                                               const std::array<std::string_view, N>& names) {
  auto find = [&](std::string_view text) -> std::expected<E, std::string> {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == text) return static_cast<E>(i);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text,
                                       expected_names(std::span<const std::string_view>(names))));
  };
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return find(value.begin().key());
  if (!value.is_string()) {
    return std::unexpected(invalid_type_text(describe_json_value(value), "string or map"));
  }
  return find(value.get_ref<const std::string&>());
}

}  // namespace brevo::settings
