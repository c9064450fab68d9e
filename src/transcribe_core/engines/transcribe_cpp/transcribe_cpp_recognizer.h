#pragma once

#include <atomic>
#include <memory>

#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/speech_library/speech_library.h"

namespace brevo::transcribe {

// Loads a speech-library model into the library's registry on `executor` and wraps it in an
// engine. A load job that dies fails with "语音识别模型加载失败".
std::expected<SharedAsrEngine, SpeechError> load_transcribe_cpp_engine(std::shared_ptr<SpeechLibrary> library,
                                                                       const std::filesystem::path& model_path,
                                                                       bool cpu_only,
                                                                       const onnx::BlockingExecutor& executor);

// A recogniser over a model in the speech library's registry. Its model stays loaded while the
// engine lives. A failed run marks it for reload; it never recovers.
class TranscribeCppRecognizer final : public AsrEngine {
 public:
  TranscribeCppRecognizer(std::shared_ptr<SpeechLibrary> library, LoadedTranscribeModelInfo model,
                          onnx::BlockingExecutor executor)
      : library_(std::move(library)), model_(model), executor_(std::move(executor)) {}
  ~TranscribeCppRecognizer() override;
  TranscribeCppRecognizer(const TranscribeCppRecognizer&) = delete;
  TranscribeCppRecognizer& operator=(const TranscribeCppRecognizer&) = delete;

  AsrEngineType engine_type() const override { return AsrEngineKind::TranscribeCpp; }
  AudioSpec expected_audio_spec() const override;
  std::optional<std::size_t> max_input_samples() const override { return model_.max_input_samples; }
  bool needs_reload() const override { return needs_reload_.load(); }
  std::future<RecognitionResult> recognize(const AudioBuffer& audio, std::string_view language) const override;

  std::uint64_t model_id() const { return model_.model_id; }

 private:
  RecognitionResult run(const AudioBuffer& audio, std::string language) const;

  std::shared_ptr<SpeechLibrary> library_;
  LoadedTranscribeModelInfo model_;
  onnx::BlockingExecutor executor_;
  mutable std::atomic<bool> needs_reload_{false};
};

}  // namespace brevo::transcribe
