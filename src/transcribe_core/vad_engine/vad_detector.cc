/*
 * Decides silence or speech for a frame, then turns the run of decisions into segments in
 * milliseconds. VadFrameClassifier combines model scores with energy and a running noise level;
 * VadDetector smooths its answers with a sliding window and tracks the open segment. Both keep
 * state from frame to frame, so frames must arrive once each and in order, with one pair of
 * objects per stream. Finished segments wait in segments_ until taken.
 */
#include "transcribe_core/vad_engine/vad_detector.h"

#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/vad_engine/vad_options.h"

namespace brevo::transcribe {

VadDetector::VadDetector() : VadDetector(VadOptions{}) {}

VadDetector::VadDetector(const VadOptions& options)
    : win_frames_(options.window_size_ms / options.frame_ms),
      sil_to_speech_frames_(options.sil_to_speech_ms / options.frame_ms),
      speech_to_sil_frames_(options.speech_to_sil_ms / options.frame_ms),
      frame_ms_(options.frame_ms),
      max_segment_ms_(options.max_segment_ms),
      speech_to_sil_ms_(options.speech_to_sil_ms),
      lookback_ms_(options.lookback_ms),
      lookahead_ms_(options.lookahead_ms) {
  // The window starts as all silence, so an opening needs enough real speech frames.
  window_.assign(win_frames_, 0);
}

// Clears the open segment and the window but leaves segments_ alone, so results not yet taken
// survive.
void VadDetector::reset() {
  state_ = State::Idle;
  segment_start_ = -1;
  last_speech_frame_ = 0;
  silence_frames_ = 0;
  silence_run_ = 0;
  pause_.reset();
  std::fill(window_.begin(), window_.end(), std::uint8_t{0});
  window_speech_ = 0;
  window_pos_ = 0;
  in_silence_ = true;
}

// Frame numbers become times here: frames 60 to 990 at 10 ms give 600 to 9900 ms. Empty or
// reversed ranges are dropped.
void VadDetector::push_segment(std::size_t end_frame) {
  if (segment_start_ < 0) return;
  const std::uint64_t start_ms = static_cast<std::uint64_t>(segment_start_) * frame_ms_;
  const std::uint64_t end_ms = static_cast<std::uint64_t>(end_frame) * frame_ms_;
  if (end_ms > start_ms) segments_.push_back({start_ms, end_ms});
}

// Does nothing if the last detect_frame already closed the segment, so calling it afterwards adds
// no duplicate.
void VadDetector::finish(std::size_t end_frame) {
  if (state_ == State::InSpeech && segment_start_ >= 0) push_segment(end_frame);
}

void VadDetector::split_long_segment(std::size_t f) {
  if (pause_) {
    const auto [start, length] = *pause_;
    // Cuts mid-pause: a pause from frame 1200 lasting 30 frames is cut at 1215. The segment then
    // continues from there without returning to idle.
    const std::size_t cut = start + length / 2;
    log::info(logs::kFsmnVad, "VAD: 语音段时长超过 {}ms 兜底限制，在 {}ms 的停顿处切割 pause_ms={}", max_segment_ms_,
              static_cast<std::uint32_t>(cut) * frame_ms_, static_cast<std::uint32_t>(length) * frame_ms_);
    push_segment(cut);
    segment_start_ = static_cast<std::int64_t>(cut);
    last_speech_frame_ = f;
    pause_.reset();
    return;
  }
  // With no usable pause the cut falls on the current frame, and the window must fill with speech
  // again before a new segment opens.
  log::info(logs::kFsmnVad, "VAD: 语音段时长超过 {}ms 兜底限制，强制切割", max_segment_ms_);
  push_segment(f);
  reset();
}

void VadDetector::detect_frame(bool is_silence, std::size_t f, bool is_last) {
  const bool in_speech = state_ == State::InSpeech;
  // Pause tracking: the longest silence run (the later on a tie) starting 10 s into the segment.
  if (is_silence && in_speech) {
    silence_run_ += 1;
    const std::size_t run_start = f - (silence_run_ - 1);
    const auto offset = static_cast<std::int64_t>(run_start) - segment_start_;
    if (offset >= static_cast<std::int64_t>(kPauseMinOffsetMs / frame_ms_) &&
        (!pause_ || silence_run_ >= pause_->second)) {
      pause_ = std::pair{run_start, silence_run_};
    }
  } else {
    silence_run_ = 0;
  }

  const std::uint8_t speech = is_silence ? 0 : 1;
  // Adds the new frame and drops the oldest, keeping the count right without summing the window.
  window_speech_ = window_speech_ + speech - window_[window_pos_];
  window_[window_pos_] = speech;
  window_pos_ = (window_pos_ + 1) % win_frames_;
  const std::size_t w = window_speech_;

  if (in_silence_ && w >= sil_to_speech_frames_) {
    in_silence_ = false;
    silence_frames_ = 0;
    if (!in_speech) {
      // With default timings this is 20 + 20 = 40 frames, so opening at frame 100 starts the
      // segment at 60; near the stream's start it stops at 0.
      const auto back = static_cast<std::int64_t>(win_frames_ + lookback_ms_ / frame_ms_);
      segment_start_ = std::max<std::int64_t>(static_cast<std::int64_t>(f) - back, 0);
      state_ = State::InSpeech;
    }
    last_speech_frame_ = f;
  } else if (!in_silence_ && w <= speech_to_sil_frames_) {
    in_silence_ = true;
    silence_frames_ = 0;
    if (in_speech) last_speech_frame_ = f;
  } else if (in_silence_) {
    silence_frames_ += 1;
    if (!in_speech) return;
    const std::int64_t spoken =
        std::max<std::int64_t>(static_cast<std::int64_t>(last_speech_frame_) - segment_start_, 0);
    const std::uint32_t speaking = static_cast<std::uint32_t>(spoken) * frame_ms_;
    const std::uint32_t end_silence = speaking < kLongSpeechMs ? kEndSilenceMs : kLongSpeechEndSilenceMs;
    // The window had already seen part of the silence when it flipped, so that part is subtracted:
    // (700 - 150) / 10 = 55 frames, or 35 after long speech. The subtraction is unsigned, so
    // speech_to_sil_ms_ must not exceed 500.
    const std::size_t needed = (end_silence - speech_to_sil_ms_) / frame_ms_;
    if (silence_frames_ >= needed) {
      const std::size_t ahead = lookahead_ms_ / frame_ms_;
      push_segment(f > ahead ? f - ahead : f);
      reset();
    } else if (is_last) {
      push_segment(f);
      reset();
    }
  } else {
    silence_frames_ = 0;
    if (!in_speech) return;
    const std::uint32_t length =
        segment_start_ < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::int64_t>(f) - segment_start_) * frame_ms_;
    if (length >= max_segment_ms_) {
      split_long_segment(f);
    } else if (is_last) {
      push_segment(f);
      reset();
    } else {
      last_speech_frame_ = f;
    }
  }
}

VadFrameClassifier::VadFrameClassifier(const VadOptions& options, float initial_noise_db)
    : sil_pdf_ids_(options.sil_pdf_ids),
      speech_noise_thres_(options.speech_noise_thres),
      speech_2_noise_ratio_(options.speech_2_noise_ratio),
      noise_frames_(options.noise_frames),
      db_floor_(options.db_floor),
      snr_floor_(options.snr_floor),
      noise_db_(initial_noise_db) {}

// Frames below the energy floor return early and leave the noise level untouched.
bool VadFrameClassifier::is_silence(const float* scores, std::size_t classes, float energy_db) {
  if (energy_db < db_floor_) return true;
  float sil = 0.0f;
  for (std::size_t id : sil_pdf_ids_) {
    if (id < classes) sil += scores[id];
  }
  // The small constant keeps the logarithm finite at zero. In effect this compares 1 - sil with
  // sil raised to the ratio, plus the threshold.
  const float speech_score = std::exp(std::log(1.0f - sil + 1e-10f));
  const float noise_score = std::exp(std::log(sil + 1e-10f) * speech_2_noise_ratio_);
  if (speech_score >= noise_score + speech_noise_thres_) {
    // A frame the model scores as speech still counts as silence unless it stands far enough above
    // the noise.
    return !(energy_db >= db_floor_ && energy_db - noise_db_ >= snr_floor_);
  }
  // A level this low means no noise has been measured yet, so the first reading is taken whole.
  if (noise_db_ < -99.9f) {
    noise_db_ = energy_db;
  } else {
    const auto n = static_cast<float>(noise_frames_);
    // Moves slowly: with n = 100, level -60 and energy -50 give -59.9.
    noise_db_ = (energy_db + noise_db_ * (n - 1.0f)) / n;
  }
  return true;
}

}  // namespace brevo::transcribe
