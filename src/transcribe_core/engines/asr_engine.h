#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/resources/model_resources.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// The built-in recogniser kinds. The numbers are the engine-kind byte of the model catalogue.
enum class AsrEngineKind : std::uint8_t {
  ParaformerChinese = 0,
  ParaformerEnglish = 1,
  ParaformerContextual = 2,
  SenseVoice = 3,
  TranscribeCpp = 4,
  Custom = 255,  // a named engine no factory here knows
};

// "ParaformerChinese", …, "Custom".
std::string_view display_name(AsrEngineKind kind);

// The catalogue byte 0–4 as a built-in kind; nothing for any other number.
std::optional<AsrEngineKind> asr_engine_kind_from_number(std::uint8_t number);

// Which recogniser a model needs: a built-in kind, or Custom with the engine's name.
struct AsrEngineType {
  AsrEngineKind kind = AsrEngineKind::ParaformerChinese;
  std::string custom_name;  // only for Custom

  AsrEngineType() = default;
  AsrEngineType(AsrEngineKind k) : kind(k) {}  // NOLINT(google-explicit-constructor): a kind is a type
  static AsrEngineType custom(std::string name) {
    AsrEngineType t(AsrEngineKind::Custom);
    t.custom_name = std::move(name);
    return t;
  }
  bool operator==(const AsrEngineType&) const = default;
};

// One recognised token and when it was spoken, counted from the start of the buffer given.
struct TimedToken {
  std::string text;
  std::uint64_t time_ms = 0;

  bool operator==(const TimedToken&) const = default;
};

using RecognitionResult = std::expected<std::string, SpeechError>;
using TimedRecognitionResult = std::expected<std::vector<TimedToken>, SpeechError>;

class TimedAsrEngine;

// A loaded speech recogniser. Immutable once built (apart from the reload flag of engines that
// have one), shared by reference count and called from several tasks at once. Every engine
// refuses audio in another format than expected_audio_spec() with check_audio_spec's message.
class AsrEngine {
 public:
  virtual ~AsrEngine() = default;

  virtual AsrEngineType engine_type() const = 0;
  // speech_model_audio_spec() for every built-in kind.
  virtual AudioSpec expected_audio_spec() const = 0;
  // The most samples one recognize call may take; nothing for no limit.
  virtual std::optional<std::size_t> max_input_samples() const = 0;
  // True once the engine has failed in a way that forbids further use: its owner drops it and
  // loads the model anew. Never goes back to false.
  virtual bool needs_reload() const = 0;
  // The text of the whole buffer. `language` is the recognition language's code ("auto", "zh",
  // "en", …). The future borrows the engine and the audio until it is done.
  virtual std::future<RecognitionResult> recognize(const AudioBuffer& audio, std::string_view language) const = 0;
  // The engine as one that also times its tokens, when it is one.
  virtual const TimedAsrEngine* as_timed() const { return nullptr; }
};

class TimedAsrEngine : public AsrEngine {
 public:
  const TimedAsrEngine* as_timed() const override { return this; }
  virtual std::future<TimedRecognitionResult> recognize_timed(const AudioBuffer& audio,
                                                              std::string_view language) const = 0;
};

using SharedAsrEngine = std::shared_ptr<const AsrEngine>;

// Builds a loaded recogniser from its kind and model files. `cpu_only` asks for one that uses
// no graphics device (only engines that could use one take notice). The model is loaded on
// the thread that waits on the future.
class AsrEngineFactory {
 public:
  virtual ~AsrEngineFactory() = default;
  virtual std::future<std::expected<SharedAsrEngine, SpeechError>> create(AsrEngineType type, ModelResources resources,
                                                                          bool cpu_only) = 0;
};

}  // namespace brevo::transcribe
