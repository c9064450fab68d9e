/*
 * Drives one speech range through recognize_segments: the audio is converted and split at the
 * engine's input limit, each piece is recognised and, for an untimed engine, punctuated, and a
 * speaker is attached. ScriptedEngine and MarkingPunctuation stand in for the models, and run
 * wires them up and returns the engine, so a test can see what it was given. The SpeakerRanges
 * tests cover the functions that separate overlapping ranges and cut them at speaker turns, and
 * the last test covers joining texts and building errors.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"
#include "transcribe_core/recognition/segment_driver.h"
#include "transcribe_core/recognition/speaker_ranges.h"

namespace brevo::transcribe {
namespace {

template <class T>
std::future<T> ready(T value) {
  // The promise may go out of scope here because its value is already set. The future keeps the
  // shared state, and get() returns at once.
  std::promise<T> p;
  p.set_value(std::move(value));
  return p.get_future();
}

// A recogniser that answers from a script, one answer per call, and records what it was given.
class ScriptedEngine : public TimedAsrEngine {
 public:
  ScriptedEngine(std::optional<std::size_t> limit, std::vector<RecognitionResult> script, bool timed = false)
      : limit_(limit), script_(std::move(script)), timed_(timed) {}

  AsrEngineType engine_type() const override { return AsrEngineKind::ParaformerChinese; }
  AudioSpec expected_audio_spec() const override { return {16000, 1}; }
  // An empty optional means no limit, and the audio is then passed on in one piece.
  std::optional<std::size_t> max_input_samples() const override { return limit_; }
  bool needs_reload() const override { return false; }
  // This choice decides the path: with a null pointer the driver has only recognize to call,
  // otherwise it can ask for tokens with times.
  const TimedAsrEngine* as_timed() const override { return timed_ ? this : nullptr; }
  std::future<RecognitionResult> recognize(const AudioBuffer& audio, std::string_view language) const override {
    return ready(next(audio, language));
  }
  std::future<TimedRecognitionResult> recognize_timed(const AudioBuffer& audio,
                                                      std::string_view language) const override {
    auto text = next(audio, language);
    if (!text) return ready(TimedRecognitionResult(std::unexpected(text.error())));
    // One token per character, 100 ms apart.
    std::vector<TimedToken> tokens;
    // substr takes one byte at a time, so scripts for a timed engine should be ASCII. "ab" gives
    // "a" at 0 ms and "b" at 100 ms.
    for (std::size_t i = 0; i < text->size(); ++i) tokens.push_back({text->substr(i, 1), i * 100});
    return ready(TimedRecognitionResult(std::move(tokens)));
  }

  // The recognise methods are const, so the record has to be mutable. Both lists grow by one entry
  // per call under the mutex and stay in step.
  mutable std::mutex mutex;
  mutable std::vector<std::size_t> sizes;
  mutable std::vector<std::string> languages;

 private:
  RecognitionResult next(const AudioBuffer& audio, std::string_view language) const {
    std::lock_guard lock(mutex);
    EXPECT_EQ(audio.spec(), (AudioSpec{16000, 1}));
    sizes.push_back(audio.samples.size());
    languages.emplace_back(language);
    // The size was pushed above, so the first call reads entry 0. at() throws when there are more
    // calls than answers, which makes an unexpected extra call fail the test.
    return script_.at(sizes.size() - 1);
  }
  std::optional<std::size_t> limit_;
  std::vector<RecognitionResult> script_;
  bool timed_;
};

// Adds "。" so that punctuated text can be told from raw text, or fails on each call when asked to.
class MarkingPunctuation : public PunctuationEngine {
 public:
  explicit MarkingPunctuation(bool fail) : fail_(fail) {}
  std::future<std::expected<std::string, SpeechError>> punctuate(std::string_view text) const override {
    if (fail_)
      return ready(std::expected<std::string, SpeechError>(std::unexpected(SpeechError::general("punc down"))));
    return ready(std::expected<std::string, SpeechError>(std::string(text) + "。"));
  }

 private:
  bool fail_;
};

RecognitionResult fail(std::string m) { return std::unexpected(SpeechError::general(std::move(m))); }
// At this rate 16 samples make a millisecond, so n = 16000 is one second.
AudioBuffer steady_mono16k(std::size_t n) {
  return *audio_buffer_from_interleaved(std::vector<float>(n, 0.1f), 16000, 1);
}

struct Run {
  std::shared_ptr<ScriptedEngine> engine;
  std::expected<std::vector<RecognizedSegment>, SpeechError> result;
};

// A speaker that is passed in is used as it is; without one, the speaker is chosen from turns. The
// engine is shared with the returned Run, so its records can still be read after the call.
Run run(std::optional<std::size_t> limit, std::vector<RecognitionResult> script, AudioBuffer audio, SpeechRange range,
        RecognitionOptions options = {}, bool timed = false, bool punc_fails = false,
        std::optional<std::uint64_t> speaker = {}, std::vector<SpeakerTurn> turns = {}) {
  auto engine = std::make_shared<ScriptedEngine>(limit, std::move(script), timed);
  RecognitionEngines engines{engine, std::make_shared<MarkingPunctuation>(punc_fails)};
  auto result = recognize_segments(speaker, std::move(audio), engines, range, turns, options, 0);
  return {engine, std::move(result)};
}

TEST(SegmentDriver, TimedRecogniserSplitsThirtySecondsIntoTwoLinesOnTheSourceTimeline) {
  // 480000 samples exceed the limit of 400000 and are halved into pieces of 15 s, so the second
  // starts at 10000 + 15000 = 25000. Each line ends 1000 ms after its last token, not at the end
  // of its piece: the token at 100 ms gives 11100.
  auto r =
      run(400000, {"ab", "cd"}, steady_mono16k(480000), {10000, 40000}, {.language = "ja"}, /*timed=*/true, false, 3);
  ASSERT_TRUE(r.result.has_value()) << r.result.error().message;
  EXPECT_EQ(r.engine->sizes, (std::vector<std::size_t>{240000, 240000}));
  EXPECT_EQ(r.engine->languages, (std::vector<std::string>{"ja", "ja"}));
  // No punctuation on timeline lines; the speaker argument is kept as it is.
  EXPECT_EQ(*r.result, (std::vector<RecognizedSegment>{{3, "ab", "ab", 10000, 11100}, {3, "cd", "cd", 25000, 26100}}));
}

TEST(SegmentDriver, SplittingErrorsAndTheBalancedStep) {
  // A millisecond is 16 samples here, so a limit of 15 cannot hold even the shortest piece.
  auto tiny = run(15, {}, steady_mono16k(480), {0, 30});
  ASSERT_FALSE(tiny.result.has_value());
  EXPECT_EQ(tiny.result.error().message, "ASR input limit is too small");
  // At 500 Hz a millisecond is half a sample, so cuts cannot fall on whole milliseconds.
  auto slow = split_ranges_for_asr_limit(*audio_buffer_from_interleaved(std::vector<float>(100), 500, 1), {0, 200}, 10);
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().message, "ASR sample rate is too small for millisecond boundaries");
  // 35000 samples under a 16000 limit: three balanced pieces of 11680 (730 ms), the last shorter.
  auto pieces = split_ranges_for_asr_limit(steady_mono16k(35000), {1000, 3190}, 16000);
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 3u);
  // A third of 35000 samples is about 729.2 ms, which is rounded up to 730 so that pieces start on
  // whole milliseconds: 1000, 1730 and 2460. The last piece gets the other 11640 samples. Its end
  // is the range's own 3190, although those samples last only 727.5 ms.
  EXPECT_EQ((*pieces)[0].audio.samples.size(), 11680u);
  EXPECT_EQ((*pieces)[1].start_ms, 1730u);
  EXPECT_EQ((*pieces)[2].start_ms, 2460u);
  EXPECT_EQ((*pieces)[2].end_ms, 3190u);
  EXPECT_EQ((*pieces)[2].audio.samples.size(), 35000u - 2 * 11680u);
  // With no limit the range's end is kept too, although 100 samples last only 6.25 ms.
  auto whole = split_ranges_for_asr_limit(steady_mono16k(100), {0, 7}, std::nullopt);
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ((*whole)[0].end_ms, 7u);
}

TEST(SegmentDriver, BlankPiecesFailuresAndPunctuation) {
  // Three pieces: a blank one is left out, the others are punctuated.
  auto blank = run(16000, {"  你好 ", " \u3000", "再见"}, steady_mono16k(48000), {0, 3000});
  ASSERT_TRUE(blank.result.has_value());
  // The limit makes three pieces of one second, and the missing 1000 to 2000 is the blank one. The
  // spaces around the first text are trimmed before punctuation.
  EXPECT_EQ(*blank.result, (std::vector<RecognizedSegment>{{std::nullopt, "你好", "你好。", 0, 1000},
                                                           {std::nullopt, "再见", "再见。", 2000, 3000}}));
  // The second of three fails: skipped, or the end of the call.
  auto skipped = run(16000, {"一", fail("boom"), "三"}, steady_mono16k(48000), {0, 3000});
  ASSERT_TRUE(skipped.result.has_value());
  EXPECT_EQ(skipped.result->size(), 2u);
  auto stopped =
      run(16000, {"一", fail("boom"), "三"}, steady_mono16k(48000), {0, 3000}, {.skip_failed_recognition = false});
  ASSERT_FALSE(stopped.result.has_value());
  EXPECT_EQ(stopped.result.error().message, "boom");
  // Only two calls were made, so the third piece is not recognised once the second has failed.
  EXPECT_EQ(stopped.engine->sizes.size(), 2u);
  // Punctuation failures keep the raw text, or end the call.
  auto raw = run(std::nullopt, {"你好"}, steady_mono16k(16000), {0, 1000}, {}, false, /*punc_fails=*/true);
  ASSERT_TRUE(raw.result.has_value());
  EXPECT_EQ((*raw.result)[0].text, "你好");
  auto punc_error =
      run(std::nullopt, {"你好"}, steady_mono16k(16000), {0, 1000}, {.skip_failed_punctuation = false}, false, true);
  ASSERT_FALSE(punc_error.result.has_value());
  EXPECT_EQ(punc_error.result.error().message, "punc down");
}

TEST(SegmentDriver, ConvertsTheAudioAndPicksTheSpeakerOfTheRange) {
  // 88200 interleaved samples over two channels are one second at 44100 Hz, so after conversion
  // the engine gets 16000 mono samples.
  auto stereo = *audio_buffer_from_interleaved(std::vector<float>(88200, 0.1f), 44100, 2);
  // The range 1000 to 2000 overlaps each of the first two turns by 500 ms and does not reach the
  // third.
  const std::vector<SpeakerTurn> turns{{0, 1500, 1}, {1500, 3000, 2}, {3000, 4000, 7}};
  auto r = run(std::nullopt, {"好"}, std::move(stereo), {1000, 2000}, {}, false, false, std::nullopt, turns);
  ASSERT_TRUE(r.result.has_value());
  EXPECT_EQ(r.engine->sizes, (std::vector<std::size_t>{16000}));
  EXPECT_EQ((*r.result)[0].speaker, 2u);  // equal overlaps: the later turn wins
  // No turn touches this range, and the nearest one is not used in its place.
  EXPECT_EQ(dominant_speaker(5000, 6000, turns), std::nullopt);
}

TEST(SpeakerRanges, OverlapsMeetAtASpeakerChangeOrTheMiddle) {
  // The ranges share 4000 to 5000. The first turns change speaker at 4500, which is also the
  // middle, so only the change at 4200 below tells the two rules apart.
  const std::vector<SpeechRange> ranges{{0, 5000}, {4000, 9000}};
  const std::vector<SpeakerTurn> turns{{0, 4500, 1}, {4500, 9000, 2}};
  const std::vector<SpeechRange> expected{{0, 4500}, {4500, 9000}};
  EXPECT_EQ(resolve_range_overlaps(ranges, turns), expected);
  EXPECT_EQ(resolve_range_overlaps(ranges, {}), expected);
  const std::vector<SpeakerTurn> change_at_4200{{0, 4200, 1}, {4200, 9000, 2}};
  EXPECT_EQ(resolve_range_overlaps(ranges, change_at_4200), (std::vector<SpeechRange>{{0, 4200}, {4200, 9000}}));
  const std::vector<SpeechRange> apart{{0, 1000}, {2000, 3000}};
  // Ranges that do not overlap keep the gap between them.
  EXPECT_EQ(resolve_range_overlaps(apart, turns), apart);
}

TEST(SpeakerRanges, RangesAreCutAtSpeakerTurns) {
  const std::vector<SpeakerTurn> turns{{0, 3000, 0}, {5000, 12000, 1}};
  // Nobody speaks from 3000 to 5000, and that gap stays with speaker 0 until the next turn starts.
  EXPECT_EQ(split_range_by_speaker_turns({1000, 9000}, turns),
            (std::vector<SpeakerRange>{{0, 1000, 5000}, {1, 5000, 9000}}));
  // A lone turn that begins after the range gives it no speaker.
  EXPECT_EQ(split_range_by_speaker_turns({1000, 2000}, std::vector<SpeakerTurn>{{5000, 6000, 4}}),
            (std::vector<SpeakerRange>{{std::nullopt, 1000, 2000}}));
  // A gap before the first turn goes to that turn; the tail to the last speaker; one speaker merges.
  const std::vector<SpeakerTurn> same{{2000, 3000, 5}, {3500, 4000, 5}};
  EXPECT_EQ(split_range_by_speaker_turns({1000, 6000}, same), (std::vector<SpeakerRange>{{5, 1000, 6000}}));
  // The empty second range is kept in the output, but without a speaker, although the turn from
  // 5000 to 12000 covers it.
  const std::vector<SpeechRange> ranges{{1000, 9000}, {9500, 9500}};
  EXPECT_EQ(ranges_from_pairs(ranges, turns),
            (std::vector<SpeakerRange>{{0, 1000, 5000}, {1, 5000, 9000}, {std::nullopt, 9500, 9500}}));
  EXPECT_EQ(ranges_from_pairs(ranges, {}),
            (std::vector<SpeakerRange>{{std::nullopt, 1000, 9000}, {std::nullopt, 9500, 9500}}));
}

TEST(SegmentTexts, JoinAndErrors) {
  EXPECT_EQ(join_segment_texts({}, "\n").second, "");
  std::vector<RecognizedSegment> two{{std::nullopt, "a", "A", 0, 1}, {std::nullopt, "b", "B", 1, 2}};
  // The text is built from the punctuated field, "A" and "B", with the separator only between
  // segments. The segments come back unchanged.
  auto [segments, text] = join_segment_texts(two, "\n");
  EXPECT_EQ(text, "A\nB");
  EXPECT_EQ(segments, two);
  // Finding no speech has a kind of its own, so a caller can tell it from other failures without
  // comparing messages.
  EXPECT_EQ(no_speech_segments_error(), (SpeechError{SpeechError::Kind::NoSpeech, "no speech segments detected"}));
  EXPECT_EQ(asr_error_from_message("x"), SpeechError::general("x"));
}

}  // namespace
}  // namespace brevo::transcribe
