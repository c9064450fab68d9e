#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::history {

enum class FileKind { Audio, Video };
enum class UsageSource { File, Recording };

// "audio" / "video": the text in the database and in JSON.
std::string_view file_kind_text(FileKind kind);
// Exactly "video" is Video; any other stored text reads as Audio.
FileKind file_kind_from_text(std::string_view text);
// "file" / "recording": the key of the usage counters.
std::string_view usage_source_text(UsageSource source);

struct TranscriptSegment {
  std::string id;  // version-7 UUID, lowercase hyphenated
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<std::uint8_t> speaker;  // 1..15
  std::optional<std::string> speaker_name;
  std::string text;

  bool operator==(const TranscriptSegment&) const = default;
};

// A saved transcript; the position of a segment in `segments` is its order in the transcript.
struct HistoryRecord {
  std::string task_id;
  std::string file_path;
  std::string file_name;
  FileKind file_kind = FileKind::Audio;
  std::optional<std::uint64_t> file_size;
  std::vector<TranscriptSegment> segments;
  std::uint64_t created_at_ms = 0;
  std::uint64_t completed_at_ms = 0;

  bool operator==(const HistoryRecord&) const = default;
};

struct HistoryListItem {
  std::string task_id;
  std::string file_path;
  std::string file_name;
  FileKind file_kind = FileKind::Audio;
  std::optional<std::uint64_t> file_size;
  std::uint64_t created_at_ms = 0;
  std::uint64_t completed_at_ms = 0;
  std::string preview;  // first 10 segment texts joined by one space, cut to 120 characters

  bool operator==(const HistoryListItem&) const = default;
};

struct UsageStats {
  std::uint64_t file_count = 0;
  std::uint64_t file_duration_ms = 0;
  std::uint64_t recording_count = 0;
  std::uint64_t recording_duration_ms = 0;

  bool operator==(const UsageStats&) const = default;
};

struct SegmentTextEdit {
  std::string id;
  std::string text;

  bool operator==(const SegmentTextEdit&) const = default;
};

// A new segment with a fresh version-7 id and no speaker name.
TranscriptSegment transcript_segment_new(std::uint64_t start_ms, std::uint64_t end_ms,
                                         std::optional<std::uint8_t> speaker, std::string text);

}  // namespace brevo::history
