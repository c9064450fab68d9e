#include "settings/value_args.h"

#include <fmt/format.h>

#include "settings/json_cursor.h"

namespace brevo::settings {

namespace {

template <class E, std::size_t N>
std::expected<E, std::string> decode_unit_enum(const nlohmann::json& value, const std::array<std::string_view, N>& names) {
  const nlohmann::json* text = &value;
  // The one-member map form {"dark": null} names the same variant as the text "dark".
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == value.begin().key()) return static_cast<E>(i);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", value.begin().key(),
                                       expected_names(std::span<const std::string_view>(names))));
  }
  if (!text->is_string()) {
    return std::unexpected(fmt::format("invalid type: {}, expected string or map", describe_json_value(value)));
  }
  const auto& got = text->get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == got) return static_cast<E>(i);
  }
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected {}", got, expected_names(std::span<const std::string_view>(names))));
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", float_display(value.get<double>()));
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::expected<UiTheme, std::string> decode_ui_theme(const nlohmann::json& value) {
  return decode_unit_enum<UiTheme>(value, kUiThemeTexts);
}

std::expected<TranscribeLanguage, std::string> decode_transcribe_language(const nlohmann::json& value) {
  return decode_unit_enum<TranscribeLanguage>(value, kTranscribeLanguageCodes);
}

std::expected<RecordingSource, std::string> decode_recording_source(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected internally tagged enum RecordingSource", describe_json_value(value)));
  }
  auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string()) {
    return std::unexpected(fmt::format("invalid type: {}, expected variant identifier", describe_json_value(*kind)));
  }
  const auto& text = kind->get_ref<const std::string&>();
  RecordingSource source;
  std::size_t index = kRecordingSourceKinds.size();
  for (std::size_t i = 0; i < kRecordingSourceKinds.size(); ++i) {
    if (kRecordingSourceKinds[i] == text) index = i;
  }
  if (index == kRecordingSourceKinds.size()) {
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text,
                                       expected_names(std::span<const std::string_view>(kRecordingSourceKinds))));
  }
  source.kind = static_cast<RecordingSource::Kind>(index);
  if (source.kind == RecordingSource::Kind::Microphone) {
    auto device = value.find("device");
    if (device != value.end() && !device->is_null()) {
      if (!device->is_string()) {
        return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(*device)));
      }
      source.device = device->get<std::string>();
    }
  }
  return source;
}

}  // namespace brevo::settings
