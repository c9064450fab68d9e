#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "transcribe_core/audio/speech_range.h"

namespace brevo::transcribe {

struct FsmnVad;

// Turns per-frame speech/silence decisions into speech segments: a 200 ms window opens a
// segment once 15 of its frames speak (start put 400 ms earlier), closes it after 700 ms of
// silence (500 ms once it has spoken 10 s; end put 100 ms earlier) and splits segments that
// reach 25 s, at the longest pause that began at least 10 s into the segment when there is one.
struct VadDetector {
  enum class State { Idle, InSpeech };

  std::vector<std::uint8_t> window;
  std::size_t window_pos = 0;
  std::size_t window_speech = 0;
  bool in_silence = true;
  std::size_t win_frames = 20;
  std::size_t sil_to_speech_frames = 15;
  std::size_t speech_to_sil_frames = 15;
  State state = State::Idle;
  std::int64_t segment_start = -1;
  std::size_t last_speech_frame = 0;
  std::size_t silence_frames = 0;
  std::size_t silence_run = 0;
  std::optional<std::pair<std::size_t, std::size_t>> pause;  // (first frame, length)
  std::uint32_t frame_ms = 10;
  std::uint32_t max_segment_ms = 25000;
  std::uint32_t speech_to_sil_ms = 150;
  std::uint32_t lookback_ms = 200;
  std::uint32_t lookahead_ms = 100;
  std::vector<SpeechRange> segments;
};

// A fresh detector with the model's fixed timings.
VadDetector vad_detector_new(const FsmnVad& vad);
VadDetector vad_detector_new();

void vad_detect_frame(VadDetector& detector, bool is_silence, std::size_t frame, bool is_last);
void vad_push_segment(VadDetector& detector, std::size_t end_frame);

// The per-frame decision from the model's scores and the frame energy; updates the running
// noise level when the model calls the frame silence. Returns true for silence.
bool vad_frame_is_silence(const FsmnVad& vad, const float* scores, std::size_t classes, float energy_db,
                          float& noise_db);

}  // namespace brevo::transcribe
