/*
 * Runs a speech-library model behind the engine interface. The loader has the library load a model
 * on the given executor and hands the resulting id to a recognizer, whose destructor gives it back
 * to the library. Recognition checks the audio first, then runs the segment as a job on that same
 * executor.
 */
#include "transcribe_core/engines/transcribe_cpp/transcribe_cpp_recognizer.h"

#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "transcribe_core/engines/engine_audio.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

std::expected<SharedAsrEngine, SpeechError> load_transcribe_cpp_engine(std::shared_ptr<SpeechLibrary> library,
                                                                       const std::filesystem::path& model_path,
                                                                       bool cpu_only,
                                                                       const onnx::BlockingExecutor& executor) {
  auto job = onnx::run_inference_job(
      executor, [library, model_path, cpu_only] { return library->load_model(model_path, cpu_only); }, "");
  // A job that fails as a job is logged and reported with a general message; a load error inside a
  // completed job is passed on unchanged.
  if (!job) {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] model_load_join_failed detail={}", job.error());
    return std::unexpected(SpeechError::general("语音识别模型加载失败"));
  }
  if (!*job) return std::unexpected(job->error());
  return SharedAsrEngine(std::make_shared<TranscribeCppRecognizer>(std::move(library), **job, executor));
}

TranscribeCppRecognizer::~TranscribeCppRecognizer() { library_->release(model_.model_id); }

AudioSpec TranscribeCppRecognizer::expected_audio_spec() const { return speech_model_audio_spec(); }

// Rejected input returns before a job starts and leaves needs_reload_ alone; both kinds of failure
// after that point set it.
RecognitionResult TranscribeCppRecognizer::run(const AudioBuffer& audio, std::string language) const {
  if (auto ok = check_audio_spec("transcribe.cpp", speech_model_audio_spec(), audio); !ok) {
    return std::unexpected(ok.error());
  }
  if (audio.samples.empty() ||
      std::any_of(audio.samples.begin(), audio.samples.end(), [](float s) { return !std::isfinite(s); })) {
    return std::unexpected(SpeechError::general("语音识别输入无效"));
  }
  if (model_.max_input_samples && audio.samples.size() > *model_.max_input_samples) {
    return std::unexpected(SpeechError::general("语音片段超过模型输入限制"));
  }
  // The job owns a copy of the samples and a share of the library, so it does not read the
  // caller's buffer.
  auto job = onnx::run_inference_job(
      executor_,
      [library = library_, id = model_.model_id, samples = audio.samples, language = std::move(language)]() mutable {
        return library->run_segment(id, std::move(samples), language);
      },
      "");
  if (!job) {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] segment_join_failed detail={}", job.error());
    needs_reload_.store(true);
    return std::unexpected(SpeechError::general("语音片段识别失败"));
  }
  if (!*job) {
    needs_reload_.store(true);
    return std::unexpected(job->error());
  }
  return std::move(**job);
}

std::future<RecognitionResult> TranscribeCppRecognizer::recognize(const AudioBuffer& audio,
                                                                  std::string_view language) const {
  // Deferred work starts only when the caller waits on or gets the future, and runs on that
  // thread. The audio is held by reference and must outlive that call, while the language is
  // copied.
  return std::async(std::launch::deferred,
                    [this, &audio, language = std::string(language)] { return run(audio, language); });
}

}  // namespace brevo::transcribe
