/*
 * Parses the events a page may report and writes them back as a name and properties. Parsing
 * matches strings against fixed tables and keeps the matching index as an enum value; writing uses
 * that value to index the same table, so the text sent on comes from the table and not from the
 * input.
 */
#include "analytics/frontend_events.h"

#include <array>
#include <string_view>

namespace brevo::analytics {

namespace {

// The order must match PermissionRefused, since positions are cast to it and back.
constexpr std::array<std::string_view, 2> kPermissions = {"permission_microphone", "permission_screen"};
// The order must match ExportFormat for the same reason.
constexpr std::array<std::string_view, 3> kFormats = {"srt", "txt", "docx"};

// A value of `names`: its string, or an object whose only key is it with a null value.
template <std::size_t N>
std::optional<std::size_t> read_enum(const nlohmann::json& value, const std::array<std::string_view, N>& names) {
  // Both "txt" and {"txt": null} give index 1 in kFormats; {"txt": 1}, an object with two keys or
  // an unknown name gives nothing.
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    text = value.begin().key();
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::size_t> read_member(const nlohmann::json& props, const char* key,
                                       const std::array<std::string_view, N>& names) {
  auto member = props.find(key);
  if (member == props.end()) return std::nullopt;
  return read_enum(*member, names);
}

}  // namespace

std::optional<FrontendEvent> parse_frontend_event(const std::string& name, const nlohmann::json& props) {
  // Checked before the name, so even result_copy, which reads no property, is dropped when props
  // is null or an array.
  if (!props.is_object()) return std::nullopt;
  if (name == "result_copy") return ResultCopyEvent{};
  if (name == "recording_fail") {
    auto value = read_member(props, "error_code", kPermissions);
    if (!value) return std::nullopt;
    return RecordingFailEvent{static_cast<PermissionRefused>(*value)};
  }
  if (name == "result_export") {
    auto value = read_member(props, "format", kFormats);
    if (!value) return std::nullopt;
    return ResultExportEvent{static_cast<ExportFormat>(*value)};
  }
  return std::nullopt;
}

std::pair<std::string, nlohmann::ordered_json> frontend_event_parts(const FrontendEvent& event) {
  nlohmann::ordered_json props = nlohmann::ordered_json::object();
  if (const auto* fail = std::get_if<RecordingFailEvent>(&event)) {
    props["error_code"] = kPermissions[static_cast<std::size_t>(fail->error_code)];
    return {"recording_fail", props};
  }
  if (const auto* exported = std::get_if<ResultExportEvent>(&event)) {
    props["format"] = kFormats[static_cast<std::size_t>(exported->format)];
    return {"result_export", props};
  }
  // The one alternative left is a copy; a new type in the variant needs its own branch above or it
  // would be reported as this.
  return {"result_copy", props};
}

}  // namespace brevo::analytics
