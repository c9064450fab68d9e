/*
 * Follows progress from raw counts to a stored task and out as events. Pure helpers turn counts
 * into percentages; a reporter writes percentage, stage and message to a task in the harness's
 * store, and the app's recorded events show the result. The task must be Processing before a
 * report can succeed. Separate tables cover the error kind chosen after a pipeline failure and the
 * conversion of speaker labels.
 */
#include <gtest/gtest.h>

#include "task/pipeline.h"
#include "task/progress_reporter.h"
#include "tests/task/core/task_test_support.h"

namespace brevo::task {
namespace {

using testing::TaskHarness;

TEST(TaskProgress, ScalesAndDecodingPercentagesMapOntoTheTaskScale) {
  // Decoding fills 1 to 15 of the task scale: 50 percent gives 1 + 14/2 = 8, and 250 is held at
  // 15.
  EXPECT_EQ(decoding_progress(0), 1);
  EXPECT_EQ(decoding_progress(50), 8);
  EXPECT_EQ(decoding_progress(100), 15);
  EXPECT_EQ(decoding_progress(250), 15);
  // Scaling rounds down: 5,000 of 10,000 from 58 gives 58 + 40/2 = 78. In the last row,
  // multiplying done by the span of 40 in 64 bits would overflow; the answer must be 97, since the
  // work is not quite complete.
  struct Case {
    std::uint8_t lo;
    std::uint64_t done, total;
    std::uint8_t expected;
  };
  for (const Case& c : {Case{58, 0, 10'000, 58},
                        {58, 5'000, 10'000, 78},
                        {58, 10'000, 10'000, 98},
                        {20, 5'000, 10'000, 59},
                        {20, 20'000, 10'000, 98},
                        {58, UINT64_MAX - 1, UINT64_MAX, 97}}) {
    EXPECT_EQ(scale_progress(c.lo, 98, c.done, c.total), c.expected) << c.done << "/" << c.total;
  }
  // A zero total cannot be divided by: nothing done gives the low end, 5 done the high end.
  EXPECT_EQ(scale_progress(18, 20, 0, 0), 18);
  EXPECT_EQ(scale_progress(18, 20, 5, 0), 20);
}

TEST(TaskProgress, RepeatsAreQuietAndAGoneTaskFailsTheReport) {
  TaskHarness h(testing::fixed_decoder({}), false);
  const std::string id = h.submit(h.file("a.wav"));
  // No worker runs here, so the test starts the task itself; a queued one would refuse reports.
  h.service().store().with_record(id, [](TaskRecord& r) { return mark_started(r); });
  TaskProgressReporter reporter(h.service(), id);
  auto progress_events = [&] {
    int n = 0;
    for (const auto& e : h.app->events_of(id)) n += e["type"] == "progress";
    return n;
  };

  ASSERT_TRUE(reporter.report(8, TaskStage::Decoding, "解码音频中"));
  ASSERT_TRUE(reporter.report(8, TaskStage::Decoding, "解码音频中"));
  EXPECT_EQ(progress_events(), 1);
  // The new stage earns an event although 5 is below the stored 8.
  ASSERT_TRUE(reporter.report(5, TaskStage::LoadingModel, "加载转录模型"));
  EXPECT_EQ(progress_events(), 2);
  auto last = h.app->events_of(id).back();
  EXPECT_EQ(last["task"]["progress"], 8);  // the stored value, never lower
  EXPECT_EQ(last["task"]["stage"], "loading_model");

  PipelineProgressState diarized(reporter, true);
  ASSERT_TRUE(diarized.report(5'000, 10'000, PipelinePhase::Recognize));
  EXPECT_EQ(h.app->events_of(id).back()["task"]["progress"], 78);
  EXPECT_EQ(diarized.last_phase(), PipelinePhase::Recognize);

  h.service().store().fail(id, TaskError{"409900", "转录失败"});
  EXPECT_EQ(reporter.report(80, TaskStage::Transcribing, "识别中").error(),
            "task " + id + " cannot update progress from Failed");
  h.service().store().remove(id);
  EXPECT_EQ(reporter.report(80, TaskStage::Transcribing, "识别中").error(), "task " + id + " not found");
  // The three are 8, the stage change and 78; refused reports sent nothing.
  EXPECT_EQ(progress_events(), 3);
}

TEST(TaskProgress, PipelineErrorsAreClassifiedByTheLastPhase) {
  using K = TranscriptionError::Kind;
  struct Case {
    PipelineError error;
    std::optional<PipelinePhase> phase;
    K kind;
  };
  // The flag beside the text selects NoSpeech, not the wording: the third row also speaks of no
  // speech segments, but with false it follows its phase.
  const Case cases[] = {
      {{"no speech segments detected", true}, PipelinePhase::Vad, K::NoSpeech},
      {{"vad failed", false}, PipelinePhase::Vad, K::SpeechDetectionFailed},
      {{"no speech segments remained after speaker alignment", false},
       PipelinePhase::Diarize,
       K::SpeakerDiarizationFailed},
      {{"x", false}, PipelinePhase::Align, K::SpeakerDiarizationFailed},
      {{"all speech segments produced empty results", false}, PipelinePhase::Recognize, K::RecognitionFailed},
      {{"audio buffer is empty", false}, std::nullopt, K::InferenceFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_pipeline_error(c.error, c.phase).kind(), c.kind) << c.error.message;
}

TEST(TaskProgress, SpeakerLabelsBeyondTheStoredRangeAreKeptWithoutASpeaker) {
  // Labels count from 0 and stored speakers from 1, so 14 becomes 15, the last that fits.
  EXPECT_EQ(stored_speaker(std::nullopt), std::nullopt);
  EXPECT_EQ(stored_speaker(0), 1);
  EXPECT_EQ(stored_speaker(14), 15);
  EXPECT_EQ(stored_speaker(15), std::nullopt);
  EXPECT_EQ(stored_speaker(1000), std::nullopt);
}

}  // namespace
}  // namespace brevo::task
