/*
 * Turns history records, lists and usage figures into JSON, and reads segment text edits back from
 * it. Strings from the store pass through text(), which repairs invalid UTF-8. Records have a
 * copying and a moving path that share one template, so both give the same members in the same
 * order. In the other direction, ArgReader walks an array and hands each element to
 * segment_text_edit_from_json(), whose failures are plain message strings.
 */
#include "history/history_json.h"

#include <fmt/format.h>

#include "base/json/json_messages.h"
#include "base/text/utf8.h"

namespace brevo::history {

namespace {

using ordered_json = nlohmann::ordered_json;

// Stored texts reach JSON as valid UTF-8 even if the file was changed from outside.
ordered_json text(const std::string& value) {
  // By default nlohmann's dump() throws on invalid UTF-8, so one bad byte would otherwise cost the
  // whole answer.
  if (brevo::text::is_valid_utf8(value)) return value;
  return brevo::text::to_valid_utf8(value, brevo::text::Repair::EachByte);
}

// The same for a text the record gives up: a valid one is moved, not copied.
ordered_json text(std::string&& value) {
  if (brevo::text::is_valid_utf8(value)) return std::move(value);
  return brevo::text::to_valid_utf8(value, brevo::text::Repair::EachByte);
}

// An empty optional becomes null, so the key stays in the object. Strings take the branch through
// text() to be repaired; other types convert directly.
template <class T>
ordered_json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, std::string>) {
    return text(*value);
  } else {
    return *value;
  }
}

// A segment's object, built whole: its members are known, in order and without repeats, so they
// are appended to room made for them rather than looked up one by one. A transcript has
// thousands of segments, and this is most of the work of answering for one.
template <class Segment>
ordered_json segment_json(Segment&& segment) {
  ordered_json out = ordered_json::object();
  auto& members = out.get_ref<ordered_json::object_t&>();
  // Room for the six members below. emplace_back() does not look for an existing key, so a name
  // appended twice would appear twice.
  members.reserve(6);
  // The forward moves only this one member, and only when the segment is an rvalue; the other
  // members stay readable below. Each string must therefore be taken once.
  members.emplace_back("id", text(std::forward<Segment>(segment).id));
  members.emplace_back("start_ms", segment.start_ms);
  members.emplace_back("end_ms", segment.end_ms);
  // The test is for presence, not value: speaker 0 is written as 0, and only a missing speaker as
  // null.
  members.emplace_back("speaker",
                       segment.speaker ? ordered_json(static_cast<unsigned>(*segment.speaker)) : ordered_json(nullptr));
  if (segment.speaker_name) {
    members.emplace_back("speaker_name", text(*std::forward<Segment>(segment).speaker_name));
  } else {
    members.emplace_back("speaker_name", nullptr);
  }
  members.emplace_back("text", text(std::forward<Segment>(segment).text));
  return out;
}

// Record is deduced as a const reference for a caller that keeps its record, and as a plain type
// for one that gives it up; the forwards then copy or move the strings. ordered_json keeps
// insertion order, so the order of these lines is the order of the output.
template <class Record>
ordered_json record_json(Record&& record) {
  ordered_json out = ordered_json::object();
  out["task_id"] = text(std::forward<Record>(record).task_id);
  out["file_path"] = text(std::forward<Record>(record).file_path);
  out["file_name"] = text(std::forward<Record>(record).file_name);
  out["file_kind"] = to_json(record.file_kind);
  out["file_size"] = optional_value(record.file_size);
  ordered_json segments = ordered_json::array();
  auto& items = segments.get_ref<ordered_json::array_t&>();
  items.reserve(record.segments.size());
  for (auto& segment : record.segments) {
    // The loop variable is an lvalue even when the record is being given up, so the move has to be
    // chosen explicitly. Without it the segment texts would be copied.
    if constexpr (std::is_rvalue_reference_v<Record&&>) {
      items.push_back(segment_json(std::move(segment)));
    } else {
      items.push_back(segment_json(segment));
    }
  }
  out["segments"] = std::move(segments);
  out["created_at_ms"] = record.created_at_ms;
  out["completed_at_ms"] = record.completed_at_ms;
  return out;
}

// Accepts JSON strings only: a number or null is an error, not converted.
std::expected<std::string, std::string> string_member(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_text(value.type_name(), "a string"));
  return value.get<std::string>();
}

}  // namespace

ordered_json to_json(FileKind kind) { return std::string(file_kind_text(kind)); }

ordered_json to_json(const TranscriptSegment& segment) { return segment_json(segment); }

ordered_json to_json(const HistoryRecord& record) { return record_json(record); }

// Empties the record's texts as it goes, so the caller must not read them afterwards.
ordered_json to_json(HistoryRecord&& record) { return record_json(std::move(record)); }

// The record's header fields plus a preview, in place of the segments.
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
  // Starting from array() makes an empty list come out as [], not null.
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

// Accepts two shapes: {"id": "a", "text": "b"} and ["a", "b"] give the same edit. Other keys in
// the object are ignored, while an array must have exactly two elements.
std::expected<SegmentTextEdit, std::string> segment_text_edit_from_json(const nlohmann::json& value) {
  if (value.is_object()) {
    SegmentTextEdit edit;
    // The order decides which error is reported: an object lacking both keys fails with missing
    // field `id`. A key present with null is found, and fails as a wrong type instead.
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
    // Checked before indexing, so value[0] and value[1] exist below; ["a"] fails with invalid
    // length 1.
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

// All or nothing: the first bad element ends the read with its message, and the edits read so far
// are dropped. An empty array gives an empty list; order and repeated ids are kept.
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
