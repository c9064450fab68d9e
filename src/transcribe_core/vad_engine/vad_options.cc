/*
 * Turns a model's configuration into detector settings, checks that the timings fit together and
 * formats the settings as text. from_model_config does not call validate, so a caller that wants
 * the timings checked must do so itself. validate stops at the first broken rule and returns its
 * message.
 */
#include "transcribe_core/vad_engine/vad_options.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "transcribe_core/vad_engine/vad_detector.h"

namespace brevo::transcribe {

VadOptions VadOptions::from_model_config(const ModelConfig& config) {
  VadOptions o;
  // value_or steps in only for an absent key: a list that is present but empty stays empty.
  o.sil_pdf_ids = config.sil_pdf_ids.value_or(std::vector<std::size_t>{0});
  o.speech_noise_thres = config.speech_noise_thres.value_or(0.6f);
  o.speech_2_noise_ratio = config.speech_2_noise_ratio.value_or(1.0f);
  return o;
}

std::expected<void, std::string> VadOptions::validate() const {
  if (frame_ms == 0) return std::unexpected("VAD frame_ms must be greater than 0");
  // The zero check comes first because a window of 0 would pass this comparison with a frame of 0.
  if (window_size_ms < frame_ms) {
    return std::unexpected(
        fmt::format("VAD window_size_ms ({}) must be at least one frame ({} ms)", window_size_ms, frame_ms));
  }
  if (sil_to_speech_ms > window_size_ms || speech_to_sil_ms > window_size_ms) {
    return std::unexpected(
        fmt::format("VAD sil_to_speech_ms ({}) and speech_to_sil_ms ({}) must fit the window ({} ms)", sil_to_speech_ms,
                    speech_to_sil_ms, window_size_ms));
  }
  // A wider window does not lift this limit: with an 800 ms window, 600 ms passes the check above
  // and is refused here.
  if (speech_to_sil_ms > VadDetector::kLongSpeechEndSilenceMs) {
    return std::unexpected(fmt::format("VAD speech_to_sil_ms ({}) must not exceed the end silence of {} ms",
                                       speech_to_sil_ms, VadDetector::kLongSpeechEndSilenceMs));
  }
  if (noise_frames == 0) return std::unexpected("VAD noise_frames must be greater than 0");
  return {};
}

std::string VadOptions::to_string() const {
  return fmt::format(
      "VadOptions(sil_pdf_ids=[{}], speech_noise_thres={}, speech_2_noise_ratio={}, noise_frames={}, db_floor={}, "
      "snr_floor={}, frame_ms={}, window_size_ms={}, sil_to_speech_ms={}, speech_to_sil_ms={}, max_segment_ms={}, "
      "lookback_ms={}, lookahead_ms={})",
      fmt::join(sil_pdf_ids, ", "), speech_noise_thres, speech_2_noise_ratio, noise_frames, db_floor, snr_floor,
      frame_ms, window_size_ms, sil_to_speech_ms, speech_to_sil_ms, max_segment_ms, lookback_ms, lookahead_ms);
}

}  // namespace brevo::transcribe
