#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/onnx/session_options.h"

namespace brevo::transcribe {

inline constexpr int kVadIntraOpThreads = 2;

// Everything the voice-activity detector decides with. The decision thresholds come from the
// model's config.yaml (from_model_config); the timings are fixed by the detector's design and
// only tests change them.
struct VadOptions {
  // Per-frame decision.
  std::vector<std::size_t> sil_pdf_ids{0};  // model classes that mean silence
  float speech_noise_thres = 0.6f;
  float speech_2_noise_ratio = 1.0f;
  std::uint64_t noise_frames = 100;  // the running noise level averages over this many frames
  float db_floor = -100.0f;
  float snr_floor = -100.0f;

  // Segmentation.
  std::uint32_t frame_ms = 10;
  std::uint32_t window_size_ms = 200;
  std::uint32_t sil_to_speech_ms = 150;
  std::uint32_t speech_to_sil_ms = 150;
  std::uint32_t max_segment_ms = 25000;
  std::uint32_t lookback_ms = 200;
  std::uint32_t lookahead_ms = 100;

  // The decision keys of config.yaml over the defaults: sil_pdf_ids, speech_noise_thres and
  // speech_2_noise_ratio, each where present.
  static VadOptions from_model_config(const ModelConfig& config);

  // Refuses timings the detector cannot run with: a zero frame, a window shorter than a frame,
  // a turn threshold longer than the window, a speech-to-silence time beyond the shortest end
  // silence (500 ms), no frames to average noise over.
  std::expected<void, std::string> validate() const;
  // One line with every field, e.g. "VadOptions(sil_pdf_ids=[0], speech_noise_thres=0.6, …)".
  std::string to_string() const;
};

}  // namespace brevo::transcribe
