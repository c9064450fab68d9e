#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recording/capture.h"
#include "tests/support/pulse_fixture.h"

namespace brevo::recording {
namespace {

using testing_support::PulseFixture;
using Kind = RecordingError::Kind;

// What a stretch of 16 kHz audio held: the time in loud 10 ms frames and their typical level.
struct Heard {
  double loud_seconds = 0;
  double level = 0;  // the median RMS of the loud frames
  std::size_t samples = 0;
};

Heard measure(const std::vector<float>& samples, float loud_rms) {
  Heard heard;
  heard.samples = samples.size();
  std::vector<double> loud;
  for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
    double sum = 0;
    for (std::size_t i = at; i < at + 160; ++i) sum += samples[i] * samples[i];
    const double rms = std::sqrt(sum / 160);
    if (rms > loud_rms) loud.push_back(rms);
  }
  heard.loud_seconds = 0.01 * static_cast<double>(loud.size());
  if (!loud.empty()) {
    auto middle = loud.begin() + static_cast<std::ptrdiff_t>(loud.size() / 2);
    std::nth_element(loud.begin(), middle, loud.end());
    heard.level = *middle;
  }
  return heard;
}

// Reads chunks until `loud_seconds` of sound has come and 500 ms of quiet followed it (or the
// channel ended, or the deadline passed).
void read_until_quiet_after(Receiver<ChunkMessage>& chunks, double loud_seconds, float loud_rms,
                            std::vector<float>& all) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    bool timed_out = false;
    auto message = chunks.recv_until(deadline, timed_out);
    if (!message) break;
    if (!std::holds_alternative<std::vector<float>>(*message)) break;
    const auto& chunk = std::get<std::vector<float>>(*message);
    all.insert(all.end(), chunk.begin(), chunk.end());
    const Heard heard = measure(all, loud_rms);
    if (heard.loud_seconds + 0.05 < loud_seconds) continue;
    // Quiet tail: the last 500 ms hold no loud frame.
    if (all.size() > 8000 && measure(std::vector<float>(all.end() - 8000, all.end()), loud_rms).loud_seconds == 0)
      break;
  }
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pulse_.ready()) << pulse_.log(); }
  PulseFixture pulse_;
};

TEST_F(CaptureTest, EachSourceDeliversTheToneAt16kHzWithItsLengthAndLevel) {
  struct Case {
    const char* name;
    Source::Kind kind;
    const char* device;
    std::vector<std::string> sinks;  // where the tone is played, one after the other
  } cases[] = {
      {"default microphone (44.1 kHz mono device)", Source::Kind::Microphone, nullptr, {"mic_sink"}},
      {"named microphone", Source::Kind::Microphone, "Test Microphone", {"mic_sink"}},
      {"unknown name falls back to the default", Source::Kind::Microphone, "No Such Mic", {"mic_sink"}},
      {"system audio (48 kHz stereo monitor)", Source::Kind::SystemAudio, nullptr, {"speakers"}},
      {"both, mixed", Source::Kind::MicrophoneAndSystemAudio, nullptr, {"mic_sink", "speakers"}},
  };
  const auto tone = pulse_.tone(1.0, 440, 0.5);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.kind, std::nullopt};
    if (c.device) source.device = c.device;
    auto session = start_capture(source);
    ASSERT_TRUE(session) << session.error().debug_string();
    // One tone after the other, each heard out before the next, so the two never overlap.
    std::vector<float> all;
    double expected = 0;
    for (const std::string& sink : c.sinks) {
      ASSERT_TRUE(pulse_.play(tone, sink));
      expected += 1.0;
      read_until_quiet_after(session->chunks, expected, 0.1f, all);
    }
    const Heard heard = measure(all, 0.1f);
    EXPECT_NEAR(heard.loud_seconds, expected, 0.06);
    // The level is that of the sine (peak 0.5, RMS 0.354), taken over whole frames rather than
    // from the peak: the sound server may drop the first milliseconds of a new stream from what
    // a monitor delivers, so a tone can begin mid-wave, and the band-limited resampler rings at
    // that step, a few hundredths above the peak for a sample or two.
    EXPECT_NEAR(heard.level, 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_GT(heard.samples, static_cast<std::size_t>(expected * 16000));
  }
}

TEST_F(CaptureTest, StopDeliversALastChunkThenTheChannelEnds) {
  auto session = start_capture(Source{});
  ASSERT_TRUE(session);
  Receiver<ChunkMessage> chunks = std::move(session->chunks);
  session = std::unexpected(RecordingError(Kind::NotActive));  // dropping stops and joins the workers
  std::size_t messages = 0;
  while (auto message = chunks.recv()) {
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(*message));
    ++messages;
  }
  EXPECT_GE(messages, 1u);
}

TEST_F(CaptureTest, DevicesAreTheSourcesThatAreNotMonitors) {
  EXPECT_EQ(list_input_devices(), (std::vector<std::string>{"Test Microphone"}));
}

// A device that goes away while recording ends its capture with the disconnection error after
// the chunks it delivered (it must not leave capture waiting for blocks that never come).
TEST_F(CaptureTest, AVanishedDeviceEndsTheStreamWithItsDisconnectionError) {
  struct Case {
    Source::Kind source;
    const char* module;
    Kind kind;
  } cases[] = {
      {Source::Kind::Microphone, "module-remap-source", Kind::MicrophoneDisconnected},
      {Source::Kind::SystemAudio, "module-null-sink", Kind::SystemAudioDisconnected},
  };
  for (Case& c : cases) {
    auto session = start_capture(Source{c.source, std::nullopt});
    ASSERT_TRUE(session) << session.error().debug_string();
    ASSERT_EQ(pulse_.pactl({"unload-module", c.module}), 0);
    std::optional<RecordingError> error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool timed_out = false;
    while (auto message = session->chunks.recv_until(deadline, timed_out)) {
      if (auto* failure = std::get_if<RecordingError>(&*message)) error = *failure;
    }
    ASSERT_FALSE(timed_out);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind);
  }
}

TEST(CaptureWithoutServer, AnswersTheSourcesOwnUnavailableErrors) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/brevo-native", 1);
  struct Case {
    Source::Kind source;
    const char* device;
    Kind kind;
  } cases[] = {
      {Source::Kind::Microphone, nullptr, Kind::MicrophoneUnavailable},
      {Source::Kind::Microphone, "USB", Kind::MicrophoneUnavailable},
      {Source::Kind::SystemAudio, nullptr, Kind::SystemAudioUnavailable},
      {Source::Kind::MicrophoneAndSystemAudio, nullptr, Kind::MicrophoneUnavailable},
  };
  for (Case& c : cases) {
    Source source{c.source, std::nullopt};
    if (c.device) source.device = c.device;
    auto session = start_capture(source);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), c.kind) << session.error().debug_string();
  }
  EXPECT_TRUE(list_input_devices().empty());
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace brevo::recording
