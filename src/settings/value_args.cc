/*
 * Turns already parsed JSON into settings enums and the recording source, or into an error text.
 * The two plain enums share one template that looks the name up in a table and uses its index as
 * the enum value. The recording source is an object whose "kind" is looked up the same way, with
 * further members read according to that kind.
 */
#include "settings/value_args.h"

#include <fmt/format.h>

#include "base/json/json_messages.h"

namespace brevo::settings {

namespace {

// The index of the matching name is cast straight to E, so each table must list its names in the
// order of the enumerator values, counted from zero. Names are compared exactly, case included. An
// object that is empty, has several members or holds a non-null value is refused as a wrong type,
// not as an unknown variant.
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
    return std::unexpected(invalid_type_text(describe_json_value(value), "string or map"));
  }
  const auto& got = text->get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == got) return static_cast<E>(i);
  }
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected {}", got, expected_names(std::span<const std::string_view>(names))));
}

}  // namespace

std::expected<UiTheme, std::string> decode_ui_theme(const nlohmann::json& value) {
  return decode_unit_enum<UiTheme>(value, kUiThemeTexts);
}

std::expected<TranscribeLanguage, std::string> decode_transcribe_language(const nlohmann::json& value) {
  return decode_unit_enum<TranscribeLanguage>(value, kTranscribeLanguageCodes);
}

std::expected<RecordingSource, std::string> decode_recording_source(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(invalid_type_text(describe_json_value(value), "internally tagged enum RecordingSource"));
  }
  auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string()) {
    return std::unexpected(invalid_type_text(describe_json_value(*kind), "variant identifier"));
  }
  const auto& text = kind->get_ref<const std::string&>();
  RecordingSource source;
  // The table size is no valid index, so it stands for "not found" until a name matches.
  std::size_t index = kRecordingSourceKinds.size();
  for (std::size_t i = 0; i < kRecordingSourceKinds.size(); ++i) {
    if (kRecordingSourceKinds[i] == text) index = i;
  }
  if (index == kRecordingSourceKinds.size()) {
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text,
                                       expected_names(std::span<const std::string_view>(kRecordingSourceKinds))));
  }
  source.kind = static_cast<RecordingSource::Kind>(index);
  // A "device" is read for a microphone only; with other kinds it is ignored, whatever its type.
  // Absent and null both leave source.device as it was constructed.
  if (source.kind == RecordingSource::Kind::Microphone) {
    auto device = value.find("device");
    if (device != value.end() && !device->is_null()) {
      if (!device->is_string()) {
        return std::unexpected(invalid_type_text(describe_json_value(*device), "a string"));
      }
      source.device = device->get<std::string>();
    }
  }
  return source;
}

}  // namespace brevo::settings
