/*
 * Drives the live recording board through sessions, transcribed lines and failures, and checks the
 * events it sends to the app. The events carry sequence numbers that run on from one session to
 * the next, and a snapshot reports the number last used, which lets a listener line up the two.
 * Errors and edits are checked against the same event stream.
 */
#include <gtest/gtest.h>

#include "live_recording/board.h"
#include "tests/support/fake_app_handle.h"

namespace brevo::live_recording {
namespace {

using testing_support::FakeApp;

// Copies the payloads while holding the app's mutex, so tests can inspect them afterwards without
// the lock.
std::vector<nlohmann::json> recording_events(FakeApp& app) {
  std::lock_guard lock(app->mutex_);
  std::vector<nlohmann::json> out;
  for (const auto& [name, payload] : app->events) {
    if (name == kRecordingEvent) out.push_back(payload);
  }
  return out;
}

TEST(LiveRecordingBoard, NumbersEveryEventOnceAcrossSessionsAndOnlyWhenSomethingChanged) {
  FakeApp app;
  LiveRecordingBoard board(app.handle());
  board.set_status(LiveRecordingStatus::Paused, 10);  // no session: nothing
  board.publish_progress(10, 0.5f);
  EXPECT_EQ(board.open_session().seq, 1u);
  board.mark_segment_queued();
  board.mark_segment_queued();
  board.append_segment({{0, 900, "one"}, {900, 1500, "two"}});
  board.append_segment({});
  board.append_segment({});  // pending already 0: stays 0
  board.finish_session("id-1");
  EXPECT_FALSE(board.snapshot());
  const LiveRecordingSnapshot second = board.open_session();

  const auto events = recording_events(app);
  // One event for opening, two for the lines, two for the empty answers, one for finishing and one
  // for reopening make 7. The calls before the session and both mark_segment_queued calls send
  // nothing.
  ASSERT_EQ(events.size(), 7u);
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["seq"], i + 1);
  EXPECT_EQ(events[1]["type"], "segment");
  EXPECT_EQ(events[1]["pendingSegments"], 1);
  EXPECT_EQ(events[2]["pendingSegments"], 1);  // the lines of one answer share the count
  EXPECT_EQ(events[3]["type"], "progress");
  EXPECT_EQ(events[3]["level"], 0.0);
  EXPECT_EQ(events[4]["pendingSegments"], 0);
  EXPECT_EQ(events[5]["resultId"], "id-1");
  EXPECT_EQ(second.seq, 7u);
  EXPECT_EQ(events[6]["status"], "recording");
}

TEST(LiveRecordingBoard, RecognitionFailureIsReportedOncePerSessionAndCountsAsSpeech) {
  FakeApp app;
  LiveRecordingBoard board(app.handle());
  board.open_session();
  EXPECT_FALSE(board.speech_detected());
  for (int i = 0; i < 10; ++i) board.report_recognition_failure();
  EXPECT_TRUE(board.speech_detected());
  board.report_recording_error(recording::RecordingError(recording::RecordingError::Kind::NoSound));
  const auto events = recording_events(app);
  // Opening, one recognition failure for the ten reported, and the recording error.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["code"], "415014");
  EXPECT_EQ(events[1]["message"], "部分内容未能转写，录音会保留");
  EXPECT_EQ(events[2]["code"], "415011");
}

TEST(LiveRecordingBoard, EditChangesOnlyTheFirstLineWithThatStart) {
  FakeApp app;
  LiveRecordingBoard board(app.handle());
  // Without an open session there is nothing to edit, so the call returns false.
  EXPECT_FALSE(board.edit_segment_text(0, "x"));
  board.open_session();
  board.append_segment({{100, 500, "a"}, {100, 700, "b"}});
  EXPECT_TRUE(board.edit_segment_text(100, "changed"));
  EXPECT_FALSE(board.edit_segment_text(101, "none"));
  const auto segments = board.segments();
  EXPECT_EQ(segments[0].text, "changed");
  EXPECT_EQ(segments[1].text, "b");
  // seq is 3 after the opening and two lines, so edits use up no number.
  EXPECT_EQ(to_json(*board.snapshot()).dump(),
            R"({"seq":3,"status":"recording","recordedMs":0,"segments":[{"startMs":100,"endMs":500,"text":"changed"},)"
            R"({"startMs":100,"endMs":700,"text":"b"}],"pendingSegments":0})");
}

}  // namespace
}  // namespace brevo::live_recording
