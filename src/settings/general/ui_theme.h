#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/core/command_args.h"
#include "base/json/json_cursor.h"

namespace brevo::settings {

// The interface theme.
enum class UiTheme : std::uint8_t { System, Light, Dark };
inline constexpr std::array<std::string_view, 3> kUiThemeTexts = {"system", "light", "dark"};

std::string_view to_text(UiTheme theme);
// The name used in log lines: System, Light, Dark.
std::string_view log_name(UiTheme theme);
std::optional<UiTheme> ui_theme_from_text(std::string_view text);
// The file's form: exactly one of the texts.
UiTheme read_ui_theme(JsonCursor& cursor);
// A command argument: the text, or the one-member map {"dark": null}; the failure has no position.
std::expected<UiTheme, std::string> decode_ui_theme(const nlohmann::json& value);

}  // namespace brevo::settings

namespace brevo {

template <>
struct ArgReader<settings::UiTheme> {
  static std::expected<settings::UiTheme, std::string> read(const nlohmann::json& value) {
    return settings::decode_ui_theme(value);
  }
};

}  // namespace brevo
