/*
 * Drives live recording from start to stop with tones played into a virtual microphone, then
 * checks the answers, the emitted events, the stored transcript and the WAV file against each
 * other. Tests wait for a segment event before the next step, since recognition runs apart from
 * the test thread. Where a test starts several sessions or waits for a second segment, it first
 * notes the event count so that older events cannot satisfy the wait.
 */
#include "tests/live_recording/session_fixture.h"

namespace brevo::live_recording::testing {
namespace {

namespace fs = std::filesystem;
using Kind = recording::RecordingError::Kind;

// The sample count the header claims and the one the file size gives are kept apart: they agree
// only once the recorder has finished the file.
struct WavFacts {
  std::uint32_t header_samples = 0;
  std::size_t samples = 0;
  double loud_seconds = 0;  // 10 ms frames with RMS above 0.1
};

// Expects a 44-byte header followed by 16-bit mono samples at 16 kHz. A missing or shorter file
// gives all zeros.
WavFacts read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  WavFacts facts;
  if (bytes.size() < 44) return facts;
  // The data size is little-endian in bytes 40 to 43, at two bytes a sample: 32000 bytes are 16000
  // samples, or one second. The cast keeps the top byte from being shifted into the sign bit of an
  // int.
  facts.header_samples =
      (bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<std::uint32_t>(bytes[43]) << 24) / 2;
  facts.samples = (bytes.size() - 44) / 2;
  // A last frame of fewer than 160 samples is not counted.
  for (std::size_t at = 0; at + 160 <= facts.samples; at += 160) {
    double sum = 0;
    for (std::size_t i = at; i < at + 160; ++i) {
      // The cast restores the sign: bytes 00 80 make 32768, which becomes -32768 and then -1.0.
      const double x = static_cast<std::int16_t>(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8) / 32768.0;
      sum += x * x;
    }
    // A sine of amplitude 0.5 has an RMS of about 0.35, well above the limit, while one of 0.02
    // stays far below it.
    if (std::sqrt(sum / 160) > 0.1) facts.loud_seconds += 0.01;
  }
  return facts;
}

TEST_F(SessionTest, RecordsPausesResumesAndSavesTheLinesAsATranscriptWithItsAudio) {
  const auto speech = pulse_.tone(1.0, 300, 0.5, 44100, 1);
  auto started = start_live_recording(*app_, *state_);
  ASSERT_TRUE(started) << started.error().code();
  EXPECT_EQ(started->status, LiveRecordingStatus::Recording);
  // A second start is refused while a session is open and leaves the running one as it is.
  EXPECT_EQ(start_live_recording(*app_, *state_).error().code(), "415007");

  ASSERT_TRUE(pulse_.play(speech, "mic_sink"));
  // The first line must be on the board before the pause, because segments()[0] is edited further
  // down.
  ASSERT_TRUE(app_->wait_for(of_type("segment")));

  auto paused = pause_live_recording(*app_, *state_);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, LiveRecordingStatus::Paused);
  ASSERT_TRUE(pulse_.play(speech, "mic_sink"));  // while paused: never recorded
  auto resumed = resume_live_recording(*app_, *state_);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->status, LiveRecordingStatus::Recording);
  EXPECT_EQ(resume_live_recording(*app_, *state_)->status, LiveRecordingStatus::Recording);  // nothing restarted
  // Taken before the second tone, so that the wait below cannot be met by the first segment's
  // event.
  const std::size_t before_second = app_->recording_events().size();
  ASSERT_TRUE(pulse_.play(speech, "mic_sink"));
  ASSERT_TRUE(app_->wait_for(of_type("segment"), before_second));
  ASSERT_TRUE(edit_live_recording_segment(*state_, board_->segments()[0].start_ms, "edited"));
  // Lines are addressed by their start time, and none starts at 999999 ms.
  EXPECT_EQ(edit_live_recording_segment(*state_, 999999, "x").error().kind(), Kind::NotActive);

  // Read while the session still exists. Audio may still arrive until the stop, so this is only a
  // lower bound for the file's length.
  const std::uint64_t recorded_before_stop = board_->recorded_ms();
  auto id = stop_live_recording(*app_, *state_);
  ASSERT_TRUE(id) << id.error().code();

  auto saved = history_->load_transcription(*id);
  ASSERT_TRUE(saved && *saved);
  const history::HistoryRecord& record = **saved;
  ASSERT_EQ(record.segments.size(), 2u);
  EXPECT_EQ(record.segments[0].text, "edited");
  EXPECT_EQ(record.segments[1].text, "heard speech");
  EXPECT_LT(record.segments[0].end_ms, record.segments[1].start_ms);
  EXPECT_TRUE(record.file_name.ends_with(".wav"));
  EXPECT_EQ(fs::path(record.file_path).parent_path(), "recordings");

  const WavFacts wav = read_wav(data_dir_ / record.file_path);
  // Header plus two bytes a sample: the size stored in the history must be that of the finished
  // file.
  EXPECT_EQ(record.file_size, 44 + 2 * wav.samples);
  EXPECT_EQ(wav.header_samples, wav.samples);
  EXPECT_GE(wav.samples / 16, recorded_before_stop);
  // Two tones of one second each; the one played during the pause would make it about 3.0.
  EXPECT_NEAR(wav.loud_seconds, 2.0, 0.08);  // the tone played while paused is not in it
  // Line times count recorded audio, not wall-clock time, so the last line must end within the
  // file (16 samples per ms).
  EXPECT_LE(record.segments[1].end_ms, wav.samples / 16);

  const auto events = app_->recording_events();
  // Numbers rise by exactly one from event to event, so a page can tell when it has missed one.
  // The first number is left open.
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"].get<std::uint64_t>(), events[i - 1]["seq"].get<std::uint64_t>() + 1);
  }
  EXPECT_EQ(events.back()["type"], "finished");
  EXPECT_EQ(events.back()["resultId"], *id);
  EXPECT_FALSE(get_live_recording(*state_));
  // The first stop has closed the session, so a second finds nothing to stop.
  EXPECT_EQ(stop_live_recording(*app_, *state_).error().code(), "415008");
  EXPECT_EQ(history_->load_usage_stats()->recording_count, 1u);
}

// The fault: a stop without detected speech deleted the file whatever it held. Only a file of
// digital silence goes now; one that heard sound stays, and the stop still answers "no speech".
TEST_F(SessionTest, StopWithoutSpeechKeepsAFileThatHeardSoundAndDropsOneOfSilence) {
  struct Case {
    const char* name;
    double amplitude;  // 0: nothing played
    bool kept;
  } cases[] = {{"digital silence", 0.0, false}, {"quiet sound below speech", 0.02, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one application, so without this the second would find the first one's
    // finished event.
    const std::size_t from = app_->recording_events().size();
    ASSERT_TRUE(start_live_recording(*app_, *state_));
    if (c.amplitude > 0) {
      ASSERT_TRUE(pulse_.play(pulse_.tone(0.5, 300, c.amplitude, 44100, 1), "mic_sink"));
    }
    // Counted after the start, so the open recording's own file is included: the silent case goes
    // from 1 to 0, the quiet one stays at 1.
    const std::size_t files_before = recordings().size();
    auto stopped = stop_live_recording(*app_, *state_);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code(), "415006");
    EXPECT_EQ(recordings().size(), c.kept ? files_before : files_before - 1);
    auto finished = app_->wait_for(of_type("finished"), from);
    ASSERT_TRUE(finished);
    // A null result tells the page that the session ended without a transcript.
    EXPECT_TRUE((*finished)["resultId"].is_null());
  }
}

// Recognition that fails never costs the recording: the transcript is saved (without lines)
// and the file kept; a segment that finds no transcriber is reported once per session.
TEST_F(SessionTest, FailedRecognitionStillSavesTheRecordingAndIsReportedOnce) {
  struct Case {
    const char* name;
    bool engine_fails;    // every run of the recogniser fails (skipped piece by piece)
    bool no_transcriber;  // the engine asks for a reload and no model can be loaded
    int error_events;
  } cases[] = {{"recogniser runs fail", true, false, 0}, {"no transcriber to be had", false, true, 1}};
  const auto speech = pulse_.tone(0.6, 300, 0.5, 44100, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loader_->asr->fail = c.engine_fails;
    ASSERT_TRUE(start_live_recording(*app_, *state_));
    // Set only once the session runs, so that the start itself does not meet the failing loads.
    loader_->asr->reload = c.no_transcriber;
    loader_->fail_loads = c.no_transcriber;
    const std::size_t from = app_->recording_events().size();
    // Two segments: the second is cut only after the first was answered.
    ASSERT_TRUE(pulse_.play(speech, "mic_sink"));
    ASSERT_TRUE(app_->wait_for(
        [](const nlohmann::json& e) {
          // A count of zero in an event other than a status change shows that the first segment
          // has been dealt with.
          return e.contains("pendingSegments") && e["pendingSegments"] == 0 && e["type"] != "status";
        },
        from));
    ASSERT_TRUE(pulse_.play(speech, "mic_sink"));
    auto id = stop_live_recording(*app_, *state_);
    ASSERT_TRUE(id) << id.error().code();
    int errors = 0;
    const auto events = app_->recording_events();
    for (std::size_t i = from; i < events.size(); ++i)
      errors += events[i]["type"] == "error" && events[i]["code"] == "415014";
    // Two segments go without a transcriber in the second case, yet one error is expected. Failed
    // runs of the recogniser raise none.
    EXPECT_EQ(errors, c.error_events);
    auto saved = history_->load_transcription(*id);
    ASSERT_TRUE(saved && *saved);
    EXPECT_TRUE((*saved)->segments.empty());
    EXPECT_TRUE(fs::exists(data_dir_ / (*saved)->file_path));
    // The loader is shared by both cases and by TearDown, so its flags are put back; `fail` is set
    // afresh at the top of the loop.
    loader_->asr->reload = false;
    loader_->fail_loads = false;
  }
}

// A microphone that goes away mid-recording: the error reaches the page, the session stops
// recording, and everything recorded before is kept and saved on stop.
TEST_F(SessionTest, AVanishedMicrophoneEndsTheRecordingWithItsErrorAndKeepsWhatWasRecorded) {
  ASSERT_TRUE(start_live_recording(*app_, *state_));
  ASSERT_TRUE(pulse_.play(pulse_.tone(1.0, 300, 0.5, 44100, 1), "mic_sink"));
  ASSERT_TRUE(app_->wait_for(of_type("segment")));
  // Removes the remapped source that serves as the microphone, while the sound server itself keeps
  // running.
  ASSERT_EQ(pulse_.pactl({"unload-module", "module-remap-source"}), 0);
  auto error = app_->wait_for(of_type("error"));
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["code"], "415003");
  // The error event may come before the state has changed, so the paused status is awaited before
  // the state is queried.
  ASSERT_TRUE(app_->wait_for([](const nlohmann::json& e) { return e["type"] == "status" && e["status"] == "paused"; }));
  EXPECT_EQ(get_live_recording(*state_)->status, LiveRecordingStatus::Paused);

  auto id = stop_live_recording(*app_, *state_);
  ASSERT_TRUE(id);
  auto saved = history_->load_transcription(*id);
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->segments.size(), 1u);
  // The whole one-second tone played before the loss must still be in the file.
  EXPECT_NEAR(read_wav(data_dir_ / (*saved)->file_path).loud_seconds, 1.0, 0.05);
}

// Each command needs an open session and answers the same code without one, while the query gives
// an empty answer instead of an error.
TEST_F(SessionTest, CommandsWithoutASessionAnswerNotActive) {
  EXPECT_EQ(pause_live_recording(*app_, *state_).error().code(), "415008");
  EXPECT_EQ(resume_live_recording(*app_, *state_).error().code(), "415008");
  EXPECT_EQ(stop_live_recording(*app_, *state_).error().code(), "415008");
  EXPECT_EQ(edit_live_recording_segment(*state_, 0, "x").error().code(), "415008");
  EXPECT_FALSE(get_live_recording(*state_));
}

TEST_F(SessionTest, AFailedStartLeavesNoFileAndNoSession) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/brevo-native", 1);
  // The variable points at a socket that does not exist just for this call. It is restored before
  // the first assertion, so a failure cannot leave it set for later tests.
  auto started = start_live_recording(*app_, *state_);
  ::setenv("PULSE_SERVER", pulse_.server().c_str(), 1);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), "415002");
  EXPECT_TRUE(recordings().empty());
  EXPECT_FALSE(state_->session);
  // The board is checked as well as the state, since each keeps its own notion of an open session.
  EXPECT_FALSE(board_->has_session());
}

// A restart waits for a recording, paused too, until it is saved; a start that fails leaves
// nothing to wait for.
TEST_F(SessionTest, ARecordingKeepsARestartWaitingUntilItIsSaved) {
  // One registry is watched throughout, so a mark left behind by the failed start would show up in
  // the later checks.
  auto registry = busy_registry(app_->states());
  ::setenv("PULSE_SERVER", "unix:/nonexistent/brevo-native", 1);
  ASSERT_FALSE(start_live_recording(*app_, *state_));
  ::setenv("PULSE_SERVER", pulse_.server().c_str(), 1);
  EXPECT_TRUE(registry->busy().empty());

  ASSERT_TRUE(start_live_recording(*app_, *state_));
  EXPECT_EQ(registry->busy(), std::vector<std::string>{"live_recording"});
  ASSERT_TRUE(pulse_.play(pulse_.tone(1.0, 300, 0.5, 44100, 1), "mic_sink"));
  ASSERT_TRUE(app_->wait_for(of_type("segment")));
  ASSERT_TRUE(pause_live_recording(*app_, *state_));
  EXPECT_EQ(registry->busy(), std::vector<std::string>{"live_recording"});

  ASSERT_TRUE(stop_live_recording(*app_, *state_));
  EXPECT_TRUE(registry->busy().empty());
}

TEST_F(SessionTest, AStateDroppedDuringARecordingStopsItAndKeepsTheFile) {
  ASSERT_TRUE(start_live_recording(*app_, *state_));
  ASSERT_TRUE(pulse_.play(pulse_.tone(1.0, 300, 0.5, 44100, 1), "mic_sink"));
  ASSERT_TRUE(app_->wait_for(of_type("segment")));
  // Destroying the state has to finish the file before it returns, as the file is read right
  // afterwards without waiting.
  state_.reset();  // the program ending with the recording open
  const auto files = recordings();
  ASSERT_EQ(files.size(), 1u);
  const WavFacts wav = read_wav(files[0]);
  EXPECT_EQ(wav.header_samples, wav.samples) << "the recorder finished the file";
  // A loose bound on purpose: this checks that audio was kept, not how much of the tone's end was
  // written.
  EXPECT_GT(wav.loud_seconds, 0.5);
}

TEST(UniqueWavPath, FallsBackToTheSessionIdWhenTheTimedNameIsTaken) {
  char pattern[] = "/tmp/brevo-path-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  EXPECT_EQ(unique_wav_path(folder, "2026-01-01 10-00-00.wav", "id"), (folder / "2026-01-01 10-00-00.wav").string());
  // The temporary stream closes at the end of the statement, so the name is taken before the next
  // call.
  std::ofstream(folder / "2026-01-01 10-00-00.wav") << "x";
  EXPECT_EQ(unique_wav_path(folder, "2026-01-01 10-00-00.wav", "id"), (folder / "id.wav").string());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brevo::live_recording::testing
