#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/core/command_args.h"
#include "history/records.h"

namespace brevo::history {

// The records' JSON forms: compact objects, snake_case keys in field order, absent values as null.
nlohmann::ordered_json to_json(const TranscriptSegment& segment);
nlohmann::ordered_json to_json(const HistoryRecord& record);
// The same, taking the record's texts rather than copying them.
nlohmann::ordered_json to_json(HistoryRecord&& record);
nlohmann::ordered_json to_json(const HistoryListItem& item);
nlohmann::ordered_json to_json(const std::vector<HistoryListItem>& items);
nlohmann::ordered_json to_json(const UsageStats& stats);
nlohmann::ordered_json to_json(FileKind kind);
nlohmann::ordered_json to_json(const std::vector<std::string>& texts);

// One edit from {"id","text"} (other keys ignored) or from a two-element array [id, text].
std::expected<SegmentTextEdit, std::string> segment_text_edit_from_json(const nlohmann::json& value);

}  // namespace brevo::history

namespace brevo {

template <>
struct ArgReader<std::vector<history::SegmentTextEdit>> {
  static std::expected<std::vector<history::SegmentTextEdit>, std::string> read(const nlohmann::json& value);
};

}  // namespace brevo
