/*
 * Converts the interface theme to and from its text through tables indexed by the enumerator's
 * number, so each table must follow the enum's order.
 */
#include "settings/general/ui_theme.h"

#include "settings/general/unit_enum_arg.h"

namespace brevo::settings {

std::string_view to_text(UiTheme theme) { return kUiThemeTexts[static_cast<std::size_t>(theme)]; }

std::string_view log_name(UiTheme theme) {
  // A theme added to the enum needs an entry here too, or the index below runs past the end.
  static constexpr std::array<std::string_view, 3> names = {"System", "Light", "Dark"};
  return names[static_cast<std::size_t>(theme)];
}

std::optional<UiTheme> ui_theme_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kUiThemeTexts.size(); ++i) {
    if (kUiThemeTexts[i] == text) return static_cast<UiTheme>(i);
  }
  return std::nullopt;
}

UiTheme read_ui_theme(JsonCursor& cursor) { return static_cast<UiTheme>(cursor.read_enum(kUiThemeTexts)); }

std::expected<UiTheme, std::string> decode_ui_theme(const nlohmann::json& value) {
  return decode_unit_enum<UiTheme>(value, kUiThemeTexts);
}

}  // namespace brevo::settings
