/*
 * Picks, by repository and file name, the reader a model file must satisfy, then runs that reader
 * on it. ONNX models are matched first, against lists of expected tensor names; the other kinds go
 * by file name to loaders of the transcription core. What the loaders build is thrown away, and
 * only success or an error text goes back. The ONNX path needs the runtime to be loaded
 * beforehand.
 */
#include "model/content_check.h"

#include <algorithm>
#include <array>
#include <span>

#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/decoding/vocab_json.h"
#include "transcribe_core/fbank_extractor/fbank_options.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/onnx/onnx_session.h"

namespace brevo::model {

namespace fs = std::filesystem;

namespace {

// The tensors an engine exchanges with its model, by name.
struct OnnxInterface {
  // The spans own nothing; they point at the constant arrays below, which live as long as the
  // program.
  std::span<const std::string_view> inputs;   // fed by name: the model must take exactly these
  std::span<const std::string_view> outputs;  // looked up by name: the model must give at least these
};

constexpr std::array<std::string_view, 1> kSpeakerInputs{"feature"};
constexpr std::array<std::string_view, 1> kSpeakerOutputs{"embedding"};
constexpr std::array<std::string_view, 2> kParaformerInputs{"speech", "speech_lengths"};
constexpr std::array<std::string_view, 2> kParaformerOutputs{"logits", "token_num"};

// Goes by the engine kind of the first model that names this folder. The contextual kind is left
// out, so its ONNX files get no interface here and would end as a kind without a check.
bool is_paraformer_repository(std::string_view repository_dir) {
  auto found = std::ranges::find(Catalogue::instance().models(), repository_dir, &AsrModelDescriptor::repository);
  if (found == Catalogue::instance().models().end()) return false;
  return found->engine_type == transcribe::AsrEngineKind::ParaformerChinese ||
         found->engine_type == transcribe::AsrEngineKind::ParaformerEnglish;
}

// Folder and file name must both fit. An empty result means that no tensor names are known for the
// file, and the caller goes on to the other kinds.
std::optional<OnnxInterface> onnx_interface(std::string_view repository_dir, std::string_view name) {
  if (repository_dir == kSpeakerRepository && name == "campplus_cn.onnx")
    return OnnxInterface{kSpeakerInputs, kSpeakerOutputs};
  if (is_paraformer_repository(repository_dir) && (name == "model_quant.onnx" || name == "model.onnx"))
    return OnnxInterface{kParaformerInputs, kParaformerOutputs};
  return std::nullopt;
}

bool has_name(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::expected<void, std::string> check_onnx(const OnnxInterface& expected, const fs::path& path) {
  // Tested first so that a missing runtime is reported as such and not as a fault of the file.
  if (!onnx::onnx_runtime_ready()) return std::unexpected("the ONNX runtime is not loaded");
  // One thread will do, as the session is opened only to read its tensor names and no inference is
  // run.
  auto session = onnx::OnnxSession::load(path, onnx::SessionOptions{.intra_op_threads = 1});
  if (!session) return std::unexpected("not an ONNX model the runtime loads: " + session.error().text);
  const auto& inputs = session->input_names();
  const auto& outputs = session->output_names();
  // Equal counts and every expected name present mean the same set in any order, as input names
  // within a model are distinct. An extra input fails, since the engine would feed nothing to it;
  // extra outputs do no harm and are not counted.
  bool inputs_match = inputs.size() == expected.inputs.size() &&
                      std::ranges::all_of(expected.inputs, [&](auto name) { return has_name(inputs, name); });
  bool outputs_present = std::ranges::all_of(expected.outputs, [&](auto name) { return has_name(outputs, name); });
  if (!inputs_match || !outputs_present)
    return std::unexpected("unexpected model interface inputs=" + joined(inputs) + " outputs=" + joined(outputs));
  return {};
}

// The front end a recogniser builds from its configuration must be buildable.
std::expected<void, std::string> check_model_config(const fs::path& path) {
  auto config = transcribe::load_model_config(path);
  if (!config) return std::unexpected(config.error());
  const auto& front = config->frontend_conf;
  // These options, like the LFR ones below, are built only to be validated. Fields not named here
  // keep their defaults.
  transcribe::FbankOptions fbank{.sample_rate = static_cast<float>(front.fs), .n_mels = front.n_mels, .dither = 1.0f};
  if (auto valid = fbank.validate(); !valid) return std::unexpected(valid.error());
  transcribe::LfrOptions lfr{.lfr_m = front.lfr_m, .lfr_n = front.lfr_n};
  if (auto valid = lfr.validate(); !valid) return std::unexpected(valid.error());
  return {};
}

}  // namespace

// Files that fit no branch, such as seg_dict or a .gguf model, reach the last return and fail, so
// a catalogue entry of such a kind cannot do without a digest.
std::expected<void, std::string> check_file_content(std::string_view repository_dir, const ModelFile& file,
                                                    const fs::path& path) {
  if (auto interface = onnx_interface(repository_dir, file.name)) return check_onnx(*interface, path);
  if (file.name == "config.yaml") {
    // One file name stands for two formats: the punctuation configuration has its own loader and
    // skips the front end checks.
    if (repository_dir == kPunctuationRepository) {
      auto config = transcribe::load_punc_config(path);
      if (!config) return std::unexpected(config.error());
      return {};
    }
    return check_model_config(path);
  }
  if (file.name == "tokens.json") {
    auto tokens = transcribe::load_vocab_json(path);
    if (!tokens) return std::unexpected(tokens.error());
    if (tokens->empty()) return std::unexpected("tokens.json holds no token");
    return {};
  }
  if (file.name == "am.mvn") {
    // Default LFR options are passed in place of those in config.yaml, so this check does not need
    // that file.
    auto processor = transcribe::FeatureProcessor::load(path, transcribe::LfrOptions{});
    if (!processor) return std::unexpected(processor.error().message);
    return {};
  }
  return std::unexpected("no content check for this kind of file");
}

}  // namespace brevo::model
