/*
 * Builds the table of downloadable model files and selectable models, and answers lookups in it.
 * shipped() joins the pin table with a HubConfig into full addresses; instance() does this once
 * from the environment, then lays an optional pin file over the result. The free lookup functions
 * go through instance(), so the first use fixes the environment values for the rest of the
 * process. Lookups return pointers into the catalogue's own vectors, so they are good only as long
 * as the Catalogue they came from.
 */
#include "model/catalogue.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/log/log.h"
#include "model/log_channels.h"

#ifndef BREVO_MODEL_HUB_ORIGIN_DEFAULT
// The guard lets the build define its own origin; the environment variable read in
// from_environment() still goes before either.
#define BREVO_MODEL_HUB_ORIGIN_DEFAULT "https://www.modelscope.cn"
#endif
#ifndef BREVO_MODEL_HUB_ACCOUNT_DEFAULT
#define BREVO_MODEL_HUB_ACCOUNT_DEFAULT "SixStons"
#endif

namespace brevo::model {

namespace {

using transcribe::AsrEngineKind;

// A revision the pin lists do not know yet: the hub's moving head. The digest still decides
// whether the bytes are accepted.
constexpr std::string_view kUnpinnedRevision = "master";

// Holds views, not copies, so the text behind a pin must outlive it; the table below uses string
// literals, which last as long as the program.
struct FilePin {
  std::string_view name;
  std::uint64_t size;
  std::string_view sha256;  // empty: not known yet
  std::string_view revision;
};

// `dir` is the local folder and `remote` the repository's name in the hub address. They differ for
// the two Qwen3 entries and are equal for the others.
struct RepositoryPin {
  std::string_view dir;
  std::string_view remote;
  bool second_account;
  std::vector<FilePin> files;
};

// Sizes are in bytes. Size and digest describe the bytes found at the given revision, so the three
// must be changed together. The revision is set per file, and files of one repository may come
// from different ones, as all four of the voice activity repository do.
std::vector<RepositoryPin> shipped_pins() {
  constexpr std::string_view kVadConfig = "a158155ef9e81f405c052f40b6d1ad43b87e6215";
  constexpr std::string_view kPuncModel = "8f239ff78c6267c4d859233e7eb3bbdb68c61824";
  constexpr std::string_view kPuncText = "c9d8ba523014110650428e422a4975343193975c";
  constexpr std::string_view kZh = "7162433de474912574f9d03122263776db5b046a";
  constexpr std::string_view kCtxModel = "8f0881c891ceba7360e215b04e54cad564a68c41";
  constexpr std::string_view kCtxText = "0e8b6a277734182ed17edb1302051dc40295622e";
  constexpr std::string_view kCtxDict = "1c4c4d2ee95dfc59aa7efa3bacce6b72af4622bc";
  constexpr std::string_view kSense = "4e95991ddb34c70e9b94f026d62ac82a9d941ae1";
  // Shared by three repositories whose am.mvn files have the same bytes, though each is fetched at
  // its own repository's revision.
  constexpr std::string_view kAmMvn = "29b3c740a2c0cfc6b308126d31d7f265fa2be74f3bb095cd2f143ea970896ae5";
  // The plain and the contextual Chinese repositories carry the same token list, 93,676 bytes
  // under one digest.
  constexpr std::string_view kZhTokens = "2b20c2b12572d682afff84ce1c8d560f67b8b32a4c1f21567411d141ed352127";
  return {
      {kVadRepository,
       kVadRepository,
       false,
       {{"config.yaml", 1'215, "2ef334f2d7776edd86ed696296774f87550206c256bfabc597872ad861831589", kVadConfig},
        {"am.mvn", 8'040, "6820fef9687708c4fc3fab2530179c8fcea6262daa25514380056cd8f6eb1754",
         "9e08ccbfe15c79d0f4b41247c5ed4266031ac362"},
        {"configuration.json", 598, "f62fcbcebbaade798714b34c521cad87d869ee6a327ceed948e01ff2336bbfc0",
         "bdaa7c49489f31282c1c17a3b86e2c80e40f8d30"},
        {"model_quant.onnx", 506'744, "5289eb2aa3c9af2d7a4284bcfa7c3ceb81d360814ed4203239b6c5d0569da8a1",
         "f436483dfd1bf3eb1b410133ff86ecc9e10abc4a"}}},
      {kPunctuationRepository,
       kPunctuationRepository,
       false,
       {{"config.yaml", 810, "a56ec10925b06fa976ad51af373396be2b13e1eb8dc62a5426b5adebaba7071d", kPuncText},
        {"tokens.json", 4'207'480, "c960ab87bccea4aa15cf49a59f71973c2c330b46668048cd8da253749ec71ee3", kPuncText},
        {"model_quant.onnx", 282'752'912, "e6cd8399bf7d0e75f8d9af4a107310e1968ecab1d50135e765b8f0265b27a83d",
         kPuncModel}}},
      {kSpeakerRepository, kSpeakerRepository, true, {{"campplus_cn.onnx", 28'223'556, "", kUnpinnedRevision}}},
      {"speech_paraformer-large_asr_nat-zh-cn-16k-common-vocab8404-onnx",
       "speech_paraformer-large_asr_nat-zh-cn-16k-common-vocab8404-onnx",
       false,
       {{"config.yaml", 2'509, "bfd424b9f61846aac63591e96fe24d66b35f4643bddcb4b9bb759db8f987ab79", kZh},
        {"tokens.json", 93'676, kZhTokens, kZh},
        {"am.mvn", 11'203, kAmMvn, kZh},
        {"model_quant.onnx", 238'380'216, "c3a06538f867c8e3d9bb9c9e1b44b126a50d732862f6c428b1b5896ee9be65c5", kZh}}},
      {"speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx",
       "speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx",
       false,
       {{"config.yaml", 2'742, "", kUnpinnedRevision},
        {"tokens.json", 170'601, "", kUnpinnedRevision},
        {"am.mvn", 11'203, "", kUnpinnedRevision},
        {"model_quant.onnx", 241'696'870, "", kUnpinnedRevision}}},
      {"speech_paraformer-large-contextual_asr_nat-zh-cn-16k-common-vocab8404-onnx",
       "speech_paraformer-large-contextual_asr_nat-zh-cn-16k-common-vocab8404-onnx",
       false,
       {{"config.yaml", 2'532, "1d9057edeaba9e131cb98f26011606497cf3af187d8943525ddb5ee36c836b1b", kCtxText},
        {"tokens.json", 93'676, kZhTokens, kCtxText},
        {"am.mvn", 11'203, kAmMvn, kCtxDict},
        {"model_quant.onnx", 871'251'660, "f404e6eb532b54fd95761e2b4be4ed1998e8cff3cb3b930a9bee1f2d556e5035",
         kCtxModel},
        {"model_eb.onnx", 25'618'359, "d31446a5af664291a2922cca253a4200a523f347d6fc3cb1bff356bf60a116b6", kCtxModel},
        {"seg_dict", 8'287'834, "59a2ef803a3f1648ad03a2e1480db1c1ee0c0d7dc4ef4dbd16cea33944329022", kCtxDict}}},
      {"SenseVoiceSmall-onnx",
       "SenseVoiceSmall-onnx",
       false,
       {{"config.yaml", 1'855, "f71e239ba36705564b5bf2d2ffd07eece07b8e3f2bbf6d2c99d8df856339ac19", kSense},
        {"tokens.json", 352'064, "a2594fc1474e78973149cba8cd1f603ebed8c39c7decb470631f66e70ce58e97", kSense},
        {"am.mvn", 11'203, kAmMvn, kSense},
        {"model_quant.onnx", 241'216'270, "21dc965f689a78d1604717bf561e40d5a236087c85a95584567835750549e822", kSense}}},
      {"qwen3-asr-0.6b-q6-k",
       "Qwen3-ASR-0.6B-GGUF",
       true,
       {{"Qwen3-ASR-0.6B-Q6_K.gguf", 690'417'824, "3b051f108f03c0c91bbe1a3b2c1ee15e3ed51e4caec2a48751b01f2a21441cc3",
         kUnpinnedRevision}}},
      {"qwen3-asr-1.7b-q5-k-m",
       "Qwen3-ASR-1.7B-GGUF",
       true,
       {{"Qwen3-ASR-1.7B-Q5_K_M.gguf", 1'517'290'464,
         "034c557fe92ff8fcd9a9c041cbdaad347be0a86a58d3a348f63cf3f0180879d0", kUnpinnedRevision}}},
  };
}

// The fourth field must equal the `dir` of a pin, not its `remote`: for the smaller Qwen3 model
// that is qwen3-asr-0.6b-q6-k, not Qwen3-ASR-0.6B-GGUF. A wrong name would surface only as an
// unknown_model error when the repository is looked up.
std::vector<AsrModelDescriptor> shipped_models() {
  return {
      {"paraformer-large-zh-cn", "paraformer-large-zh-cn", "专用中文模型",
       "speech_paraformer-large_asr_nat-zh-cn-16k-common-vocab8404-onnx", AsrEngineKind::ParaformerChinese},
      {"paraformer-large-en", "paraformer-large-en", "专用英文模型",
       "speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx", AsrEngineKind::ParaformerEnglish},
      {std::string(kContextualModelId), std::string(kContextualModelId), "中文热词增强模型",
       "speech_paraformer-large-contextual_asr_nat-zh-cn-16k-common-vocab8404-onnx",
       AsrEngineKind::ParaformerContextual},
      {"sensevoice-small", "SenseVoice-Small", "中英日韩粤语识别", "SenseVoiceSmall-onnx", AsrEngineKind::SenseVoice},
      {"qwen3-asr-0.6b-q6-k", "Qwen3-ASR 0.6B Q6_K", "轻量多语言离线识别", "qwen3-asr-0.6b-q6-k",
       AsrEngineKind::TranscribeCpp},
      {"qwen3-asr-1.7b-q5-k-m", "Qwen3-ASR 1.7B Q5_K_M", "多语言离线识别", "qwen3-asr-1.7b-q5-k-m",
       AsrEngineKind::TranscribeCpp},
  };
}

// A variable set to the empty string counts as unset, so it cannot blank out the origin or the
// account.
std::string env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

// Lengths first, bytes only for entries of equal length.
bool same_text(std::string_view a, std::string_view b) { return a.size() == b.size() && a == b; }

}  // namespace

// Adds up the sizes held now, so after a pin override the total follows the replaced sizes. A
// repository without files gives 0.
std::uint64_t ModelRepository::total_bytes() const {
  std::uint64_t total = 0;
  for (const auto& file : files) total += file.size;
  return total;
}

// Each value falls back on its own: setting only the origin keeps the built-in second account.
HubConfig HubConfig::from_environment() {
  return HubConfig{env_or("BREVO_MODEL_HUB_ORIGIN", BREVO_MODEL_HUB_ORIGIN_DEFAULT),
                   env_or("BREVO_MODEL_HUB_ACCOUNT", BREVO_MODEL_HUB_ACCOUNT_DEFAULT)};
}

// Keeps the order of the pin table, both for the repositories and for the files in them. The
// result depends on `hub` alone; the environment is not read here.
Catalogue Catalogue::shipped(const HubConfig& hub) {
  Catalogue catalogue;
  for (const auto& pin : shipped_pins()) {
    ModelRepository repository{std::string(pin.dir), {}};
    // The explicit string_view matters: with a plain std::string beside the literal, the
    // conditional would yield a temporary string and `account` would be left pointing into it.
    std::string_view account = pin.second_account ? std::string_view(hub.second_account) : "iic";
    for (const auto& file : pin.files) {
      // For the speaker model the query reads Revision=master&FilePath=campplus_cn.onnx. The parts
      // are joined without URL escaping, so pinned names must be usable in a query as they stand,
      // and the origin is expected without a slash at its end.
      std::string url = hub.origin + "/api/v1/models/" + std::string(account) + "/" + std::string(pin.remote) +
                        "/repo?Revision=" + std::string(file.revision) + "&FilePath=" + std::string(file.name);
      repository.files.push_back(
          ModelFile{std::string(file.name), std::move(url), std::string(file.sha256), file.size});
    }
    catalogue.repositories_.push_back(std::move(repository));
  }
  catalogue.models_ = shipped_models();
  return catalogue;
}

// The initialiser of a static local runs once, even when several threads make the first call
// together; the others wait until it is done. Changes to the environment after that have no
// effect.
const Catalogue& Catalogue::instance() {
  static const Catalogue catalogue = [] {
    Catalogue built = shipped(HubConfig::from_environment());
    if (const char* pins = std::getenv("BREVO_MODEL_CATALOGUE_PINS"); pins && *pins) {
      std::string text;
      // A file that cannot be opened leaves the text empty, which apply_pin_override refuses as
      // "not a JSON object", so it is logged in the same way as malformed content.
      if (std::FILE* file = std::fopen(pins, "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
      }
      // The pins are what every downloaded model file is trusted by: replacing them is a test
      // hook, and the log says so whenever it takes effect.
      if (auto applied = built.apply_pin_override(text); !applied) {
        log::warn(logs::kService, "[model][catalogue] pin_override_refused path={} detail={}", pins, applied.error());
      } else {
        log::warn(logs::kService,
                  "[model][catalogue] test_override_applied variable=BREVO_MODEL_CATALOGUE_PINS path={}", pins);
      }
    }
    return built;
  }();
  return catalogue;
}

// Works on the entries already built, so a key can only change a file the catalogue has. It cannot
// add one, and the file's name and address, with the revision in it, stay as they were. An empty
// object succeeds and changes nothing.
std::expected<void, std::string> Catalogue::apply_pin_override(std::string_view json_text) {
  // With exceptions switched off, bad JSON gives a discarded value, which is not an object; the
  // next line thus catches malformed text and other JSON types alike.
  auto root = nlohmann::json::parse(json_text, nullptr, false);
  if (!root.is_object()) return std::unexpected(std::string("not a JSON object"));
  for (const auto& [key, pin] : root.items()) {
    // The first slash splits the key: "SenseVoiceSmall-onnx/am.mvn" gives the folder
    // SenseVoiceSmall-onnx and the name am.mvn. A further slash would belong to the name.
    auto slash = key.find('/');
    if (slash == std::string::npos) return std::unexpected("bad key " + key);
    std::string dir = key.substr(0, slash);
    std::string name = key.substr(slash + 1);
    // The order of the tests matters: contains() runs before the members are read, so a missing
    // one ends the test there. A negative or fractional size is refused by is_number_unsigned().
    if (!pin.is_object() || !pin.contains("size") || !pin.contains("sha256") || !pin["size"].is_number_unsigned() ||
        !pin["sha256"].is_string()) {
      return std::unexpected("bad pin for " + key);
    }
    bool found = false;
    for (auto& repository : repositories_) {
      if (repository.dir != dir) continue;
      for (auto& file : repository.files) {
        if (file.name != name) continue;
        file.size = pin["size"].get<std::uint64_t>();
        // The digest is taken as written; an empty string makes pinned() false for this file.
        file.sha256 = pin["sha256"].get<std::string>();
        found = true;
      }
    }
    // A key that matches nothing is an error, so a misspelt name does not pass as an override
    // without effect.
    if (!found) return std::unexpected("no catalogue file " + key);
  }
  return {};
}

// The match is exact, letter case included. An unknown folder gives the same unknown_model error
// as an unknown model id, made from the folder name.
std::expected<const ModelRepository*, ModelError> Catalogue::find_repository(std::string_view dir) const {
  for (const auto& repository : repositories_) {
    if (same_text(repository.dir, dir)) return &repository;
  }
  return std::unexpected(ModelError::unknown_model(std::string(dir)));
}

// Compares ids, not display names: "sensevoice-small" is found, "SenseVoice-Small" is not.
std::expected<const AsrModelDescriptor*, ModelError> Catalogue::find_model(std::string_view id) const {
  for (const auto& model : models_) {
    if (same_text(model.id, id)) return &model;
  }
  return std::unexpected(ModelError::unknown_model(std::string(id)));
}

std::expected<const ModelRepository*, ModelError> find_model_repository(std::string_view dir) {
  return Catalogue::instance().find_repository(dir);
}

std::expected<const AsrModelDescriptor*, ModelError> find_asr_model(std::string_view id) {
  return Catalogue::instance().find_model(id);
}

// Paraformer kinds get four names, the others three: sensevoice-small needs SenseVoiceSmall-onnx,
// voice activity and speaker embeddings.
std::vector<std::string> required_repositories(const AsrModelDescriptor& model) {
  std::vector<std::string> names{model.repository, std::string(kVadRepository)};
  switch (model.engine_type) {
    case AsrEngineKind::ParaformerChinese:
    case AsrEngineKind::ParaformerEnglish:
    case AsrEngineKind::ParaformerContextual:
      names.emplace_back(kPunctuationRepository);
      break;
    // An engine kind added later lands here and goes without the punctuation repository unless it
    // gets a case above.
    default:
      break;
  }
  names.emplace_back(kSpeakerRepository);
  return names;
}

}  // namespace brevo::model
