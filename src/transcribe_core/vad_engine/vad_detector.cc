#include "transcribe_core/log_channels.h"
#include "transcribe_core/vad_engine/vad_detector.h"

#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "transcribe_core/vad_engine/fsmn_vad.h"

namespace brevo::transcribe {

namespace {

constexpr std::uint32_t kEndSilenceMs = 700;
constexpr std::uint32_t kLongSpeechEndSilenceMs = 500;
constexpr std::uint32_t kLongSpeechMs = 10000;
constexpr std::uint32_t kPauseMinOffsetMs = 10000;

void reset(VadDetector& d) {
  d.state = VadDetector::State::Idle;
  d.segment_start = -1;
  d.last_speech_frame = 0;
  d.silence_frames = 0;
  d.silence_run = 0;
  d.pause.reset();
  std::fill(d.window.begin(), d.window.end(), std::uint8_t{0});
  d.window_speech = 0;
  d.window_pos = 0;
  d.in_silence = true;
}

void split_long_segment(VadDetector& d, std::size_t f) {
  if (d.pause) {
    const auto [start, length] = *d.pause;
    const std::size_t cut = start + length / 2;
    log::info(logs::kFsmnVad, "VAD: 语音段时长超过 {}ms 兜底限制，在 {}ms 的停顿处切割 pause_ms={}", d.max_segment_ms,
              static_cast<std::uint32_t>(cut) * d.frame_ms, static_cast<std::uint32_t>(length) * d.frame_ms);
    vad_push_segment(d, cut);
    d.segment_start = static_cast<std::int64_t>(cut);
    d.last_speech_frame = f;
    d.pause.reset();
    return;
  }
  log::info(logs::kFsmnVad, "VAD: 语音段时长超过 {}ms 兜底限制，强制切割", d.max_segment_ms);
  vad_push_segment(d, f);
  reset(d);
}

}  // namespace

VadDetector vad_detector_new() {
  VadDetector d;
  d.window.assign(d.win_frames, 0);
  return d;
}

VadDetector vad_detector_new(const FsmnVad& vad) {
  VadDetector d;
  d.frame_ms = vad.frame_ms;
  d.win_frames = vad.window_size_ms / vad.frame_ms;
  d.sil_to_speech_frames = vad.sil_to_speech_ms / vad.frame_ms;
  d.speech_to_sil_frames = vad.speech_to_sil_ms / vad.frame_ms;
  d.speech_to_sil_ms = vad.speech_to_sil_ms;
  d.window.assign(d.win_frames, 0);
  return d;
}

void vad_push_segment(VadDetector& d, std::size_t end_frame) {
  if (d.segment_start < 0) return;
  const std::uint64_t start_ms = static_cast<std::uint64_t>(d.segment_start) * d.frame_ms;
  const std::uint64_t end_ms = static_cast<std::uint64_t>(end_frame) * d.frame_ms;
  if (end_ms > start_ms) d.segments.push_back({start_ms, end_ms});
}

void vad_detect_frame(VadDetector& d, bool is_silence, std::size_t f, bool is_last) {
  const bool in_speech = d.state == VadDetector::State::InSpeech;
  // Pause tracking: the longest silence run (the later on a tie) starting 10 s into the segment.
  if (is_silence && in_speech) {
    d.silence_run += 1;
    const std::size_t run_start = f - (d.silence_run - 1);
    const auto offset = static_cast<std::int64_t>(run_start) - d.segment_start;
    if (offset >= static_cast<std::int64_t>(kPauseMinOffsetMs / d.frame_ms) &&
        (!d.pause || d.silence_run >= d.pause->second)) {
      d.pause = std::pair{run_start, d.silence_run};
    }
  } else {
    d.silence_run = 0;
  }

  const std::uint8_t speech = is_silence ? 0 : 1;
  d.window_speech = d.window_speech + speech - d.window[d.window_pos];
  d.window[d.window_pos] = speech;
  d.window_pos = (d.window_pos + 1) % d.win_frames;
  const std::size_t w = d.window_speech;

  if (d.in_silence && w >= d.sil_to_speech_frames) {
    d.in_silence = false;
    d.silence_frames = 0;
    if (!in_speech) {
      const auto back = static_cast<std::int64_t>(d.win_frames + d.lookback_ms / d.frame_ms);
      d.segment_start = std::max<std::int64_t>(static_cast<std::int64_t>(f) - back, 0);
      d.state = VadDetector::State::InSpeech;
    }
    d.last_speech_frame = f;
  } else if (!d.in_silence && w <= d.speech_to_sil_frames) {
    d.in_silence = true;
    d.silence_frames = 0;
    if (in_speech) d.last_speech_frame = f;
  } else if (d.in_silence) {
    d.silence_frames += 1;
    if (!in_speech) return;
    const std::int64_t spoken = std::max<std::int64_t>(static_cast<std::int64_t>(d.last_speech_frame) - d.segment_start, 0);
    const std::uint32_t speaking = static_cast<std::uint32_t>(spoken) * d.frame_ms;
    const std::uint32_t end_silence = speaking < kLongSpeechMs ? kEndSilenceMs : kLongSpeechEndSilenceMs;
    const std::size_t needed = (end_silence - d.speech_to_sil_ms) / d.frame_ms;
    if (d.silence_frames >= needed) {
      const std::size_t ahead = d.lookahead_ms / d.frame_ms;
      vad_push_segment(d, f > ahead ? f - ahead : f);
      reset(d);
    } else if (is_last) {
      vad_push_segment(d, f);
      reset(d);
    }
  } else {
    d.silence_frames = 0;
    if (!in_speech) return;
    const std::uint32_t length =
        d.segment_start < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::int64_t>(f) - d.segment_start) * d.frame_ms;
    if (length >= d.max_segment_ms) {
      split_long_segment(d, f);
    } else if (is_last) {
      vad_push_segment(d, f);
      reset(d);
    } else {
      d.last_speech_frame = f;
    }
  }
}

bool vad_frame_is_silence(const FsmnVad& vad, const float* scores, std::size_t classes, float energy_db,
                          float& noise_db) {
  if (energy_db < vad.db_floor) return true;
  float sil = 0.0f;
  for (std::size_t id : vad.sil_pdf_ids) {
    if (id < classes) sil += scores[id];
  }
  const float speech_score = std::exp(std::log(1.0f - sil + 1e-10f));
  const float noise_score = std::exp(std::log(sil + 1e-10f) * vad.speech_2_noise_ratio);
  if (speech_score >= noise_score + vad.speech_noise_thres) {
    return !(energy_db >= vad.db_floor && energy_db - noise_db >= vad.snr_floor);
  }
  if (noise_db < -99.9f) {
    noise_db = energy_db;
  } else {
    const auto n = static_cast<float>(vad.noise_frames);
    noise_db = (energy_db + noise_db * (n - 1.0f)) / n;
  }
  return true;
}

}  // namespace brevo::transcribe
