/*
 * Exercises the task record as a plain value, without a store, queue or worker. A record is
 * created from an input, then passed by reference through the functions that start, update, fail
 * and reset it, each of which either changes it or returns an error text. Snapshots of the record
 * and the events built from them are turned into JSON, whose keys, order and nulls are pinned. The
 * error types are checked for the code and message they show and for the detail they hold back.
 */
#include <gtest/gtest.h>

#include "task/task_error.h"
#include "task/task_events.h"
#include "task/task_records.h"
#include "task/transcription_error.h"

namespace brevo::task {
namespace {

// Name and kind stay unset unless given, which makes creation derive them.
NewTaskInput input_of(std::string path, std::optional<std::string> name = {}, std::optional<FileKind> kind = {}) {
  NewTaskInput input;
  input.file_path = std::move(path);
  input.file_name = std::move(name);
  input.file_kind = kind;
  return input;
}

TEST(TaskRecords, CreationTrimsThePathAndDerivesNameAndKind) {
  struct Case {
    NewTaskInput input;
    std::string file_path, file_name;
    FileKind kind;
  };
  // The kind comes from the final name, not the path: "/m/a.mp4" named " Named " is Audio because
  // that name has no extension, while a blank name falls back to "a.mp4" and gives Video. A name
  // without a known video extension counts as Audio. A given name keeps its outer spaces; only the
  // path is trimmed.
  const Case cases[] = {
      {input_of("  /m/talk.mp3 \n"), "/m/talk.mp3", "talk.mp3", FileKind::Audio},
      {input_of("/m/CLIP.MP4"), "/m/CLIP.MP4", "CLIP.MP4", FileKind::Video},
      {input_of("/m/show.M2TS"), "/m/show.M2TS", "show.M2TS", FileKind::Video},
      {input_of("/m/a.m4a"), "/m/a.m4a", "a.m4a", FileKind::Audio},
      {input_of("/m/noext"), "/m/noext", "noext", FileKind::Audio},
      {input_of("/m/.mp4"), "/m/.mp4", ".mp4", FileKind::Audio},  // a leading dot is no extension
      {input_of("/m/dir/"), "/m/dir/", "dir", FileKind::Audio},
      {input_of("/m/.."), "/m/..", "/m/..", FileKind::Audio},  // no last component: the whole path
      {input_of("/m/a.mp4", " Named "), "/m/a.mp4", " Named ", FileKind::Audio},
      {input_of("/m/a.mp4", "   "), "/m/a.mp4", "a.mp4", FileKind::Video},                // blank name falls back
      {input_of("/m/a.mp3", {}, FileKind::Video), "/m/a.mp3", "a.mp3", FileKind::Video},  // given kind wins
  };
  for (const auto& c : cases) {
    auto record = create_task_record(c.input, TaskSource::Mcp);
    ASSERT_TRUE(record) << c.input.file_path;
    EXPECT_EQ(record->file_path, c.file_path);
    EXPECT_EQ(record->file_name, c.file_name) << c.input.file_path;
    EXPECT_EQ(record->file_kind, c.kind) << c.input.file_path;
    EXPECT_EQ(record->status, TaskStatus::Queued);
    EXPECT_EQ(record->message, "等待开始");
    EXPECT_EQ(record->source, TaskSource::Mcp);
    // The id is a UUID in text form: 36 characters, with the version digit at index 14, after 8 +
    // 1 + 4 + 1 others.
    EXPECT_EQ(record->id.size(), 36u);
    EXPECT_EQ(record->id[14], '7');
  }
  // Trimming comes before the check, so a path of blanks counts as missing.
  EXPECT_EQ(create_task_record(input_of(" \t "), TaskSource::Gui).error(), "file_path is required");
}

TEST(TaskRecords, TransitionsCheckTheStatusAndProgressNeverGoesBackOrReaches100) {
  auto record = *create_task_record(input_of("/m/a.wav"), TaskSource::Gui);
  // The error texts below carry the id, which stays the same through every transition.
  const std::string id = record.id;
  EXPECT_EQ(update_progress(record, 5, TaskStage::Decoding, "x").error(),
            "task " + id + " cannot update progress from Queued");
  ASSERT_TRUE(mark_started(record));
  EXPECT_EQ(record.progress, 1);
  EXPECT_EQ(record.stage, TaskStage::Preparing);
  EXPECT_EQ(mark_started(record).error(), "task " + id + " cannot start from Processing");
  EXPECT_EQ(reset_for_retry(record).error(), "task " + id + " cannot retry from Processing");

  // A report of 100 is stored as 99, so a running task cannot look finished. The later 40 is below
  // that and leaves the number alone.
  ASSERT_TRUE(update_progress(record, 100, TaskStage::Transcribing, "识别中"));
  EXPECT_EQ(record.progress, 99);
  ASSERT_TRUE(update_progress(record, 40, TaskStage::Finalizing, "整理转录结果"));
  EXPECT_EQ(record.progress, 99);  // stays, while stage and message follow the report
  EXPECT_EQ(record.stage, TaskStage::Finalizing);
  EXPECT_EQ(record.message, "整理转录结果");

  auto started_at = record.started_at_ms;
  mark_failed(record, TaskError{"409005", "m"});
  // Failing keeps the progress reached but clears the stage; the retry below is what sets progress
  // back to 0.
  EXPECT_EQ(record.progress, 99);
  EXPECT_FALSE(record.stage);
  EXPECT_EQ(update_progress(record, 5, TaskStage::Decoding, "x").error(),
            "task " + id + " cannot update progress from Failed");
  ASSERT_TRUE(reset_for_retry(record));
  EXPECT_EQ(record.status, TaskStatus::Queued);
  EXPECT_EQ(record.progress, 0);
  EXPECT_EQ(record.message, "等待重试");
  EXPECT_FALSE(record.error);
  EXPECT_FALSE(record.failed_at_ms);
  // A retry clears the error and the failure time but not the first start time, so a Queued record
  // may carry one.
  EXPECT_EQ(record.started_at_ms, started_at);
  EXPECT_EQ(reset_for_retry(record).error(), "task " + id + " cannot retry from Queued");
}

TEST(TaskRecords, JsonHasEveryKeyInOrderWithNullsAndNoLanguage) {
  auto record = *create_task_record(input_of("/m/a.wav"), TaskSource::Gui);
  // Set on purpose, so that its absence from the keys below cannot be put down to an empty value.
  record.language = TranscribeLanguage::Zh;
  auto json = to_json(task_snapshot(record));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // This order is not alphabetical, so the JSON object has to keep insertion order. Unset fields
  // still appear, as null, and are never left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "file_path", "file_name", "file_kind", "file_size",
                                            "speaker_diarization_enabled", "source", "status", "progress", "stage",
                                            "message", "error", "created_at_ms", "started_at_ms", "failed_at_ms"}));
  EXPECT_TRUE(json["file_size"].is_null());
  EXPECT_TRUE(json["stage"].is_null());
  EXPECT_TRUE(json["error"].is_null());
  EXPECT_EQ(json["source"], "gui");
  EXPECT_EQ(json["status"], "queued");

  mark_started(record);
  mark_failed(record, TaskError{"409001", "文件不存在或已被移动"});
  auto failed = to_json(TaskEvent::with_task(TaskEventType::Failed, task_snapshot(record)));
  EXPECT_EQ(failed.begin().key(), "type");
  EXPECT_EQ(failed["type"], "failed");
  EXPECT_EQ(failed["task"]["error"].dump(), R"({"code":"409001","message":"文件不存在或已被移动"})");
  EXPECT_EQ(to_json(TaskEvent::with_id(TaskEventType::Discarded, "abc")).dump(),
            R"({"type":"discarded","task_id":"abc"})");
}

TEST(TaskErrors, EveryVariantHasItsCodeAndMessageAndDetailsStayOut) {
  // Adding or removing a variant has to change this count too.
  EXPECT_EQ(TaskServiceError::cases().size(), 8u);
  auto invalid = task_invalid_state("task x cannot retry from Queued");
  EXPECT_EQ(invalid.code(), "408004");
  EXPECT_EQ(invalid.message(), "当前任务状态不允许执行该操作");
  EXPECT_EQ(TaskServiceError(TaskServiceError::Kind::QueueFull).message(), "排队任务不能超过 512 个");

  // The decoder's own output is reachable through debug() only; message() shows a fixed text
  // without it.
  TranscriptionError decode(TranscriptionError::Kind::DecodeFailed, "status=1 stderr=moov atom not found");
  EXPECT_EQ(decode.code(), "409005");
  EXPECT_EQ(decode.message(), "音频解码失败，文件可能已损坏或格式不受支持");
  EXPECT_EQ(decode.debug(), R"(DecodeFailed { detail: "status=1 stderr=moov atom not found" })");
  // Two kinds may share one message, so a message does not identify the kind.
  EXPECT_EQ(TranscriptionError(TranscriptionError::Kind::InferenceFailed).message(),
            TranscriptionError(TranscriptionError::Kind::RecognitionFailed).message());
  // A model error wrapped in a transcription error keeps its own code instead of getting one from
  // the 409 group used above.
  TranscriptionError model_failure(model::ModelError(model::ModelError::Kind::DefaultNotReady));
  EXPECT_EQ(model_failure.code(), model::ModelError(model::ModelError::Kind::DefaultNotReady).code());
  EXPECT_TRUE(model_failure.code().starts_with("411"));
}

}  // namespace
}  // namespace brevo::task
