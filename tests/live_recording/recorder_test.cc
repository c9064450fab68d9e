/*
 * Feeds prepared sound through the recorder and inspects what comes out: the WAV file byte by
 * byte, the speech segments sent on for recognition, and the events on the board. Chunks and
 * commands are queued before the recorder starts, so it runs to its end on the test's own thread
 * and results do not depend on timing. Sound is 16 samples per millisecond, and times continue
 * across pauses as if the runs were joined.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "live_recording/recorder.h"
#include "tests/live_recording/stand_ins.h"
#include "tests/support/fake_app_handle.h"

namespace brevo::live_recording {
namespace {

namespace fs = std::filesystem;
using recording::ChunkMessage;
using recording::make_channel;
using testing_support::FakeApp;

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a little-endian number. The top byte is cast to unsigned before the shift, because as an
// int a value of 128 or more would be shifted into the sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Samples are 2 bytes each after the 44-byte header, so sample 3 lies at bytes 50 and 51.
std::int16_t pcm_at(const std::vector<std::uint8_t>& bytes, std::size_t sample) {
  return static_cast<std::int16_t>(bytes[44 + 2 * sample] | bytes[45 + 2 * sample] << 8);
}

std::vector<nlohmann::json> events_of_type(FakeApp& app, std::string_view type) {
  std::lock_guard lock(app->mutex_);
  std::vector<nlohmann::json> out;
  for (const auto& [name, payload] : app->events) {
    if (name == kRecordingEvent && payload["type"] == type) out.push_back(payload);
  }
  return out;
}

// Gives each test its own folder and an open session on a board whose events land in app_. A test
// may call record() more than once; file path, board and events are then shared between the calls.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/brevo-recorder-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    // The "nested" folder does not exist yet, so creating the writer has to create it as well.
    wav_path_ = folder_ / "nested" / "take.wav";
    board_ = std::make_shared<LiveRecordingBoard>(app_.handle());
    board_->open_session();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs a recorder over `runs` capture runs (a pause between each) and stops it.
  RecorderOutcome record(const std::vector<std::vector<std::vector<float>>>& runs, bool probe_silence = true) {
    auto wav = LiveWavWriter::create(wav_path_);
    EXPECT_TRUE(wav);
    auto [segment_tx, segment_rx] = make_channel<SpeechSegmentAudio>();
    segments_rx_ = std::move(segment_rx);
    Recorder recorder(board_, vad_, std::move(*wav), std::move(segment_tx), 300);
    auto [command_tx, command_rx] = make_channel<RecorderCommand>();
    // The sender is local and closes on return, so the receiver yields exactly these chunks and
    // then the end of the run.
    auto capture_of = [&](const std::vector<std::vector<float>>& chunks) {
      auto [tx, rx] = make_channel<ChunkMessage>();
      for (const auto& chunk : chunks) tx.send(chunk);
      return RecorderCapture{std::move(rx), probe_silence};
    };
    // The first run is passed to run() directly; each later one arrives as a pause followed by a
    // resume that brings its own capture.
    for (std::size_t i = 1; i < runs.size(); ++i) {
      PauseCommand pause;
      command_tx.send(std::move(pause));
      command_tx.send(ResumeCommand{capture_of(runs[i]), {}});
    }
    command_tx.send(StopCommand{});
    return recorder.run(capture_of(runs.front()), std::move(command_rx));
  }

  // The loop ends when the channel is closed, and the recorder owns the sender. Call it only after
  // record() has returned and the recorder is gone.
  std::vector<SpeechSegmentAudio> segments_sent() {
    std::vector<SpeechSegmentAudio> out;
    while (auto segment = segments_rx_.recv()) out.push_back(std::move(*segment));
    return out;
  }

  FakeApp app_;
  fs::path folder_;
  fs::path wav_path_;
  std::shared_ptr<LiveRecordingBoard> board_;
  std::shared_ptr<testing::LoudnessVad> vad_ = std::make_shared<testing::LoudnessVad>();
  recording::Receiver<SpeechSegmentAudio> segments_rx_;
};

TEST_F(RecorderTest, WritesClampedTruncatedPcmAndAHeaderThatCountsIt) {
  const auto outcome = record({{{1.5f, -1.5f, 0.5f, std::nanf(""), -0.25f}}});
  ASSERT_TRUE(outcome.finished);
  EXPECT_TRUE(outcome.heard_sound);
  const auto bytes = file_bytes(wav_path_);
  ASSERT_EQ(bytes.size(), 44u + 10u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(bytes, 4), 36u + 10u);
  EXPECT_EQ(u32_at(bytes, 24), 16000u);
  EXPECT_EQ(u32_at(bytes, 40), 10u);
  // Values are clamped to -1..1, scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so
  // 16383, -0.25 gives -8191.75 and so -8191. NaN is written as 0.
  const std::int16_t expected[] = {32767, -32767, 16383, 0, -8191};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(pcm_at(bytes, i), expected[i]) << i;
}

// Stop right after start: capture's only chunk is its empty last one. The file is a header
// without samples (an empty chunk once reached the writer as a null buffer).
TEST_F(RecorderTest, AnEmptyLastChunkLeavesAHeaderOnlyFile) {
  const auto outcome = record({{std::vector<float>{}}});
  ASSERT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.heard_sound);
  EXPECT_FALSE(board_->speech_detected());
  const auto bytes = file_bytes(wav_path_);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
}

// The fault: sizes were written only when the file was finished, so a crash left a file whose
// header claimed no audio. Now each periodic flush leaves a header that counts what is on disk.
TEST_F(RecorderTest, EveryFlushLeavesAHeaderThatCountsTheSamplesOnDisk) {
  auto wav = LiveWavWriter::create(wav_path_);
  ASSERT_TRUE(wav);
  std::vector<float> second(16000, 0.1f);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(wav->write(second));  // one flush, at 3 s
  // Not finished: read it as a crash would leave it.
  auto bytes = file_bytes(wav_path_);
  EXPECT_EQ(u32_at(bytes, 40), 48000u * 2);
  EXPECT_EQ(u32_at(bytes, 4), 36u + 48000u * 2);
  // The fourth second came after the flush and may or may not have reached the disk, so only a
  // lower bound holds.
  EXPECT_GE(bytes.size(), 44u + 48000u * 2);
}

TEST_F(RecorderTest, CutsSpeechSegmentsOnTheSessionTimelineAndSkipsShortOnes) {
  std::vector<float> chunk;
  // Lengths are in milliseconds. The five pieces below add up to 500 + 1000 + 600 + 200 + 600 =
  // 2900 ms, which is where the resumed run starts.
  auto add = [&](std::size_t ms, float value) { chunk.insert(chunk.end(), ms * 16, value); };
  add(500, 0.0f);
  add(1000, 0.5f);  // speech: 500..1500
  add(600, 0.0f);
  add(200, 0.5f);  // too short
  add(600, 0.0f);
  std::vector<float> resumed(16 * 400, 0.5f);  // speech that the final finish closes
  const auto outcome = record({{chunk}, {resumed}});
  ASSERT_TRUE(outcome.finished);
  const auto segments = segments_sent();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].start_ms, 500u);
  EXPECT_EQ(segments[0].end_ms, 1500u);
  EXPECT_EQ(segments[0].samples.size(), 16000u);
  EXPECT_EQ(segments[1].start_ms, 2900u);  // the resumed run continues the timeline
  EXPECT_EQ(segments[1].end_ms, 3300u);
  // Nobody answers the segments in this test, so both stay pending.
  EXPECT_EQ(board_->snapshot()->pending_segments, 2u);
  EXPECT_TRUE(board_->speech_detected());
  EXPECT_EQ(board_->recorded_ms(), 3300u);
}

TEST_F(RecorderTest, PausesAddNoSamplesAndStatusFollowsEachRun) {
  const auto outcome = record({{std::vector<float>(1600, 0.2f)}, {std::vector<float>(3200, 0.2f)}});
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(file_bytes(wav_path_).size(), 44u + 2u * 4800u);
  std::vector<std::string> statuses;
  for (const auto& event : events_of_type(app_, "status")) statuses.push_back(event["status"]);
  // The first "recording" comes from the session opened in SetUp. The last event reports 4800
  // samples, which is 300 ms.
  EXPECT_EQ(statuses, (std::vector<std::string>{"recording", "paused", "recording", "finishing"}));
  EXPECT_EQ(events_of_type(app_, "status").back()["recordedMs"], 300);
}

TEST_F(RecorderTest, SilentMicrophoneIsReportedOncePerRunButNeverForSystemAudioAlone) {
  std::vector<std::vector<float>> six_silent_seconds(6, std::vector<float>(16000, 0.0f));
  ASSERT_TRUE(record({six_silent_seconds, six_silent_seconds}).finished);
  // Each run is probed afresh, so two silent runs give two reports, and six seconds of silence
  // give no more than one per run.
  EXPECT_EQ(events_of_type(app_, "error").size(), 2u);
  EXPECT_EQ(events_of_type(app_, "error")[0]["code"], "415011");

  // Events pile up in the shared app, so the two errors must be cleared before the next recording
  // is judged.
  app_->events.clear();
  ASSERT_TRUE(record({six_silent_seconds}, /*probe_silence=*/false).finished);
  EXPECT_TRUE(events_of_type(app_, "error").empty());

  auto with_one_sound = six_silent_seconds;
  // One faint sample among 96000 is enough for the run to count as having sound.
  with_one_sound[0][5] = 0.001f;
  ASSERT_TRUE(record({with_one_sound}).finished);
  EXPECT_TRUE(events_of_type(app_, "error").empty());
}

TEST_F(RecorderTest, CaptureErrorEndsTheRunPausedWithItsErrorAndKeepsTheAudio) {
  auto wav = LiveWavWriter::create(wav_path_);
  ASSERT_TRUE(wav);
  auto [segment_tx, segment_rx] = make_channel<SpeechSegmentAudio>();
  Recorder recorder(board_, vad_, std::move(*wav), std::move(segment_tx), 300);
  auto [chunk_tx, chunk_rx] = make_channel<ChunkMessage>();
  chunk_tx.send(std::vector<float>(16 * 800, 0.5f));  // speech still open when the device goes
  chunk_tx.send(recording::RecordingError(recording::RecordingError::Kind::MicrophoneDisconnected, "unplugged"));
  auto [command_tx, command_rx] = make_channel<RecorderCommand>();
  PauseCommand pause;
  // The future has to be taken before the command is moved into the channel.
  auto acked = pause.ack.get_future();
  command_tx.send(std::move(pause));
  command_tx.send(StopCommand{});
  const auto outcome = recorder.run(RecorderCapture{std::move(chunk_rx), true}, std::move(command_rx));
  ASSERT_TRUE(outcome.finished);
  // Returns only once the recorder has acknowledged the pause, so a pause sent after the run has
  // ended must still be answered.
  acked.get();
  const auto errors = events_of_type(app_, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "415003");
  std::vector<std::string> statuses;
  for (const auto& event : events_of_type(app_, "status")) statuses.push_back(event["status"]);
  // The later pause is only acknowledged: the run had already ended paused.
  EXPECT_EQ(statuses, (std::vector<std::string>{"recording", "paused", "finishing"}));
  EXPECT_EQ(file_bytes(wav_path_).size(), 44u + 2u * 16u * 800u);
  auto segment = segment_rx.recv();
  ASSERT_TRUE(segment);
  // Speech that was still open when the capture failed is closed at the last sample received, 800
  // ms, and sent on.
  EXPECT_EQ(segment->end_ms, 800u);
}

}  // namespace
}  // namespace brevo::live_recording
