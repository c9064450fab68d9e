/*
 * Runs the task worker from submission to its outcome and checks what an observer sees: the order
 * of events, the error codes, the saved transcript, the usage totals and the analytics. Each test
 * builds a harness, submits files whose names select what the scripted decoder does, and waits for
 * an event before it looks at stored results, because the work happens on another thread. One test
 * puts a refusing repository between a service of its own and the database to make the save fail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <map>

#include "task/task_commands.h"
#include "tests/task/core/task_test_support.h"

namespace brevo::task {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TaskHarness;
using transcribe::AudioBuffer;

// Decodes by file name: speech.*, silence.*, or a decoder failure.
MediaDecoder scripted_decoder() {
  // Reports progress before it looks at the name, so even the scripted failures come after some
  // decoding progress, and a task that is already cancelled ends as Cancelled whatever its file is
  // called.
  return [](const fs::path& path, const DecodeProgressSink& progress) -> std::expected<AudioBuffer, MediaDecodeError> {
    for (std::uint8_t p : {0, 30, 60, 90}) {
      if (!progress(p)) return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::Cancelled, {}});
    }
    std::string stem = path.stem().string();
    if (stem == "no-ffmpeg") return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::FfmpegMissing, "not found"});
    if (stem == "no-audio") return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::NoAudioTrack, {}});
    if (stem == "empty") return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::EmptyAudio, {}});
    if (stem == "broken") return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::DecodeFailed, "status=1"});
    // Decoding succeeds here. The task fails only later, when no speech is found in the three
    // seconds.
    if (stem == "silence") return testing::tone_and_silence({{false, 3.0}});
    // Any other name gives 0.5 + 2 + 1 + 2 + 0.5 = 6 seconds with two stretches of tone. The
    // duration checks in the tests below rest on this sum.
    return testing::tone_and_silence({{false, 0.5}, {true, 2.0}, {false, 1.0}, {true, 2.0}, {false, 0.5}});
  };
}

class TaskWorker : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to load models
  // without the runtime.
  void SetUp() override { ASSERT_TRUE(testing::ensure_onnx_runtime()); }
};

TEST_F(TaskWorker, TheWholeRoadReportsInOrderAndSavesTheTranscript) {
  TaskHarness h(scripted_decoder());
  // Both rounds share one harness, so the usage totals at the end cover the two files together.
  for (bool diarize : {false, true}) {
    const std::string id = h.submit(h.file("speech.wav"), diarize);
    ASSERT_TRUE(h.app->wait_for_type(id, "completed")) << "diarize=" << diarize;

    // Taken only after "completed" has been seen, so the list already holds the task's whole
    // course.
    auto events = h.app->events_of(id);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front()["type"], "submitted");
    EXPECT_EQ(events[1]["type"], "started");
    EXPECT_EQ(events.back()["type"], "completed");
    int last_progress = 0;
    int last_stage = -1;
    std::set<std::string> stages;
    const std::vector<std::string> order{"preparing", "decoding",     "loading_model", "detecting_speech",
                                         "diarizing", "transcribing", "finalizing"};
    // Leaves out the first event and the last, checked above, so what remains must be "started" or
    // "progress".
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      const auto& task = events[i]["task"];
      EXPECT_TRUE(events[i]["type"] == "started" || events[i]["type"] == "progress") << events[i].dump();
      int progress = task["progress"];
      // Equal values are allowed, since several events may report the same percentage. Going
      // backwards is not.
      EXPECT_GE(progress, last_progress);
      EXPECT_LT(progress, 100);
      last_progress = progress;
      // The position in `order` makes stages comparable: "decoding" is 1 and "transcribing" is 5,
      // so a step back from the second to the first fails. Stages may be skipped, as "diarizing"
      // can be when it was not asked for.
      int stage = static_cast<int>(std::ranges::find(order, task["stage"].get<std::string>()) - order.begin());
      EXPECT_GE(stage, last_stage) << task["stage"];
      last_stage = stage;
      stages.insert(task["stage"]);
    }
    // The last report before completion is exactly 99, so progress has neither stopped early nor
    // reached 100 ahead of the "completed" event.
    EXPECT_EQ(last_progress, 99);
    EXPECT_TRUE(stages.contains("decoding") && stages.contains("detecting_speech") && stages.contains("transcribing") &&
                stages.contains("finalizing"));

    auto saved = h.history->load_transcription(id);
    // Two checks in one: the query itself worked, and it found a record.
    ASSERT_TRUE(saved && *saved);
    const auto& record = **saved;
    EXPECT_EQ(record.file_name, "speech.wav");
    ASSERT_FALSE(record.segments.empty());
    std::string text;
    for (const auto& segment : record.segments) {
      text += segment.text;
      EXPECT_LT(segment.start_ms, segment.end_ms);
      if (diarize) {
        ASSERT_TRUE(segment.speaker);
        EXPECT_GE(*segment.speaker, 1);
        EXPECT_LE(*segment.speaker, 15);
      } else {
        EXPECT_FALSE(segment.speaker);
      }
    }
    EXPECT_NE(text.find("你好"), std::string::npos) << text;
    // A completed task leaves the list. Failed ones stay in it, as the next test counts.
    EXPECT_TRUE(h.service().list_tasks().empty());
  }
  auto usage = h.history->load_usage_stats();
  EXPECT_EQ(usage->file_count, 2u);
  // Two files of 6,000 ms each; asking for speakers does not change what is counted.
  EXPECT_EQ(usage->file_duration_ms, 12'000u);
}

TEST_F(TaskWorker, EveryFailureBecomesTheTasksErrorAndTheWorkerGoesOn) {
  TaskHarness h(scripted_decoder());
  fs::path fifo = h.dir / "media" / "pipe.wav";
  // Written for its side effect: it creates the media folder, which mkfifo needs and does not make
  // itself.
  h.file("placeholder");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string code;
  };
  const Case cases[] = {
      {h.dir / "media" / "gone.wav", "409001"},
      {fifo, "409005"},             // not a regular file: never handed to the decoder
      {h.dir / "media", "409005"},  // a folder neither
      {h.file("no-ffmpeg.mp3"), "409002"},
      {h.file("no-audio.mp4"), "409003"},
      {h.file("empty.wav"), "409004"},
      {h.file("broken.mp3"), "409005"},
      {h.file("silence.wav"), "409006"},
  };
  // One worker takes the cases in turn, and each failure is awaited before the next submission. A
  // worker that died on one case would show as a timeout in the following one.
  for (const auto& c : cases) {
    const std::string id = h.submit(c.path);
    auto failed = h.app->wait_for_type(id, "failed");
    ASSERT_TRUE(failed) << c.path;
    EXPECT_EQ((*failed)["task"]["error"]["code"], c.code) << c.path;
    EXPECT_EQ((*failed)["task"]["status"], "failed");
    EXPECT_TRUE((*failed)["task"]["stage"].is_null());
    // Used for the missing file only, where the message has to match the error's own text.
    TranscriptionError expected(TranscriptionError::Kind::FileNotFound);
    if (c.code == "409001") {
      EXPECT_EQ((*failed)["task"]["error"]["message"], expected.message());
      // A missing file is noticed before decoding begins, so no event may show that stage. The
      // default values let the lookup pass over events that have no task object.
      for (const auto& e : h.app->events_of(id))
        EXPECT_NE(e.value("task", nlohmann::json::object()).value("stage", nlohmann::json()), "decoding");
    }
  }
  // Failed tasks stay listed, which a retry relies on: eight cases leave eight entries.
  EXPECT_EQ(h.service().list_tasks().size(), std::size(cases));
}

TEST_F(TaskWorker, AModelFailureCarriesTheModelsCodeAndARetryRunsTheTaskAgain) {
  TaskHarness h(scripted_decoder());
  auto intake = std::make_shared<testing::RecordingIntake>();
  // Registered under the interface type and before the first submission, so that the failing run
  // is recorded as well.
  h.app->states().manage<analytics::AnalyticsIntake>(intake);
  const model::ModelError not_ready(model::ModelError::Kind::DefaultNotReady);
  // Has to be set before the task is submitted, since the worker may start on it at once.
  h.loader->fail_with = not_ready;
  const std::string id = h.submit(h.file("speech.wav"));
  auto failed = h.app->wait_for_type(id, "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["task"]["error"]["code"], std::string(not_ready.code()));
  EXPECT_EQ((*failed)["task"]["error"]["message"], not_ready.message());

  // The worker is idle: the retry's queue send orders this change before its next load.
  h.loader->fail_with.reset();
  // The retry keeps the task's id. The first run ended in "failed", so a "completed" event for
  // this id can only come from the second.
  ASSERT_TRUE(retry_task(h.service(), id));
  EXPECT_TRUE(h.app->wait_for_type(id, "completed"));
  EXPECT_TRUE(h.history->load_transcription(id).value());

  ASSERT_EQ(intake->of<analytics::TranscribeFail>().size(), 1u);
  EXPECT_EQ(intake->of<analytics::TranscribeFail>()[0].error_code, std::string(not_ready.code()));
  // Decoding succeeded both times: two starts, one completion of 6 s of audio.
  EXPECT_EQ(intake->of<analytics::TranscribeStart>().size(), 2u);
  ASSERT_EQ(intake->of<analytics::TranscribeDone>().size(), 1u);
  EXPECT_DOUBLE_EQ(intake->of<analytics::TranscribeDone>()[0].duration_seconds, 6.0);
  EXPECT_EQ(intake->of<analytics::TranscribeDone>()[0].source, "gui");
}

TEST_F(TaskWorker, ATaskWhoseAnnouncementIsLostStillRuns) {
  TaskHarness h(scripted_decoder());
  // Emitting these two types now returns an error and leaves no record, so the test can wait only
  // for what comes after them.
  h.app->failing_types = {"submitted", "retried"};
  NewTaskInput input;
  input.file_path = h.file("speech.wav").string();
  auto ids = h.service().submit_tasks({input}, TaskSource::Gui);
  // A lost announcement must not turn the submission itself into an error.
  ASSERT_TRUE(ids);
  EXPECT_TRUE(h.app->wait_for_type(ids->front(), "completed"));
  ASSERT_TRUE(h.history->load_transcription(ids->front()).value());

  // The same for a retry: the task is sent to the worker although nobody heard of it.
  const std::string missing = h.submit(h.dir / "media" / "later.wav");
  ASSERT_TRUE(h.app->wait_for_type(missing, "failed"));
  // The file appears only after the first run has failed for want of it, so the retry is what
  // finds it.
  h.file("later.wav");
  ASSERT_TRUE(retry_task(h.service(), missing));
  EXPECT_TRUE(h.app->wait_for_type(missing, "completed"));
}

TEST_F(TaskWorker, DiscardingDuringAStalledDecodeFreesTheWorkerAndCancelsTheDecoder) {
  // These locals are declared before the harness because the decoder captures them by reference:
  // they must outlive the threads that run it.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::atomic<int> cancelled{0};
  auto scripted = scripted_decoder();
  MediaDecoder decoder = [&](const fs::path& path,
                             const DecodeProgressSink& progress) -> std::expected<AudioBuffer, MediaDecodeError> {
    if (path.stem() != "stall") return scripted(path, progress);
    progress(0);
    {
      // ffmpeg gives no output: the decoder publishes nothing until the test lets it go.
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return release; });
    }
    // Reached only after the release. The task has been discarded by then, so the sink answers
    // false and the decoder counts a cancellation. Had it answered true, one second of tone would
    // be returned and the counter would stay at 0.
    if (!progress(5)) {
      ++cancelled;
      return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::Cancelled, {}});
    }
    return testing::tone_and_silence({{true, 1.0}});
  };
  TaskHarness h(decoder);
  const std::string stalled = h.submit(h.file("stall.mp4"));
  // Waits until the task is in its decoding stage. Discarding it while it was still queued would
  // not exercise a decode in progress.
  ASSERT_TRUE(h.app->wait_for([&](const nlohmann::json& e) {
    return e["type"] == "progress" && e["task"]["id"] == stalled && e["task"]["stage"] == "decoding";
  }));
  // Submitted while the first decoder is still blocked. `release` is false until after this task
  // has completed, so its completion shows that the worker does not wait for the stalled decoder.
  const std::string next = h.submit(h.file("speech.wav"));
  ASSERT_TRUE(discard_task(h.service(), stalled));
  EXPECT_TRUE(h.app->wait_for_type(next, "completed"));
  for (const auto& e : h.app->events_of(stalled)) {
    EXPECT_NE(e["type"], "failed");
    EXPECT_NE(e["type"], "completed");
  }
  EXPECT_FALSE(h.history->load_transcription(stalled).value());
  {
    // Changed under the mutex so that the decoder cannot miss the wake-up between testing the flag
    // and going to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  // Waits for the application's pool, so the stalled decoder has returned before the counter is
  // read.
  h.app.handle()->join_pool();
  EXPECT_EQ(cancelled, 1);
}

// Delegates to the real repository but refuses to save.
class RefusingRepository final : public history::HistoryRepository {
 public:
  explicit RefusingRepository(std::shared_ptr<history::HistoryRepository> real) : real_(std::move(real)) {}
  // Drops the record and reports a failure without touching the real repository, so nothing of the
  // transcript is stored.
  std::expected<void, history::HistoryError> save_transcription(history::HistoryRecord) override {
    return std::unexpected(history::repository_failed("disk full"));
  }
  std::expected<std::optional<history::HistoryRecord>, history::HistoryError> load_transcription(
      std::string_view id) override {
    return real_->load_transcription(id);
  }
  std::expected<std::optional<std::string>, history::HistoryError> source_path_of(std::string_view id) override {
    return real_->source_path_of(id);
  }
  std::expected<std::vector<history::HistoryListItem>, history::HistoryError> list_transcriptions() override {
    return real_->list_transcriptions();
  }
  std::expected<std::vector<std::string>, history::HistoryError> search_transcriptions(std::string_view q) override {
    return real_->search_transcriptions(q);
  }
  std::expected<void, history::HistoryError> rename_transcription(std::string_view id, std::string_view n) override {
    return real_->rename_transcription(id, n);
  }
  std::expected<std::vector<std::string>, history::HistoryError> rename_speaker(std::string_view id,
                                                                                const std::vector<std::string>& s,
                                                                                std::string_view n, bool all) override {
    return real_->rename_speaker(id, s, n, all);
  }
  std::expected<void, history::HistoryError> update_segment_texts(
      std::string_view id, const std::vector<history::SegmentTextEdit>& e) override {
    return real_->update_segment_texts(id, e);
  }
  std::expected<void, history::HistoryError> delete_transcription(std::string_view id) override {
    return real_->delete_transcription(id);
  }
  // Passed on rather than swallowed: usage counted in spite of the failed save would then show in
  // the real repository's totals.
  void add_usage(history::UsageSource source, std::uint64_t ms) override { real_->add_usage(source, ms); }
  std::expected<history::UsageStats, history::HistoryError> load_usage_stats() override {
    return real_->load_usage_stats();
  }

 private:
  std::shared_ptr<history::HistoryRepository> real_;
};

TEST_F(TaskWorker, AFailedSaveFailsTheTaskWithoutCountingUsage) {
  // The harness lends its app, database and model slot but starts no worker, because its own
  // service would save to the real repository.
  TaskHarness h(scripted_decoder(), false);
  auto refusing = std::make_shared<RefusingRepository>(h.history);
  TaskService service({h.app.handle(), refusing, h.slot, scripted_decoder()});
  // Works on the service above, so it is declared after it and is destroyed first.
  TranscriptionWorker worker(service);
  NewTaskInput input;
  input.file_path = h.file("speech.wav").string();
  const std::string id = service.submit_tasks({input}, TaskSource::Gui)->front();
  auto failed = h.app->wait_for_type(id, "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["task"]["error"]["code"], "409011");
  EXPECT_EQ((*failed)["task"]["error"]["message"], "转录结果保存失败");
  // Read from the real repository, which add_usage would have reached through the refusing one.
  EXPECT_EQ(h.history->load_usage_stats()->file_count, 0u);
  for (const auto& e : h.app->events_of(id)) EXPECT_NE(e["type"], "completed");
  // The harness's destructor stops only a worker of its own, and here it has none.
  worker.stop();
}

}  // namespace
}  // namespace brevo::task
