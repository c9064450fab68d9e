/*
 * Maps the record enums to and from their stored texts and builds new segments.
 */
#include "history/records.h"

#include "base/id/uuid.h"

namespace brevo::history {

std::string_view file_kind_text(FileKind kind) { return kind == FileKind::Video ? "video" : "audio"; }

FileKind file_kind_from_text(std::string_view text) { return text == "video" ? FileKind::Video : FileKind::Audio; }

std::string_view usage_source_text(UsageSource source) {
  return source == UsageSource::Recording ? "recording" : "file";
}

TranscriptSegment transcript_segment_new(std::uint64_t start_ms, std::uint64_t end_ms,
                                         std::optional<std::uint8_t> speaker, std::string text) {
  // The initialiser follows the member order of TranscriptSegment; the nullopt is speaker_name, so
  // reordering the struct's fields means changing this line too.
  return TranscriptSegment{id::uuid_v7(), start_ms, end_ms, speaker, std::nullopt, std::move(text)};
}

}  // namespace brevo::history
