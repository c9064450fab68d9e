/*
 * Carries out requests on the transcript history by checking their input, calling
 * HistoryRepository and passing its errors on. New names are validated before the repository is
 * touched, and the cleaned name is the one stored. Deleting and playback also reach the
 * transcript's source file: both first ask the repository for its path, then act on the file
 * through the app handle.
 */
#include "history/history_commands.h"

#include <system_error>

#include "base/log/log.h"
#include "base/text/utf8.h"
#include "history/log_channels.h"
#include "history/name_rules.h"
#include "history/source_files.h"

namespace brevo::history {

namespace {}  // namespace

std::expected<std::vector<HistoryListItem>, HistoryError> list_history(HistoryRepository& repository) {
  auto items = repository.list_transcriptions();
  // Only a successful read is logged; an error goes back to the caller unchanged.
  if (items) log::info(logs::kCommands, "[history][command] list_history returned {}", items->size());
  return items;
}

std::expected<std::vector<std::string>, HistoryError> search_history(HistoryRepository& repository,
                                                                     const std::string& query) {
  return repository.search_transcriptions(query);
}

// The repository answers in two layers: an error when the load failed, an empty optional when it
// worked but found no record. The second becomes ResultNotFound, so callers get either a record or
// an error.
std::expected<HistoryRecord, HistoryError> get_transcription_result(HistoryRepository& repository,
                                                                    const std::string& task_id) {
  log::info(logs::kCommands, "[history][command] get_transcription_result {}", task_id);
  auto record = repository.load_transcription(task_id);
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(HistoryError::result_not_found(task_id));
  // The first * opens the expected, the second the optional; the record is then moved out, not
  // copied.
  return std::move(**record);
}

std::expected<UsageStats, HistoryError> get_usage_stats(HistoryRepository& repository) {
  return repository.load_usage_stats();
}

std::expected<void, HistoryError> rename_history_record(HistoryRepository& repository, const std::string& task_id,
                                                        std::string file_name) {
  // A rejected name returns here, before the log line and before any write.
  auto name = validate_file_name(std::move(file_name));
  if (!name) return std::unexpected(name.error());
  log::info(logs::kCommands, "[history][command] rename_history_record {} {}", task_id, *name);
  return repository.rename_transcription(task_id, *name);
}

std::expected<std::vector<std::string>, HistoryError> rename_transcription_speaker(
    HistoryRepository& repository, const std::string& task_id, const std::vector<std::string>& segment_ids,
    std::string name, bool apply_to_all) {
  auto cleaned = validate_speaker_name(std::move(name));
  if (!cleaned) return std::unexpected(cleaned.error());
  // The names are passed on with both segment_ids and apply_to_all; how they combine is settled in
  // the repository.
  auto changed = repository.rename_speaker(task_id, segment_ids, *cleaned, apply_to_all);
  if (changed) {
    // The count comes from the list the repository answered, not from segment_ids.
    log::info(logs::kCommands, "[history][command] speaker_renamed task_id={} segments={} apply_to_all={}", task_id,
              changed->size(), apply_to_all);
  }
  return changed;
}

std::expected<void, HistoryError> update_transcription_segment_texts(HistoryRepository& repository,
                                                                     const std::string& task_id,
                                                                     const std::vector<SegmentTextEdit>& edits) {
  auto updated = repository.update_segment_texts(task_id, edits);
  if (updated) {
    // Here the count is the number of edits asked for, as the repository answers only success or
    // failure.
    log::info(logs::kCommands, "[history][command] segment_texts_updated task_id={} segments={}", task_id,
              edits.size());
  }
  return updated;
}

std::expected<void, HistoryError> delete_history_record(AppHandle& app, HistoryRepository& repository,
                                                        const std::string& task_id) {
  log::info(logs::kCommands, "[history][command] delete_history_record {}", task_id);
  // The path must be read before the delete, since it is looked up by the record's task id. If
  // this lookup fails, nothing is deleted.
  auto source = repository.source_path_of(task_id);
  if (!source) return std::unexpected(source.error());
  if (auto deleted = repository.delete_transcription(task_id); !deleted) return deleted;
  // Only once the record is gone: a failed delete leaves the source file in place.
  if (*source) delete_record_source(app, **source);
  // Success means the record was deleted; no outcome of the file removal is reported. With no
  // stored path, that removal is skipped.
  return {};
}

// Looks up the stored path, resolves it, checks the file and only then grants access, so a failure
// at any step grants nothing. History errors are wrapped in AppError on the way out.
std::expected<std::string, AppError> allow_source_playback(AppHandle& app, HistoryRepository& repository,
                                                           const std::string& task_id) {
  auto source = repository.source_path_of(task_id);
  if (!source) return std::unexpected(AppError(source.error()));
  if (!*source) return std::unexpected(AppError(HistoryError::result_not_found(task_id)));
  auto resolved = resolve_source_path(app, **source);
  if (!resolved) return std::unexpected(AppError(resolved.error()));

  std::error_code ec;
  // The error_code overload does not throw: a missing file, a directory and a failed status query
  // all give false and end as SourceFileMissing.
  if (!std::filesystem::is_regular_file(*resolved, ec)) {
    log::warn(logs::kSourceAudio, "[task][source] source_missing task_id={}", task_id);
    // The path is written at Debug only; the warning above carries just the task id.
    log::write(log::Level::Debug, logs::kSourceAudio, "[task][source] source_missing file_path=" + **source);
    return std::unexpected(AppError(HistoryError(HistoryError::Kind::SourceFileMissing)));
  }
  // One literal file, for the rest of the process.
  app.allow_asset_file(*resolved);
  // The answer is made valid UTF-8, while the grant above uses the path as resolved.
  return text::to_valid_utf8(resolved->string(), text::Repair::EachByte);
}

}  // namespace brevo::history
