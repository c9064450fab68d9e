#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/punctuation_engine.h"
#include "transcribe_core/engines/speaker_diarization.h"
#include "transcribe_core/recognition/recognized_segment.h"

namespace brevo::transcribe {

// What recognition of a range needs of the loaded models; only read.
struct RecognitionEngines {
  SharedAsrEngine recognizer;
  SharedPunctuationEngine punctuation;
};

struct RecognitionOptions {
  std::string text_separator;           // used by join_segment_texts only
  bool skip_failed_recognition = true;  // a failed piece is logged and left out
  bool skip_failed_punctuation = true;  // a piece whose punctuation fails keeps its raw text
  std::string language = "auto";        // passed to every recogniser call
};

// A piece of a range no longer than the recogniser accepts, on the source timeline.
struct AsrChunk {
  AudioBuffer audio;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// Recognises the audio of one speech range (any format) into segments in time order: converted
// to the recogniser's format, cut to its input limit, each piece recognised and punctuated (or,
// for a timed recogniser, cut into timeline lines). `speaker` names the speaker of the whole
// range; without it the turn overlapping the range most decides. `index` counts ranges from 0
// (logs show index + 1). Waits for the engines' futures.
std::expected<std::vector<RecognizedSegment>, SpeechError> recognize_segments(
    std::optional<std::uint64_t> speaker, AudioBuffer audio, const RecognitionEngines& engines,
    const SpeechRange& range, const std::vector<SpeakerTurn>& turns, const RecognitionOptions& options,
    std::size_t index);

// Balanced pieces of at most `limit` samples on whole-millisecond boundaries; the whole buffer
// (not copied) when it fits or there is no limit. The last piece ends at the range's end.
std::expected<std::vector<AsrChunk>, SpeechError> split_ranges_for_asr_limit(AudioBuffer audio,
                                                                             const SpeechRange& range,
                                                                             std::optional<std::size_t> limit);

// The texts of the segments joined with `separator`, and the segments unchanged.
std::pair<std::vector<RecognizedSegment>, std::string> join_segment_texts(std::vector<RecognizedSegment> segments,
                                                                          const std::string& separator);

// "no speech segments detected", of kind NoSpeech.
SpeechError no_speech_segments_error();
// A general error with `message`.
SpeechError asr_error_from_message(std::string message);

}  // namespace brevo::transcribe
