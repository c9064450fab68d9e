#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/engines/progress.h"
#include "transcribe_core/fbank_extractor/fbank_options.h"
#include "transcribe_core/onnx/session_options.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// How speakers are told apart. The diarizer is always built with these defaults; all times
// are milliseconds.
struct SpeakerDiarizationConfig {
  std::optional<std::size_t> num_speakers;  // nothing lets clustering choose
  std::string input_name = "feature";       // the embedding model's input tensor
  std::string output_name = "embedding";    // and its output tensor
  std::optional<float> merge_threshold = 0.8f;
  std::uint64_t window_ms = 1500;
  std::uint64_t hop_ms = 1000;
  std::uint64_t min_window_ms = 750;
  std::uint64_t turn_merge_gap = 0;
  std::uint64_t range_padding_ms = 0;
  std::uint64_t region_merge_gap = 0;
  std::uint64_t fbank_bins = 80;
  std::uint64_t max_speakers = 15;
  std::uint64_t min_cluster_size = 4;
  std::uint32_t sample_rate = 16000;
  float min_rms = 0.0001f;
  float ahc_threshold = 0.4f;

  // Checked before any model file is touched: "speaker diarization window_ms and hop_ms must be
  // greater than 0", "… fbank_bins must be greater than 0", "… sample_rate must be greater than 0".
  std::expected<void, std::string> validate() const;
  // One line with every field.
  std::string to_string() const;

  // The filterbank the embeddings are computed on: sample_rate, fbank_bins, no dither, Povey.
  FbankOptions fbank_options() const;
  // The embedding model's session: the runtime's defaults.
  onnx::SessionOptions session_options() const { return {}; }
  // sample_rate, 1 channel.
  AudioSpec audio_spec() const { return AudioSpec{sample_rate, 1}; }
};

// One speaker's turn; consecutive turns of a result never overlap and come in time order.
struct SpeakerTurn {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::size_t speaker = 0;  // 0-based, numbered in order of first appearance

  bool operator==(const SpeakerTurn&) const = default;
};

using DiarizationResult = std::expected<std::vector<SpeakerTurn>, SpeechError>;

// Tells apart the speakers of a whole decoded file. Shared between tasks; a run keeps no state
// in the engine.
class SpeakerDiarizationEngine {
 public:
  virtual ~SpeakerDiarizationEngine() = default;

  // The format the audio must already be in; other formats are refused.
  virtual AudioSpec expected_audio_spec() const = 0;
  // The turns of the speech in `ranges`. The future borrows the engine, the audio, the ranges
  // and the callback until it is done; an error from the callback ends the run with it.
  virtual std::future<DiarizationResult> diarize_with_progress(const AudioBuffer& audio,
                                                               std::span<const SpeechRange> ranges,
                                                               ProgressCallback progress) const = 0;
  // diarize_with_progress with a callback that ignores every report.
  std::future<DiarizationResult> diarize(const AudioBuffer& audio, std::span<const SpeechRange> ranges) const {
    return diarize_with_progress(audio, ranges,
                                 [](const ProgressUpdate&) -> std::expected<void, SpeechError> { return {}; });
  }
};

using SharedSpeakerDiarizationEngine = std::shared_ptr<const SpeakerDiarizationEngine>;

class SpeakerDiarizationEngineFactory {
 public:
  virtual ~SpeakerDiarizationEngineFactory() = default;
  // Builds the diarizer from the speaker-embedding model file, on the thread that waits.
  virtual std::future<std::expected<SharedSpeakerDiarizationEngine, SpeechError>> create(
      std::filesystem::path model_path) = 0;
};

}  // namespace brevo::transcribe
