#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_error.h"
#include "history/records.h"

namespace brevo::history {

// The store of saved transcripts and usage counters. Every call blocks the calling thread
// (callers run on the runtime's pools) and is safe to make from many threads at once.
class HistoryRepository {
 public:
  virtual ~HistoryRepository() = default;

  // Stores the transcript and all its segments in one transaction; an id already stored fails.
  virtual std::expected<void, HistoryError> save_transcription(HistoryRecord record) = 0;
  // The transcript with its segments in order, or nullopt when the id is not stored.
  virtual std::expected<std::optional<HistoryRecord>, HistoryError> load_transcription(std::string_view task_id) = 0;
  // Hands each segment of the transcript to `visit` in order, one at a time, without holding the
  // whole transcript; false when the id is not stored. A reader that only needs a figure of a
  // long transcript (its length) uses this.
  using SegmentVisitor = std::function<void(const TranscriptSegment&)>;
  virtual std::expected<bool, HistoryError> for_each_segment(std::string_view task_id, const SegmentVisitor& visit) {
    auto loaded = load_transcription(task_id);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return false;
    for (const auto& segment : (*loaded)->segments) visit(segment);
    return true;
  }
  virtual std::expected<std::optional<std::string>, HistoryError> source_path_of(std::string_view task_id) = 0;
  // Every transcript, newest completed first, each with its preview.
  virtual std::expected<std::vector<HistoryListItem>, HistoryError> list_transcriptions() = 0;
  // Ids of transcripts whose name or any segment contains the query (ASCII case-insensitive).
  virtual std::expected<std::vector<std::string>, HistoryError> search_transcriptions(std::string_view query) = 0;
  virtual std::expected<void, HistoryError> rename_transcription(std::string_view task_id,
                                                                 std::string_view file_name) = 0;
  // Names the one speaker of the given segments (or, with apply_to_all, every segment of that
  // speaker bearing the same current name); answers the ids changed.
  virtual std::expected<std::vector<std::string>, HistoryError> rename_speaker(
      std::string_view task_id, const std::vector<std::string>& segment_ids, std::string_view name,
      bool apply_to_all) = 0;
  // All edits or none.
  virtual std::expected<void, HistoryError> update_segment_texts(std::string_view task_id,
                                                                 const std::vector<SegmentTextEdit>& edits) = 0;
  virtual std::expected<void, HistoryError> delete_transcription(std::string_view task_id) = 0;
  // Never fails towards the caller: a failure is logged.
  virtual void add_usage(UsageSource source, std::uint64_t duration_ms) = 0;
  virtual std::expected<UsageStats, HistoryError> load_usage_stats() = 0;
};

}  // namespace brevo::history
