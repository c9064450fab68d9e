/*
 * Turns model files and engine factories into one loaded set of speech engines. The builder asks
 * its resolver for file paths, hands them to the factories and waits for each engine in turn, so
 * the calling thread is blocked for the whole load. The first error ends the build as plain text,
 * and engines created up to then are released with the partial result.
 */
#include "model/transcriber.h"

namespace brevo::model {

namespace {

// Blocks until the factory's future is ready and reduces its error to display text, the error type
// build() returns.
template <class T>
std::expected<T, std::string> await(std::future<std::expected<T, transcribe::SpeechError>> future) {
  auto result = future.get();
  if (!result) return std::unexpected(result.error().display());
  return std::move(*result);
}

}  // namespace

std::future<std::expected<std::string, transcribe::SpeechError>> PassthroughPunctuationEngine::punctuate(
    std::string_view text) const {
  // The value is set before the future is handed out, so a caller never waits. The text is copied,
  // so the view need not outlive the call.
  std::promise<std::expected<std::string, transcribe::SpeechError>> promise;
  promise.set_value(std::string(text));
  return promise.get_future();
}

std::expected<Transcriber, std::string> TranscriberBuilder::build() const {
  if (!model_resolver) return std::unexpected(std::string("model_resolver is required"));
  if (!vad_engine_factory) return std::unexpected(std::string("vad_engine_factory is required"));
  if (!asr_engine_factory) return std::unexpected(std::string("asr_engine_factory is required"));
  // VAD, ASR and punctuation files are all resolved before any engine is created, so a missing one
  // fails before any loading starts.
  auto vad_files = model_resolver->vad_resources();
  if (!vad_files) return std::unexpected(vad_files.error());
  auto asr_files = model_resolver->asr_resources(engine_type);
  if (!asr_files) return std::unexpected(asr_files.error());
  auto punctuation_files = model_resolver->punctuation_resources();
  if (!punctuation_files) return std::unexpected(punctuation_files.error());

  Transcriber built;
  auto vad = await(
      vad_engine_factory->create(transcribe::VadModelPaths{vad_files->config, vad_files->cmvn, vad_files->model}));
  if (!vad) return std::unexpected(vad.error());
  built.vad_engine = std::move(*vad);
  auto asr = await(asr_engine_factory->create(engine_type, std::move(*asr_files), cpu_only));
  if (!asr) return std::unexpected(asr.error());
  built.asr_engine = std::move(*asr);
  // The outer result holds an optional: empty means the model has no separate punctuation files,
  // and then no punctuation factory is needed either.
  if (!*punctuation_files) {
    built.punctuation_engine = std::make_shared<PassthroughPunctuationEngine>();
  } else {
    if (!punctuation_engine_factory) return std::unexpected(std::string("punctuation_engine_factory is required"));
    const PunctuationFiles& files = **punctuation_files;
    auto punctuation = await(
        punctuation_engine_factory->create(transcribe::PunctuationModelPaths{files.config, files.tokens, files.model}));
    if (!punctuation) return std::unexpected(punctuation.error());
    built.punctuation_engine = std::move(*punctuation);
  }
  if (diarization_enabled) {
    auto speaker_path = model_resolver->speaker_resources();
    if (!speaker_path) return std::unexpected(speaker_path.error());
    // No speaker path is not an error: the build succeeds and speaker_engine stays null.
    if (*speaker_path) {
      if (!speaker_diarization_engine_factory) {
        return std::unexpected(
            std::string("speaker_diarization_engine_factory is required when speaker diarization is enabled"));
      }
      auto speaker = await(speaker_diarization_engine_factory->create(**speaker_path));
      if (!speaker) return std::unexpected(speaker.error());
      built.speaker_engine = std::move(*speaker);
    }
  }
  return built;
}

}  // namespace brevo::model
