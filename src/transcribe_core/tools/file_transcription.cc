/*
 * Turns one audio buffer into recognised segments with timings. The engine kind is settled first,
 * then the recogniser and the optional punctuation and speech detection models are loaded, the
 * audio is converted, and its ranges are recognised in order. A failure at any step returns a
 * message and drops the segments gathered so far. The model-backed engines share one wrapped
 * executor, so their run times meet in a single counter.
 */
#include "transcribe_core/tools/file_transcription.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>

#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/engines/paraformer_contextual/contextual_recognizer.h"
#include "transcribe_core/recognition/segment_driver.h"
#include "transcribe_core/text/unicode_text.h"
#include "transcribe_core/vad_engine/vad_engine.h"

namespace brevo::transcribe::tools {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Adds the time of every model run to `total` (microseconds).
onnx::BlockingExecutor timing_executor(onnx::BlockingExecutor inner, std::shared_ptr<std::atomic<std::int64_t>> total) {
  // The counter is owned jointly, so engines may keep this executor after the caller returns; it
  // is atomic because the inner executor may run jobs on other threads.
  return [inner = std::move(inner), total](std::function<void()> job) {
    // The clock starts inside the job, so time spent waiting in the inner executor is not counted.
    auto timed = [job = std::move(job), total] {
      const auto t = Clock::now();
      job();
      total->fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
    };
    if (inner) {
      inner(std::move(timed));
    } else {
      timed();
    }
  };
}

// Times the punctuation calls of the driver.
class TimedPunctuation final : public PunctuationEngine {
 public:
  // `total` is held by reference and must outlive this object. It is a plain double, so
  // punctuation calls must not overlap.
  TimedPunctuation(SharedPunctuationEngine inner, double& total) : inner_(std::move(inner)), total_(total) {}
  std::future<std::expected<std::string, SpeechError>> punctuate(std::string_view text) const override {
    const auto t = Clock::now();
    // Waits for the result, since otherwise only the start of the work would be timed. The future
    // returned below is therefore already fulfilled.
    auto result = inner_->punctuate(text).get();
    total_ += ms_since(t);
    std::promise<std::expected<std::string, SpeechError>> done;
    done.set_value(std::move(result));
    return done.get_future();
  }

 private:
  SharedPunctuationEngine inner_;
  double& total_;
};

}  // namespace

std::optional<AsrEngineKind> parse_engine_kind(std::string_view name) {
  if (name == "paraformer-zh" || name == "ParaformerChinese") return AsrEngineKind::ParaformerChinese;
  if (name == "paraformer-en" || name == "ParaformerEnglish") return AsrEngineKind::ParaformerEnglish;
  if (name == "contextual" || name == "ParaformerContextual") return AsrEngineKind::ParaformerContextual;
  if (name == "sense-voice" || name == "SenseVoice") return AsrEngineKind::SenseVoice;
  return std::nullopt;
}

// Scans lines instead of parsing YAML: only a `model:` at the very start of a line counts, so
// indented keys are passed over, and the first match decides.
std::expected<AsrEngineKind, std::string> engine_kind_from_config(const std::filesystem::path& model_dir) {
  const auto path = model_dir / "config.yaml";
  std::ifstream in(path);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("model:")) continue;
    // 6 is the length of "model:". The trim also removes the carriage return that getline leaves
    // on CRLF lines.
    std::string value(text::trim(std::string_view(line).substr(6)));
    // A quoted "Paraformer" is 12 characters long; substr(1, 10) leaves the bare name.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    // This name selects the Chinese engine; the English one is never chosen from the configuration
    // and has to be requested.
    if (value == "Paraformer") return AsrEngineKind::ParaformerChinese;
    if (value == "ContextualParaformer") return AsrEngineKind::ParaformerContextual;
    if (value == "SenseVoiceSmall") return AsrEngineKind::SenseVoice;
    return std::unexpected(path.string() + " names an unknown model \"" + value + "\"; choose one with --engine");
  }
  return std::unexpected(path.string() + " has no model key; choose the engine with --engine");
}

std::filesystem::path model_file(const std::filesystem::path& dir, std::string_view stem) {
  const auto quant = dir / (std::string(stem) + "_quant.onnx");
  std::error_code ec;
  // The _quant file wins when both exist. The plain path is returned unchecked, so its absence
  // shows only when the model is loaded.
  return std::filesystem::exists(quant, ec) ? quant : dir / (std::string(stem) + ".onnx");
}

std::expected<FileTranscription, std::string> transcribe_audio(const FileTranscriptionRequest& request,
                                                               const AudioBuffer& audio,
                                                               onnx::BlockingExecutor executor) {
  const auto started = Clock::now();
  FileTranscription out;
  auto inference_us = std::make_shared<std::atomic<std::int64_t>>(0);
  // Wrapped before any engine is made, so model runs during loading are counted too and have to be
  // subtracted later.
  executor = timing_executor(std::move(executor), inference_us);

  AsrEngineKind kind;
  if (request.engine) {
    kind = *request.engine;
  } else {
    auto from_config = engine_kind_from_config(request.model_dir);
    if (!from_config) return std::unexpected(from_config.error());
    kind = *from_config;
  }
  // Refused before any model is loaded, so a wrong combination fails quickly.
  if (!request.hotwords.empty() && kind != AsrEngineKind::ParaformerContextual) {
    return std::unexpected("--hotwords needs the contextual engine");
  }
  const auto& dir = request.model_dir;
  OnnxModel files{dir / "config.yaml", dir / "tokens.json", dir / "am.mvn", model_file(dir), std::nullopt};
  if (kind == AsrEngineKind::ParaformerContextual) {
    files.contextual = ContextualPaths{model_file(dir, "model_eb"), dir / "seg_dict"};
  }
  SharedAsrEngine recognizer;
  // Hotwords travel in ContextualOptions, so this case builds the recogniser directly; a
  // contextual engine without hotwords goes through the factory like the others.
  if (kind == AsrEngineKind::ParaformerContextual && !request.hotwords.empty()) {
    ContextualOptions options;
    // An unset dither keeps the default of the options.
    options.dither = request.dither.value_or(options.dither);
    options.hotwords = request.hotwords;
    auto model = ContextualParaformerModel::load(files, options, executor);
    if (!model) return std::unexpected(model.error());
    recognizer = std::make_shared<ContextualParaformerRecognizer>(std::move(*model));
  } else {
    DefaultAsrEngineFactory factory(executor, RecognizerTuning{.dither = request.dither});
    auto engine = factory.create(kind, files, false).get();
    if (!engine) return std::unexpected(engine.error().message);
    recognizer = std::move(*engine);
  }
  // Gives the driver an engine to call even when no punctuation folder was passed.
  SharedPunctuationEngine punctuation = std::make_shared<PassthroughPunctuationEngine>();
  if (request.punctuation_dir) {
    const auto& p = *request.punctuation_dir;
    auto engine =
        DefaultPunctuationEngineFactory(executor).create({p / "config.yaml", p / "tokens.json", model_file(p)}).get();
    if (!engine) return std::unexpected(engine.error().message);
    punctuation = std::move(*engine);
  }
  SharedVadEngine vad;
  if (request.vad_dir) {
    const auto& v = *request.vad_dir;
    auto engine = DefaultVadEngineFactory(executor).create({v / "config.yaml", v / "am.mvn", model_file(v)}).get();
    if (!engine) return std::unexpected(engine.error().message);
    vad = std::move(*engine);
  }
  out.times.load = ms_since(started);
  // Remembers what loading added to the counter. If it stands at 200000 here and 1700000 at the
  // end, the reported inference time is 1500 ms.
  const std::int64_t load_inference_us = inference_us->load();

  auto mono = convert_audio_to_spec(audio, recognizer->expected_audio_spec());
  if (!mono) return std::unexpected(mono.error().message);
  // Refers to what `mono` gives out, so `mono` must stay in scope while `speech` is used.
  const AudioBuffer& speech = mono->get();
  if (speech.samples.empty()) return std::unexpected("the audio holds no samples");
  std::vector<SpeechRange> ranges;
  const auto vad_started = Clock::now();
  if (vad) {
    // Finding no speech is not an error: the ranges stay empty, the loop below does nothing and
    // the result has no segments.
    auto found = vad->detect(speech);
    if (!found) return std::unexpected(found.error().message);
    ranges = std::move(*found);
  } else {
    // Without a detector the whole audio is one range.
    ranges.push_back({0, audio_duration_ms(speech)});
  }
  out.times.vad = ms_since(vad_started);

  const auto recognize_started = Clock::now();
  // The wrapper adds straight into `out`, so `out` must stay in place while the engines are in
  // use.
  RecognitionEngines engines{recognizer, std::make_shared<TimedPunctuation>(punctuation, out.times.punctuate)};
  RecognitionOptions options;
  options.language = request.language;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    auto piece = slice_audio_ms(speech, ranges[i].start_ms, ranges[i].end_ms);
    if (!piece) return std::unexpected(piece.error().message);
    auto segments = recognize_segments(std::nullopt, std::move(*piece), engines, ranges[i], {}, options, i);
    if (!segments) return std::unexpected(segments.error().message);
    out.segments.insert(out.segments.end(), segments->begin(), segments->end());
  }
  // Punctuation runs inside the loop, so it is taken out: 5000 ms in the loop with 300 ms of
  // punctuation gives 4700 ms.
  out.times.recognize = ms_since(recognize_started) - out.times.punctuate;
  // Covers model runs of detection, recognition and punctuation, so it overlaps those times and
  // must not be added to them.
  out.times.inference = static_cast<double>(inference_us->load() - load_inference_us) / 1000.0;
  out.times.total = ms_since(started);
  return out;
}

}  // namespace brevo::transcribe::tools
