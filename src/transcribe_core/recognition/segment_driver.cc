/*
 * Takes the audio of one speech range through conversion, splitting, recognition and punctuation,
 * and returns transcript segments on the source timeline. Pieces are handled one after another,
 * each engine call being waited for, so results are appended in time order. A recogniser with a
 * timed interface yields tokens that are built into lines and bypass punctuation here; otherwise
 * the plain text is trimmed and punctuated. The options decide whether a failed piece is skipped
 * or ends the whole range with an error.
 */
#include "transcribe_core/recognition/segment_driver.h"

#include <chrono>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/recognition/speaker_ranges.h"
#include "transcribe_core/recognition/timeline_lines.h"
#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, which does not run backwards, so the difference is not negative and the
// cast to unsigned is sound.
std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Division rounded up, so 10 by 4 gives 3; b must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

std::expected<std::vector<AsrChunk>, SpeechError> split_ranges_for_asr_limit(AudioBuffer audio,
                                                                             const SpeechRange& range,
                                                                             std::optional<std::size_t> limit) {
  const std::uint64_t n = audio.samples.size();
  if (!limit || n <= *limit) {
    std::vector<AsrChunk> one;
    one.push_back({std::move(audio), range.start_ms, range.end_ms});
    return one;
  }
  // Interleaved samples per millisecond: 16000 Hz mono gives 16 and stereo 32. It is a multiple of
  // the channel count, so cuts at multiples of it never separate the channels of one frame. A rate
  // below 1000 Hz gives 0, which would break the divisions below.
  const std::uint64_t g = static_cast<std::uint64_t>(audio.sample_rate / 1000) * audio.channels;
  if (g == 0) return std::unexpected(SpeechError::general("ASR sample rate is too small for millisecond boundaries"));
  // The limit is rounded down to whole milliseconds; one shorter than a millisecond leaves nothing
  // to cut with.
  const std::uint64_t l = (*limit / g) * g;
  if (l == 0) return std::unexpected(SpeechError::general("ASR input limit is too small"));
  // Takes the fewest pieces that fit and spreads the samples evenly, rather than leaving a short
  // tail. With g = 16, a limit of 480000 and 1000010 samples, k is 3, a third is 333337, and
  // rounding up to a millisecond gives a step of 333344. The pieces are then 333344, 333344 and
  // 333322 long. The rounded step cannot exceed l, as l is itself a multiple of g.
  const std::uint64_t k = ceil_div(n, l);
  const std::uint64_t step = ceil_div(ceil_div(n, k), g) * g;
  const std::uint64_t count = ceil_div(n, step);
  std::vector<AsrChunk> chunks;
  chunks.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t from = i * step;
    const std::uint64_t to = std::min(n, from + step);
    auto piece =
        audio_buffer_from_interleaved(std::vector<float>(audio.samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                         audio.samples.begin() + static_cast<std::ptrdiff_t>(to)),
                                      audio.sample_rate, audio.channels);
    if (!piece) return std::unexpected(piece.error());
    // The last piece may end inside a millisecond, so it takes the range's own end; the other cuts
    // divide exactly. In the example above, with a range starting at 5000 ms, the second piece
    // starts at 25834 ms.
    const std::uint64_t end = to == n ? range.end_ms : range.start_ms + to / g;
    chunks.push_back({std::move(*piece), range.start_ms + from / g, end});
  }
  return chunks;
}

std::expected<std::vector<RecognizedSegment>, SpeechError> recognize_segments(
    std::optional<std::uint64_t> speaker, AudioBuffer audio, const RecognitionEngines& engines,
    const SpeechRange& range, const std::vector<SpeakerTurn>& turns, const RecognitionOptions& options,
    std::size_t index) {
  const AsrEngine& recognizer = *engines.recognizer;
  const std::size_t number = index + 1;
  AudioBuffer converted;
  {
    auto c = convert_audio_to_spec(audio, recognizer.expected_audio_spec());
    if (!c) return std::unexpected(c.error());
    // A borrowed result means the samples still sit in `audio`, so that buffer is moved on instead
    // of copied.
    converted = c->is_borrowed() ? std::move(audio) : c->get();
  }
  auto chunks = split_ranges_for_asr_limit(std::move(converted), range, recognizer.max_input_samples());
  if (!chunks) return std::unexpected(chunks.error());

  std::vector<RecognizedSegment> result;
  for (const AsrChunk& chunk : *chunks) {
    const auto started = Clock::now();
    if (const TimedAsrEngine* timed = recognizer.as_timed()) {
      auto tokens = timed->recognize_timed(chunk.audio, options.language).get();
      if (!tokens) {
        // Skipping loses only this piece and leaves a gap in the timeline. Returning the error
        // also discards the segments already built from earlier pieces.
        if (!options.skip_failed_recognition) return std::unexpected(tokens.error());
        log::warn(logs::kRecognize,
                  "[transcribe_core][segment] timed_asr_failed index={} elapsed_ms={} action=continue detail={}",
                  number, elapsed_ms(started), tokens.error().message);
        continue;
      }
      // Token times count from the start of the piece and must be shifted before lines are built:
      // 1200 ms in a piece starting at 25834 ms becomes 27034 ms.
      for (auto& t : *tokens) t.time_ms += chunk.start_ms;
      auto lines = build_timeline_lines(*tokens, chunk.end_ms, speaker);
      log::info(logs::kRecognize,
                "[transcribe_core][segment] timed_asr_done index={} start_ms={} end_ms={} lines={} elapsed_ms={}",
                number, chunk.start_ms, chunk.end_ms, lines.size(), elapsed_ms(started));
      result.insert(result.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
      continue;
    }
    auto text = recognizer.recognize(chunk.audio, options.language).get();
    if (!text) {
      if (!options.skip_failed_recognition) return std::unexpected(text.error());
      log::warn(logs::kRecognize, "[transcribe_core][segment] asr_failed index={} elapsed_ms={} action=continue",
                number, elapsed_ms(started));
      continue;
    }
    log::info(logs::kRecognize, "[transcribe_core][segment] asr_done index={} elapsed_ms={} raw_len={}", number,
              elapsed_ms(started), text->size());
    const std::string raw(text::trim(*text));
    // A blank result is no failure: it gives no segment whatever the options say, and the
    // punctuation engine is not called with empty text.
    if (raw.empty()) {
      log::warn(logs::kRecognize, "[transcribe_core][segment] asr_empty index={} elapsed_ms={}", number,
                elapsed_ms(started));
      continue;
    }
    const auto punct_started = Clock::now();
    std::string final_text;
    auto punctuated = engines.punctuation->punctuate(raw).get();
    if (punctuated) {
      final_text = std::move(*punctuated);
      log::info(logs::kRecognize, "[transcribe_core][segment] punct_done index={} elapsed_ms={} raw_len={} text_len={}",
                number, elapsed_ms(punct_started), raw.size(), final_text.size());
    } else if (options.skip_failed_punctuation) {
      final_text = raw;
    } else {
      return std::unexpected(punctuated.error());
    }
    // The whole range is weighed, not just this piece, so the pieces of a split range get the same
    // speaker.
    const auto who = speaker ? speaker : dominant_speaker(range.start_ms, range.end_ms, turns);
    result.push_back({who, raw, std::move(final_text), chunk.start_ms, chunk.end_ms});
  }
  return result;
}

std::pair<std::vector<RecognizedSegment>, std::string> join_segment_texts(std::vector<RecognizedSegment> segments,
                                                                          const std::string& separator) {
  std::string joined;
  // Separators go only between texts: three segments get two, and an empty list gives an empty
  // string. A segment with empty text still takes its place between separators.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined += separator;
    joined += segments[i].text;
  }
  return {std::move(segments), std::move(joined)};
}

SpeechError no_speech_segments_error() { return {SpeechError::Kind::NoSpeech, "no speech segments detected"}; }

SpeechError asr_error_from_message(std::string message) { return SpeechError::general(std::move(message)); }

}  // namespace brevo::transcribe
