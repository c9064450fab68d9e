#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "transcribe_core/audio/speech_range.h"

namespace brevo::transcribe {

struct VadOptions;

// Turns per-frame speech/silence decisions into speech segments: a 200 ms window opens a
// segment once 15 of its frames speak (start put 400 ms earlier), closes it after 700 ms of
// silence (500 ms once it has spoken 10 s; end put 100 ms earlier) and splits segments that
// reach 25 s, at the longest pause that began at least 10 s into the segment when there is one.
class VadDetector {
 public:
  enum class State { Idle, InSpeech };

  static constexpr std::uint32_t kEndSilenceMs = 700;
  static constexpr std::uint32_t kLongSpeechEndSilenceMs = 500;
  static constexpr std::uint32_t kLongSpeechMs = 10000;
  static constexpr std::uint32_t kPauseMinOffsetMs = 10000;

  // The timings of `options`, which must have validated.
  explicit VadDetector(const VadOptions& options);
  // The default timings.
  VadDetector();

  // Feeds the decision for frame `frame`; `is_last` marks the last frame of the stream.
  void detect_frame(bool is_silence, std::size_t frame, bool is_last);
  // At the end of the stream: closes a segment still open at `end_frame`.
  void finish(std::size_t end_frame);

  State state() const { return state_; }
  const std::vector<SpeechRange>& segments() const { return segments_; }
  // Hands out the segments finished so far.
  std::vector<SpeechRange> take_segments() { return std::exchange(segments_, {}); }

 private:
  void reset();
  void push_segment(std::size_t end_frame);
  void split_long_segment(std::size_t frame);

  std::vector<std::uint8_t> window_;
  std::size_t window_pos_ = 0;
  std::size_t window_speech_ = 0;
  bool in_silence_ = true;
  std::size_t win_frames_ = 20;
  std::size_t sil_to_speech_frames_ = 15;
  std::size_t speech_to_sil_frames_ = 15;
  State state_ = State::Idle;
  std::int64_t segment_start_ = -1;
  std::size_t last_speech_frame_ = 0;
  std::size_t silence_frames_ = 0;
  std::size_t silence_run_ = 0;
  std::optional<std::pair<std::size_t, std::size_t>> pause_;  // (first frame, length)
  std::uint32_t frame_ms_ = 10;
  std::uint32_t max_segment_ms_ = 25000;
  std::uint32_t speech_to_sil_ms_ = 150;
  std::uint32_t lookback_ms_ = 200;
  std::uint32_t lookahead_ms_ = 100;
  std::vector<SpeechRange> segments_;
};

// The per-frame speech/silence decision of one stream, from the model's scores and the frame
// energy. Keeps the stream's running noise level, which moves on frames the model calls silence.
class VadFrameClassifier {
 public:
  explicit VadFrameClassifier(const VadOptions& options, float initial_noise_db = -100.0f);

  // True for silence.
  bool is_silence(const float* scores, std::size_t classes, float energy_db);
  float noise_db() const { return noise_db_; }

 private:
  std::vector<std::size_t> sil_pdf_ids_;
  float speech_noise_thres_;
  float speech_2_noise_ratio_;
  std::uint64_t noise_frames_;
  float db_floor_;
  float snr_floor_;
  float noise_db_;
};

}  // namespace brevo::transcribe
