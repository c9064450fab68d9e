/*
 * Drives tasks from submission to removal through the store, the service and the commands. Most
 * tests build a harness without a worker, so a submitted task stays Queued until the test changes
 * it, and states that need a run are set directly in the store. Submission checks the limit,
 * stores each task, sends its event and queues it; retry and discard then act on the stored
 * status. Results are read back from the store, the recorded app events, the file system and the
 * recorded analytics.
 */
#include <gtest/gtest.h>

#include <thread>

#include "settings/general/general_settings_command.h"
#include "settings/settings_module.h"
#include "task/task_commands.h"
#include "tests/task/core/task_test_support.h"

namespace brevo::task {
namespace {

namespace fs = std::filesystem;
using testing::TaskHarness;

// Sets the status directly, past the transition functions, so a Processing or Failed record from
// here has no start time, failure time or error unless the test adds it. A created_at_ms of 0
// keeps the time given at creation.
TaskRecord record_with(TaskStatus status, std::uint64_t created_at_ms = 0) {
  NewTaskInput input;
  input.file_path = "/m/a.wav";
  auto record = *create_task_record(input, TaskSource::Gui);
  record.status = status;
  if (created_at_ms) record.created_at_ms = created_at_ms;
  return record;
}

// The files do not exist; submission accepts the paths without looking at the disk.
std::vector<NewTaskInput> inputs(std::size_t n) {
  std::vector<NewTaskInput> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].file_path = "/m/" + std::to_string(i) + ".wav";
  return out;
}

TEST(TaskStore, ListsByCreationTimeAndCountsOnlyActiveTasks) {
  TaskStore store;
  EXPECT_TRUE(store.list().empty());
  EXPECT_EQ(store.count_active(), 0u);
  // Inserted as 100, 50, 75 and listed as 50, 75, 100. Failed tasks are listed but are not active,
  // which leaves two.
  for (auto [status, at] :
       {std::pair{TaskStatus::Queued, 100}, {TaskStatus::Failed, 50}, {TaskStatus::Processing, 75}}) {
    store.insert(record_with(status, at));
  }
  auto listed = store.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].created_at_ms, 50u);
  EXPECT_EQ(listed[1].created_at_ms, 75u);
  EXPECT_EQ(listed[2].created_at_ms, 100u);
  EXPECT_EQ(store.count_active(), 2u);
  EXPECT_TRUE(store.remove(listed[0].id));
  EXPECT_FALSE(store.remove(listed[0].id));
}

// Files imported together share the millisecond; their ids (random within it) must not decide
// the order, or the running and the queued task trade places from one list to the next.
TEST(TaskStore, TiesInCreationTimeKeepTheSubmissionOrderAcrossReplacements) {
  TaskStore store;
  // Neither ascending nor descending, so sorting by id in either direction would give another
  // order than the one expected.
  for (const char* id : {"c", "a", "d", "b"}) {
    TaskRecord record = record_with(TaskStatus::Queued, 500);
    record.id = id;
    store.insert(std::move(record));
  }
  // Inserted last but created first: the creation time decides before the order of insertion does.
  TaskRecord earlier = record_with(TaskStatus::Queued, 400);
  earlier.id = "z";
  store.insert(std::move(earlier));
  auto order = [&] {
    std::vector<std::string> ids;
    for (const auto& task : store.list()) ids.push_back(task.id);
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"z", "c", "a", "d", "b"}));
  // A task that starts or is replaced whole keeps its place.
  EXPECT_TRUE(
      store.with_record("a", [](TaskRecord& record) { return mark_started(record).has_value(); }).value_or(false));
  // The copy is separate from the stored record, so the change takes effect only through insert,
  // which replaces the record with the same id instead of adding a second one.
  TaskRecord replaced = *store.copy("c");
  replaced.status = TaskStatus::Failed;
  store.insert(std::move(replaced));
  EXPECT_EQ(order(), (std::vector<std::string>{"z", "c", "a", "d", "b"}));
  store.remove("c");
  EXPECT_EQ(order(), (std::vector<std::string>{"z", "a", "d", "b"}));
}

TEST(TaskSubmission, ABatchIsListedInTheOrderItWasSubmitted) {
  TaskHarness h(testing::fixed_decoder({}), /*start_worker=*/false);
  // Forty quick submissions are likely to share milliseconds, so the list has to fall back on
  // submission order to match the returned ids.
  auto ids = h.service().submit_tasks(inputs(40), TaskSource::Gui);
  ASSERT_TRUE(ids);
  std::vector<std::string> listed;
  for (const auto& task : h.service().store().list()) listed.push_back(task.id);
  EXPECT_EQ(listed, *ids);
}

TEST(TaskSubmission, TheLimitCountsQueuedAndProcessingTasksAcrossConcurrentCallers) {
  TaskHarness h(testing::fixed_decoder({}), /*start_worker=*/false);
  // Half the 510 are Queued and half Processing. Inserting into the store goes past the service's
  // limit check, which the 40 failed records would otherwise exceed if they counted.
  for (int i = 0; i < 510; ++i)
    h.service().store().insert(record_with(i % 2 ? TaskStatus::Queued : TaskStatus::Processing));
  for (int i = 0; i < 40; ++i) h.service().store().insert(record_with(TaskStatus::Failed));

  // 510 + 3 is over 512, so the whole batch is refused and the count stays at 510; 510 + 2 just
  // fits. The limit is checked for the batch as a whole, not task by task.
  auto refused = h.service().submit_tasks(inputs(3), TaskSource::Gui);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "408006");
  EXPECT_EQ(h.service().store().count_active(), 510u);
  auto accepted = h.service().submit_tasks(inputs(2), TaskSource::Mcp);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->size(), 2u);
  EXPECT_EQ(h.service().store().count_active(), 512u);

  // Two batches of 300 against an empty store: exactly one gets in.
  TaskHarness fresh(testing::fixed_decoder({}), false);
  // Each batch fits alone, but 600 do not. If the check and the inserts were not one step under a
  // lock, both callers could see an empty store and both get in. The counters are atomic because
  // both threads may raise them.
  std::atomic<int> ok{0}, full{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&] {
      auto r = fresh.service().submit_tasks(inputs(300), TaskSource::Gui);
      (r ? ok : full)++;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(fresh.service().store().count_active(), 300u);
}

TEST(TaskSubmission, BatchesStopAtTheFirstBadInputAndAClosedQueueFailsTheTask) {
  TaskHarness h(testing::fixed_decoder({}), false);
  EXPECT_EQ(h.service().submit_tasks({}, TaskSource::Gui).error().code(), "408001");

  // The blank path is in the middle: the first task is already submitted and stays, and the third
  // is never reached. A bad input does not undo the batch, unlike the limit, which stops it before
  // the first task.
  auto batch = inputs(3);
  batch[1].file_path = "   ";
  auto blank = h.service().submit_tasks(batch, TaskSource::Gui);
  EXPECT_EQ(blank.error().code(), "408002");
  ASSERT_EQ(h.service().list_tasks().size(), 1u);
  EXPECT_EQ(h.service().list_tasks()[0].file_path, "/m/0.wav");

  TaskHarness closed(testing::fixed_decoder({}), false);
  // The task is stored and announced before it is queued, so a closed queue leaves a failed record
  // behind for the user to see. The batch ends there, which is why one task exists and not three.
  closed.service().queue().close();
  auto unavailable = closed.service().submit_tasks(inputs(3), TaskSource::Gui);
  EXPECT_EQ(unavailable.error().code(), "408005");
  auto tasks = closed.service().list_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].status, TaskStatus::Failed);
  EXPECT_EQ(tasks[0].error, (TaskError{"408005", "任务队列不可用"}));
  EXPECT_EQ(tasks[0].message, "转录失败");
  auto events = closed.app->events_of(tasks[0].id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["type"], "submitted");
  EXPECT_EQ(events[1]["type"], "failed");
}

TEST(TaskCommands, RetryAndDiscardFollowTheStatusRules) {
  TaskHarness h(testing::fixed_decoder({}), false);
  auto failed = record_with(TaskStatus::Failed);
  failed.error = TaskError{"409001", "x"};
  const std::string id = failed.id;
  h.service().store().insert(failed);
  auto queued = record_with(TaskStatus::Queued);
  h.service().store().insert(queued);

  ASSERT_TRUE(retry_task(h.service(), id));
  auto retried = h.app->wait_for_type(id, "retried", std::chrono::seconds(1));
  ASSERT_TRUE(retried);
  EXPECT_EQ((*retried)["task"]["status"], "queued");
  EXPECT_EQ((*retried)["task"]["message"], "等待重试");
  EXPECT_TRUE((*retried)["task"]["error"].is_null());
  // The first retry already made the task Queued, so a second one breaks the status rule, as does
  // retrying a task that never failed. An unknown id has its own code.
  EXPECT_EQ(retry_task(h.service(), id).error().code(), "408004");
  EXPECT_EQ(retry_task(h.service(), queued.id).error().code(), "408004");
  EXPECT_EQ(retry_task(h.service(), "nope").error().code(), "408003");

  ASSERT_TRUE(discard_task(h.service(), queued.id));
  EXPECT_EQ(discard_task(h.service(), queued.id).error().code(), "408003");
  EXPECT_TRUE(h.app->wait_for_type(queued.id, "discarded", std::chrono::seconds(1)));
  // The retried task is what remains.
  EXPECT_EQ(list_active_tasks(h.service()).size(), 1u);
}

TEST(TaskCommands, DiscardRemovesOnlyOwnedSourcesAndNeverALinksTarget) {
  TaskHarness h(testing::fixed_decoder({}), false);
  // The folder whose files belong to the app; discarding a task may delete its source only if the
  // resolved path lies in here.
  const fs::path& recordings = testing::recordings_dir();
  auto submit_path = [&](const fs::path& path) {
    NewTaskInput input;
    input.file_path = path.string();
    return h.service().submit_tasks({input}, TaskSource::Gui)->front();
  };

  fs::path user_file = h.file("mine.wav");
  ASSERT_TRUE(discard_task(h.service(), submit_path(user_file)));
  EXPECT_TRUE(fs::exists(user_file));

  fs::path owned = recordings / "rec-1.wav";
  {
    std::FILE* f = std::fopen(owned.c_str(), "wb");
    std::fputs("x", f);
    std::fclose(f);
  }
  // The detour through ".." names the same file, so ownership has to be judged on the resolved
  // path and not on the text.
  ASSERT_TRUE(discard_task(h.service(), submit_path(recordings / ".." / "recordings" / "rec-1.wav")));
  EXPECT_FALSE(fs::exists(owned));

  // A link inside the folder to the user's own file: the link's target is not owned, so nothing
  // goes; and a link outside the folder pointing in removes the owned file itself, not the link.
  fs::path inside_link = recordings / "to-user.wav";
  fs::create_symlink(user_file, inside_link);
  ASSERT_TRUE(discard_task(h.service(), submit_path(inside_link)));
  EXPECT_TRUE(fs::exists(user_file));
  // The link lies in the recordings folder, not in the harness's directory, so the test clears it
  // away itself.
  fs::remove(inside_link);

  fs::path owned2 = recordings / "rec-2.wav";
  {
    std::FILE* f = std::fopen(owned2.c_str(), "wb");
    std::fputs("x", f);
    std::fclose(f);
  }
  fs::path outside_link = h.dir / "link-in.wav";
  fs::create_symlink(owned2, outside_link);
  ASSERT_TRUE(discard_task(h.service(), submit_path(outside_link)));
  EXPECT_FALSE(fs::exists(owned2));
  // Asks about the link itself; exists() would follow it to the deleted file and answer false.
  EXPECT_TRUE(fs::is_symlink(outside_link));
}

TEST(TaskCommands, ImportTakesTheSettingsOfTheMomentAndReportsTheImportAndCancellations) {
  TaskHarness h(testing::fixed_decoder({}), false);
  auto intake = std::make_shared<testing::RecordingIntake>();
  // The interface is named explicitly so the intake is registered under that type and not under
  // the recording class.
  h.app->states().manage<analytics::AnalyticsIntake>(intake);
  auto manager = std::shared_ptr<settings::SettingsManager>(
      *settings::SettingsManager::open(h.dir / "settings", false, settings::SettingsDefaults{}));
  h.app->states().manage(std::make_shared<settings::SettingsModuleState>(settings::SettingsModuleState{manager}));
  ASSERT_TRUE(settings::general::set_speaker_diarization_enabled(*manager, true));
  ASSERT_TRUE(settings::general::set_transcription_language(*manager, TranscribeLanguage::Ja));

  // Created before a.wav, yet a.wav is the first id below: the folder walk sorts by name. The
  // readme is not media and gets no task.
  fs::path folder = h.file("drop/b.mp3").parent_path();
  h.file("drop/a.wav");
  h.file("drop/readme.md");
  auto ids = import_media(*h.app, h.service(), {folder.string()});
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  // The switch is turned off after the import; the records must still say true, because they hold
  // the settings copied at import time.
  ASSERT_TRUE(settings::general::set_speaker_diarization_enabled(*manager, false));
  for (const auto& id : *ids) {
    auto record = h.service().store().copy(id);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->speaker_diarization_enabled);
    EXPECT_EQ(record->language, TranscribeLanguage::Ja);
    EXPECT_EQ(record->source, TaskSource::Gui);
  }
  EXPECT_EQ(h.service().store().copy(ids->at(0))->file_name, "a.wav");
  ASSERT_EQ(intake->of<analytics::MediaImport>().size(), 1u);
  EXPECT_EQ(intake->of<analytics::MediaImport>()[0].file_count, 2u);

  EXPECT_EQ(import_media(*h.app, h.service(), {(folder / "readme.md").string()}).error().code(), "408008");
  EXPECT_EQ(import_media(*h.app, h.service(), {}).error().code(), "408008");
  // Neither refused import is reported.
  EXPECT_EQ(intake->of<analytics::MediaImport>().size(), 1u);

  // Only a task that was running counts as cancelled.
  h.service().store().with_record(ids->at(1), [](TaskRecord& r) { return mark_started(r); });
  // The first task is still Queued, the second was just started, so two discards give one
  // cancellation.
  ASSERT_TRUE(discard_task(h.service(), ids->at(0)));
  ASSERT_TRUE(discard_task(h.service(), ids->at(1)));
  ASSERT_EQ(intake->of<analytics::TranscribeCancel>().size(), 1u);
  EXPECT_EQ(intake->of<analytics::TranscribeCancel>()[0].source, "gui");
}

}  // namespace
}  // namespace brevo::task
