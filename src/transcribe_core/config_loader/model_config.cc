/*
 * Turns config.yaml text into typed settings for the acoustic and the punctuation model. The load
 * functions read the file and pass its text to the parse functions, which build a Document, open a
 * Record for each mapping and fill the structs through the typed readers. Those readers throw on
 * the first fault; parse_with_rules turns the exception into an error string, so a caller gets a
 * complete config or an error.
 */
#include "transcribe_core/config_loader/model_config.h"

#include "transcribe_core/config_loader/yaml_record_reader.h"
#include "transcribe_core/text_file.h"

namespace brevo::transcribe {

namespace {

using namespace yaml_rules;

FrontendConfig read_frontend(const Document& doc, const YAML::Node& node, const std::string& path) {
  Record r(doc, node, "FrontendConfig", path);
  FrontendConfig c;
  c.fs = read_u32(doc, r.required("fs"), r.child_path("fs"));
  c.window = read_string(doc, r.required("window"), r.child_path("window"));
  c.n_mels = read_usize(doc, r.required("n_mels"), r.child_path("n_mels"));
  c.frame_length = read_u32(doc, r.required("frame_length"), r.child_path("frame_length"));
  c.frame_shift = read_u32(doc, r.required("frame_shift"), r.child_path("frame_shift"));
  c.lfr_m = read_usize(doc, r.required("lfr_m"), r.child_path("lfr_m"));
  c.lfr_n = read_usize(doc, r.required("lfr_n"), r.child_path("lfr_n"));
  // find() also returns a key whose value is null, so a bare `dither:` is refused by read_f32,
  // while a missing key keeps the default of 1.0.
  if (auto v = r.find("dither")) c.dither = read_f32(doc, *v, r.child_path("dither"));
  return c;
}

// The mapping may be empty: `model_conf:` with nothing after it leaves these fields unset.
ModelConfig read_model(const Document& doc, const YAML::Node& node, const std::string& path) {
  Record r(doc, node, "ModelConfig", path);
  ModelConfig c;
  // Treats a key written with a null or empty value like a missing one.
  auto present = [&](std::string_view key) -> std::optional<YAML::Node> {
    auto v = r.find(key);
    if (!v || is_null(*v)) return std::nullopt;
    return v;
  };
  if (auto v = present("predictor_bias")) c.predictor_bias = read_i32(doc, *v, r.child_path("predictor_bias"));
  if (auto v = present("silence_pdf_num")) c.silence_pdf_num = read_usize(doc, *v, r.child_path("silence_pdf_num"));
  if (auto v = present("sil_pdf_ids")) {
    auto ids = read_usize_list(doc, *v, r.child_path("sil_pdf_ids"));
    c.sil_pdf_ids = std::vector<std::size_t>(ids.begin(), ids.end());
  }
  if (auto v = present("speech_noise_thres"))
    c.speech_noise_thres = read_f32(doc, *v, r.child_path("speech_noise_thres"));
  if (auto v = present("speech_2_noise_ratio")) {
    c.speech_2_noise_ratio = read_f32(doc, *v, r.child_path("speech_2_noise_ratio"));
  }
  return c;
}

// Two handlers are needed because ReadError and YAML::Exception are unrelated apart from their
// standard base class. The Document lives only for this call, so the result must not keep a
// Record, which refers to it.
template <class T, class Parse>
std::expected<T, std::string> parse_with_rules(std::string_view text, Parse parse) {
  try {
    Document doc{std::string(text)};
    return parse(doc);
  } catch (const ReadError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const YAML::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

template <class T, class Parse>
std::expected<T, std::string> load_with_rules(const std::filesystem::path& path, Parse parse) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected("读取 config.yaml 失败: " + text.error());
  auto parsed = parse(*text);
  if (!parsed) return std::unexpected("解析 config.yaml 失败: " + parsed.error());
  return parsed;
}

}  // namespace

// The root has an empty path, so a missing section is reported without a prefix, while a fault
// inside one starts with, say, "frontend_conf.fs: ".
std::expected<Config, std::string> parse_model_config(std::string_view text) {
  return parse_with_rules<Config>(text, [](const Document& doc) {
    Record root(doc, doc.root(), "Config", "");
    Config c;
    c.frontend_conf = read_frontend(doc, root.required("frontend_conf"), "frontend_conf");
    c.model_conf = read_model(doc, root.required("model_conf"), "model_conf");
    return c;
  });
}

std::expected<PuncConfig, std::string> parse_punc_config(std::string_view text) {
  return parse_with_rules<PuncConfig>(text, [](const Document& doc) {
    Record root(doc, doc.root(), "PuncConfig", "");
    Record model(doc, root.required("model_conf"), "PuncModelConfig", "model_conf");
    PuncConfig c;
    c.model_conf.punc_list = read_string_list(doc, model.required("punc_list"), "model_conf.punc_list");
    return c;
  });
}

std::expected<Config, std::string> load_model_config(const std::filesystem::path& path) {
  return load_with_rules<Config>(path, parse_model_config);
}

// The message says config.yaml whatever the path is, so a caller that loads both kinds has to add
// which one failed.
std::expected<PuncConfig, std::string> load_punc_config(const std::filesystem::path& path) {
  return load_with_rules<PuncConfig>(path, parse_punc_config);
}

}  // namespace brevo::transcribe
