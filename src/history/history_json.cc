#include "history/history_json.h"

#include <fmt/format.h>

#include "base/json/json_messages.h"
#include "base/text/utf8.h"

namespace brevo::history {

namespace {

using ordered_json = nlohmann::ordered_json;

// Stored texts reach JSON as valid UTF-8 even if the file was changed from outside.
ordered_json text(const std::string& value) {
  if (brevo::text::is_valid_utf8(value)) return value;
  return brevo::text::to_valid_utf8(value, brevo::text::Repair::EachByte);
}

template <class T>
ordered_json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, std::string>) {
    return text(*value);
  } else {
    return *value;
  }
}

std::expected<std::string, std::string> string_member(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_text(value.type_name(), "a string"));
  return value.get<std::string>();
}

}  // namespace

ordered_json to_json(FileKind kind) { return std::string(file_kind_text(kind)); }

ordered_json to_json(const TranscriptSegment& segment) {
  ordered_json out = ordered_json::object();
  out["id"] = text(segment.id);
  out["start_ms"] = segment.start_ms;
  out["end_ms"] = segment.end_ms;
  out["speaker"] = segment.speaker ? ordered_json(static_cast<unsigned>(*segment.speaker)) : ordered_json(nullptr);
  out["speaker_name"] = optional_value(segment.speaker_name);
  out["text"] = text(segment.text);
  return out;
}

ordered_json to_json(const HistoryRecord& record) {
  ordered_json out = ordered_json::object();
  out["task_id"] = text(record.task_id);
  out["file_path"] = text(record.file_path);
  out["file_name"] = text(record.file_name);
  out["file_kind"] = to_json(record.file_kind);
  out["file_size"] = optional_value(record.file_size);
  ordered_json segments = ordered_json::array();
  for (const auto& segment : record.segments) segments.push_back(to_json(segment));
  out["segments"] = std::move(segments);
  out["created_at_ms"] = record.created_at_ms;
  out["completed_at_ms"] = record.completed_at_ms;
  return out;
}

ordered_json to_json(const HistoryListItem& item) {
  ordered_json out = ordered_json::object();
  out["task_id"] = text(item.task_id);
  out["file_path"] = text(item.file_path);
  out["file_name"] = text(item.file_name);
  out["file_kind"] = to_json(item.file_kind);
  out["file_size"] = optional_value(item.file_size);
  out["created_at_ms"] = item.created_at_ms;
  out["completed_at_ms"] = item.completed_at_ms;
  out["preview"] = text(item.preview);
  return out;
}

ordered_json to_json(const std::vector<HistoryListItem>& items) {
  ordered_json out = ordered_json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

ordered_json to_json(const UsageStats& stats) {
  ordered_json out = ordered_json::object();
  out["file_count"] = stats.file_count;
  out["file_duration_ms"] = stats.file_duration_ms;
  out["recording_count"] = stats.recording_count;
  out["recording_duration_ms"] = stats.recording_duration_ms;
  return out;
}

ordered_json to_json(const std::vector<std::string>& texts) {
  ordered_json out = ordered_json::array();
  for (const auto& value : texts) out.push_back(text(value));
  return out;
}

std::expected<SegmentTextEdit, std::string> segment_text_edit_from_json(const nlohmann::json& value) {
  if (value.is_object()) {
    SegmentTextEdit edit;
    for (std::string_view key : {"id", "text"}) {
      auto member = value.find(key);
      if (member == value.end()) return std::unexpected(fmt::format("missing field `{}`", key));
      auto read = string_member(*member);
      if (!read) return std::unexpected(read.error());
      (key == "id" ? edit.id : edit.text) = std::move(*read);
    }
    return edit;
  }
  if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct SegmentTextEdit with 2 elements", value.size()));
    }
    auto id = string_member(value[0]);
    if (!id) return std::unexpected(id.error());
    auto new_text = string_member(value[1]);
    if (!new_text) return std::unexpected(new_text.error());
    return SegmentTextEdit{std::move(*id), std::move(*new_text)};
  }
  return std::unexpected(invalid_type_text(value.type_name(), "struct SegmentTextEdit"));
}

}  // namespace brevo::history

namespace brevo {

std::expected<std::vector<history::SegmentTextEdit>, std::string>
ArgReader<std::vector<history::SegmentTextEdit>>::read(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type_text(value.type_name(), "a sequence"));
  std::vector<history::SegmentTextEdit> edits;
  edits.reserve(value.size());
  for (const auto& item : value) {
    auto edit = history::segment_text_edit_from_json(item);
    if (!edit) return std::unexpected(edit.error());
    edits.push_back(std::move(*edit));
  }
  return edits;
}

}  // namespace brevo
