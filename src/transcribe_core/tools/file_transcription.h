#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/recognition/recognized_segment.h"

namespace brevo::transcribe::tools {

// What transcribe_file is asked to do.
struct FileTranscriptionRequest {
  std::filesystem::path model_dir;
  std::optional<AsrEngineKind> engine;  // unset: from config.yaml's "model:" key
  std::optional<std::filesystem::path> vad_dir;
  std::optional<std::filesystem::path> punctuation_dir;
  std::vector<std::string> hotwords;  // contextual engine only
  std::optional<float> dither;        // unset: each engine's own
  std::string language = "auto";
};

// Wall time of each stage, in milliseconds. `inference` is the part of `vad` + `recognize` +
// `punctuate` spent in model runs (session lock, tensors, the run, copying outputs out).
struct StageTimes {
  double load = 0;
  double vad = 0;
  double recognize = 0;
  double punctuate = 0;
  double inference = 0;
  double total = 0;
};

struct FileTranscription {
  std::vector<RecognizedSegment> segments;
  StageTimes times;
};

// The recogniser kind a folder's config.yaml names: Paraformer, ContextualParaformer or
// SenseVoiceSmall. Errors name the folder.
std::expected<AsrEngineKind, std::string> engine_kind_from_config(const std::filesystem::path& model_dir);

// "paraformer-zh", "paraformer-en", "contextual", "sense-voice" (or the kinds' display names).
std::optional<AsrEngineKind> parse_engine_kind(std::string_view name);

// model_quant.onnx when present, else model.onnx.
std::filesystem::path model_file(const std::filesystem::path& dir, std::string_view stem = "model");

// Loads every engine through the factories, finds the speech ranges (the whole audio without a
// detector), recognises and punctuates them. `audio` may be of any format.
std::expected<FileTranscription, std::string> transcribe_audio(const FileTranscriptionRequest& request,
                                                               const AudioBuffer& audio,
                                                               onnx::BlockingExecutor executor = {});

}  // namespace brevo::transcribe::tools
