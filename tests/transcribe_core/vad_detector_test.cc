#include <gtest/gtest.h>

#include "transcribe_core/vad_engine/vad_detector.h"
#include "transcribe_core/vad_engine/vad_options.h"

namespace brevo::transcribe {
namespace {

// Frames decided as speech exactly in [from, to) (10 ms frames), silence elsewhere.
struct Span {
  std::size_t from, to;
};

std::vector<SpeechRange> detect(std::size_t frames, const std::vector<Span>& speech) {
  VadDetector d;
  for (std::size_t f = 0; f < frames; ++f) {
    bool is_speech = false;
    for (const auto& s : speech) is_speech = is_speech || (f >= s.from && f < s.to);
    d.detect_frame(!is_speech, f, f + 1 == frames);
  }
  d.finish(frames);
  return d.take_segments();
}

using Ranges = std::vector<SpeechRange>;

TEST(VadDetector, SegmentBoundsFromTheWindow) {
  // Opens at frame 114 (start 40 frames earlier), window silent at 304, 55 frames later ends at
  // 359, end put 10 frames earlier.
  EXPECT_EQ(detect(500, {{100, 300}}), (Ranges{{740, 3490}}));
  // Two utterances with a long pause give two segments; a short pause keeps one.
  EXPECT_EQ(detect(900, {{100, 300}, {500, 700}}), (Ranges{{740, 3490}, {4740, 7490}}));
  EXPECT_EQ(detect(900, {{100, 300}, {330, 500}}), (Ranges{{740, 5490}}));
  EXPECT_TRUE(detect(1000, {}).empty());
}

TEST(VadDetector, ShorterEndSilenceAfterTenSeconds) {
  // 12 s spoken: 35 silent frames after the window turns (frame 1304) end it at 1339 − 10.
  EXPECT_EQ(detect(1600, {{100, 1300}}), (Ranges{{740, 13290}}));
}

TEST(VadDetector, LongSpeechIsForcedToSplit) {
  // 30 s without pause: cut 25 s after the start; the next opens 15 frames later, 40 earlier.
  EXPECT_EQ(detect(3400, {{100, 3100}}), (Ranges{{740, 25740}, {25490, 31490}}));
}

TEST(VadDetector, LongSpeechSplitsInsideALatePause) {
  // A 200 ms pause 15 s in: cut in its middle (15.1 s); the next segment starts at the cut.
  // (A pause of 300 ms would already end the segment: after 10 s of speech 35 silent frames
  // suffice, and the window adds 14 frames of lag while speech resumes.)
  EXPECT_EQ(detect(3300, {{0, 1500}, {1520, 3000}}), (Ranges{{0, 15100}, {15100, 30290}}));
  // A pause less than 10 s after the start is never used: a forced cut, then a new segment.
  EXPECT_EQ(detect(2600, {{0, 500}, {530, 2600}}), (Ranges{{0, 25000}, {24750, 25990}}));
}

TEST(VadDetector, StreamEndingInSpeechClosesAtTheLastFrame) {
  EXPECT_EQ(detect(300, {{100, 300}}), (Ranges{{740, 2990}}));
  // The window has just turned to speech at the last frame: closed at the frame count.
  EXPECT_EQ(detect(115, {{100, 115}}), (Ranges{{740, 1150}}));
}

TEST(VadDecision, EnergyFloorModelScoreAndNoiseLevel) {
  VadFrameClassifier c{VadOptions{}};
  const float silent[2] = {0.9f, 0.1f};
  const float speaking[2] = {0.1f, 0.9f};
  EXPECT_TRUE(c.is_silence(speaking, 2, -150.0f));
  EXPECT_EQ(c.noise_db(), -100.0f);
  EXPECT_TRUE(c.is_silence(silent, 2, -40.0f));
  EXPECT_EQ(c.noise_db(), -40.0f);  // the first silent frame sets the level
  EXPECT_TRUE(c.is_silence(silent, 2, 60.0f));
  EXPECT_FLOAT_EQ(c.noise_db(), -39.0f);  // later ones move it by 1/100
  EXPECT_FALSE(c.is_silence(speaking, 2, -30.0f));
  EXPECT_FLOAT_EQ(c.noise_db(), -39.0f);
  VadFrameClassifier loud{VadOptions{}, 50.0f};
  EXPECT_TRUE(loud.is_silence(speaking, 2, -60.0f));  // 110 dB below the noise
}

}  // namespace
}  // namespace brevo::transcribe
