#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::transcribe {

// The acoustic front end of a model's config.yaml.
struct FrontendConfig {
  std::uint32_t fs = 0;
  std::string window;  // not consulted: each consumer picks its fbank window
  std::size_t n_mels = 0;
  std::uint32_t frame_length = 0;  // not consulted: frames are fixed at 25 ms
  std::uint32_t frame_shift = 0;   // not consulted: shift fixed at 10 ms
  std::size_t lfr_m = 0;
  std::size_t lfr_n = 0;
  float dither = 1.0f;  // the voice-activity detector's fbank dither
};

// Decoding and detection constants; every key optional.
struct ModelConfig {
  std::optional<std::int32_t> predictor_bias;
  std::optional<std::size_t> silence_pdf_num;
  std::optional<std::vector<std::size_t>> sil_pdf_ids;
  std::optional<float> speech_noise_thres;
  std::optional<float> speech_2_noise_ratio;
};

struct Config {
  FrontendConfig frontend_conf;
  ModelConfig model_conf;
};

struct PuncModelConfig {
  std::vector<std::string> punc_list;
};

struct PuncConfig {
  PuncModelConfig model_conf;
};

// Parses config.yaml text; the error is the YAML reader's text.
std::expected<Config, std::string> parse_model_config(std::string_view text);
std::expected<PuncConfig, std::string> parse_punc_config(std::string_view text);

// Reads and parses a config.yaml. Errors: "读取 config.yaml 失败: …" or "解析 config.yaml 失败: …".
std::expected<Config, std::string> load_model_config(const std::filesystem::path& path);
// The punctuation model's config.yaml, under the same rules and messages.
std::expected<PuncConfig, std::string> load_punc_config(const std::filesystem::path& path);

}  // namespace brevo::transcribe
