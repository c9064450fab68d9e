/*
 * Declares the operations on stored transcripts: listing, searching, reading, usage figures,
 * renaming, editing, deleting and playback. Each works on a repository the caller passes in and
 * reports failure through std::expected; the two that touch source files also need the app handle.
 */
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/core/app_handle.h"
#include "base/error/app_error.h"
#include "history/history_error.h"
#include "history/history_repository.h"

namespace brevo::history {

// The bodies of the history commands, on native types; the command table adds argument
// reading and JSON.

std::expected<std::vector<HistoryListItem>, HistoryError> list_history(HistoryRepository& repository);
// The query is handed to the repository as given.
std::expected<std::vector<std::string>, HistoryError> search_history(HistoryRepository& repository,
                                                                     const std::string& query);
// An unknown task id is an error, ResultNotFound, not an empty record.
std::expected<HistoryRecord, HistoryError> get_transcription_result(HistoryRepository& repository,
                                                                    const std::string& task_id);
std::expected<UsageStats, HistoryError> get_usage_stats(HistoryRepository& repository);

// Fails without a write when the name does not pass validation.
std::expected<void, HistoryError> rename_history_record(HistoryRepository& repository, const std::string& task_id,
                                                        std::string file_name);
// Answers the repository's list for the change; a name that fails validation changes nothing.
std::expected<std::vector<std::string>, HistoryError> rename_transcription_speaker(
    HistoryRepository& repository, const std::string& task_id, const std::vector<std::string>& segment_ids,
    std::string name, bool apply_to_all);
// Succeeds or fails as a whole call, with no result per edit.
std::expected<void, HistoryError> update_transcription_segment_texts(HistoryRepository& repository,
                                                                     const std::string& task_id,
                                                                     const std::vector<SegmentTextEdit>& edits);
// Removes the record first, then its source file when a path is stored.
std::expected<void, HistoryError> delete_history_record(AppHandle& app, HistoryRepository& repository,
                                                        const std::string& task_id);
// Grants the transcript's source file to the page's media route and answers its path.
std::expected<std::string, AppError> allow_source_playback(AppHandle& app, HistoryRepository& repository,
                                                           const std::string& task_id);

}  // namespace brevo::history
