/*
 * Turns model files into ready engines for voice detection, recognition, punctuation and speaker
 * diarization. Each create call only packs its arguments, with copies of the factory's executor
 * and settings, into a deferred future; loading starts when someone waits on it and runs on that
 * thread. Recognisers take one more step, in which the kind is checked against the resources and
 * then selects the model class. Load failures come back as a SpeechError in the future's value.
 */
#include "transcribe_core/engines/engine_factory.h"

#include <fmt/format.h>

#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"
#include "transcribe_core/engines/paraformer/paraformer_recognizer.h"
#include "transcribe_core/engines/paraformer_contextual/contextual_recognizer.h"
#include "transcribe_core/engines/sense_voice/sense_voice_recognizer.h"
#include "transcribe_core/engines/transcribe_cpp/transcribe_cpp_recognizer.h"
#include "transcribe_core/speaker_diarization/campplus_diarizer.h"

namespace brevo::transcribe {

namespace {

// Which files each kind is built from.
bool resources_suit(AsrEngineKind kind, const ModelResources& resources) {
  switch (kind) {
    case AsrEngineKind::ParaformerChinese:
    case AsrEngineKind::ParaformerEnglish:
    case AsrEngineKind::ParaformerContextual:
    case AsrEngineKind::SenseVoice:
      return std::holds_alternative<OnnxModel>(resources);
    case AsrEngineKind::TranscribeCpp:
      return std::holds_alternative<SingleFile>(resources);
    case AsrEngineKind::Custom:
      return false;
  }
  // A kind outside the enumerators suits no files, so it is refused before the switch that builds
  // engines.
  return false;
}

SpeechError not_built(std::string_view factory, std::string_view engine) {
  return SpeechError::general(fmt::format("{} has no engine for {} yet", factory, engine));
}

// Shared last step of the ONNX recognisers: puts a loaded model into its engine, or turns the
// loader's plain text error into a SpeechError. Engine must be constructible from a shared pointer
// to the const model.
template <class Engine, class Model>
std::expected<SharedAsrEngine, SpeechError> wrap(std::expected<std::shared_ptr<const Model>, std::string> model) {
  if (!model) return std::unexpected(SpeechError::general(model.error()));
  return SharedAsrEngine(std::make_shared<Engine>(std::move(*model)));
}

std::expected<SharedAsrEngine, SpeechError> build_asr_engine(const AsrEngineType& type, const ModelResources& resources,
                                                             bool cpu_only, const onnx::BlockingExecutor& executor,
                                                             const RecognizerTuning& tuning) {
  // Comes before the resource check, which would also refuse Custom but with a message that does
  // not name the engine.
  if (type.kind == AsrEngineKind::Custom) {
    return std::unexpected(
        SpeechError::general("DefaultAsrEngineFactory does not know custom ASR engine type: " + type.custom_name));
  }
  // The cases below rely on this check: the ONNX ones dereference onnx_files, which is null for a
  // SingleFile, and std::get would throw on the wrong alternative. A new kind must be added to
  // resources_suit as well as to the switch.
  if (!resources_suit(type.kind, resources)) {
    return std::unexpected(SpeechError::general("ASR engine type and model resources do not match"));
  }
  // One case per kind: a new engine replaces its not_built line with its own constructor.
  const auto* onnx_files = std::get_if<OnnxModel>(&resources);
  switch (type.kind) {
    case AsrEngineKind::ParaformerChinese:
    case AsrEngineKind::ParaformerEnglish: {
      ParaformerOptions options;
      // Both languages share one model class and differ here only in this option.
      options.language =
          type.kind == AsrEngineKind::ParaformerChinese ? ParaformerLanguage::Chinese : ParaformerLanguage::English;
      // A dither set in the tuning wins, even if it is 0; otherwise the default of the options
      // type stays.
      options.dither = tuning.dither.value_or(options.dither);
      return wrap<ParaformerRecognizer>(ParaformerModel::load(*onnx_files, options, executor));
    }
    case AsrEngineKind::ParaformerContextual: {
      ContextualOptions options;
      options.dither = tuning.dither.value_or(options.dither);
      return wrap<ContextualParaformerRecognizer>(ContextualParaformerModel::load(*onnx_files, options, executor));
    }
    case AsrEngineKind::SenseVoice: {
      SenseVoiceOptions options;
      options.dither = tuning.dither.value_or(options.dither);
      return wrap<SenseVoiceRecognizer>(SenseVoiceModel::load(*onnx_files, options, executor));
    }
    case AsrEngineKind::TranscribeCpp: {
      // A library given in the tuning takes precedence over the one from SpeechLibrary::process().
      auto library = tuning.speech_library ? tuning.speech_library : SpeechLibrary::process();
      // The only case that passes cpu_only on; the ONNX recognisers above are built without it.
      return load_transcribe_cpp_engine(std::move(library), std::get<SingleFile>(resources).model_path, cpu_only,
                                        executor);
    }
    case AsrEngineKind::Custom:
      break;
  }
  return std::unexpected(not_built("DefaultAsrEngineFactory", display_name(type.kind)));
}

}  // namespace

// An error from the voice detection loader is passed on directly, without the SpeechError::general
// wrapping used for punctuation.
std::future<std::expected<SharedVadEngine, SpeechError>> DefaultVadEngineFactory::create(VadModelPaths paths) {
  return std::async(std::launch::deferred,
                    [paths = std::move(paths), executor = executor_]() -> std::expected<SharedVadEngine, SpeechError> {
                      auto vad = FsmnVad::load(paths, executor);
                      if (!vad) return std::unexpected(vad.error());
                      return SharedVadEngine(std::make_shared<FsmnVadEngine>(std::move(*vad)));
                    });
}

std::future<std::expected<SharedAsrEngine, SpeechError>> DefaultAsrEngineFactory::create(AsrEngineType type,
                                                                                         ModelResources resources,
                                                                                         bool cpu_only) {
  // The lambda owns everything it needs, so the future stays usable after the factory is gone. If
  // nobody waits on it, no model is loaded.
  return std::async(std::launch::deferred,
                    [type = std::move(type), resources = std::move(resources), cpu_only, executor = executor_,
                     tuning = tuning_] { return build_asr_engine(type, resources, cpu_only, executor, tuning); });
}

std::future<std::expected<SharedPunctuationEngine, SpeechError>> DefaultPunctuationEngineFactory::create(
    PunctuationModelPaths paths) {
  return std::async(
      std::launch::deferred,
      [paths = std::move(paths), executor = executor_]() -> std::expected<SharedPunctuationEngine, SpeechError> {
        // The empty braces select the default options: 2 threads, 20 new words per run and a cache
        // limit of 200.
        auto model = CtTransformerModel::load(paths, {}, executor);
        if (!model) return std::unexpected(SpeechError::general(model.error()));
        return SharedPunctuationEngine(std::make_shared<CtTransformerPunctuationEngine>(std::move(*model)));
      });
}

std::future<std::expected<SharedSpeakerDiarizationEngine, SpeechError>> DefaultSpeakerDiarizationEngineFactory::create(
    std::filesystem::path model_path) {
  return std::async(std::launch::deferred,
                    [model_path = std::move(model_path),
                     executor = executor_]() -> std::expected<SharedSpeakerDiarizationEngine, SpeechError> {
                      auto diarizer = CampplusDiarizer::create(model_path, SpeakerDiarizationConfig{}, executor);
                      if (!diarizer) return std::unexpected(diarizer.error());
                      // What create returns is already an engine pointer, so unlike the other
                      // factories this one adds no wrapper object.
                      return SharedSpeakerDiarizationEngine(std::move(*diarizer));
                    });
}

}  // namespace brevo::transcribe
