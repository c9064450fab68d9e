/*
 * Maps recogniser kinds to their names and catalogue numbers to kinds.
 */
#include "transcribe_core/engines/asr_engine.h"

namespace brevo::transcribe {

std::string_view display_name(AsrEngineKind kind) {
  switch (kind) {
    case AsrEngineKind::ParaformerChinese:
      return "ParaformerChinese";
    case AsrEngineKind::ParaformerEnglish:
      return "ParaformerEnglish";
    case AsrEngineKind::ParaformerContextual:
      return "ParaformerContextual";
    case AsrEngineKind::SenseVoice:
      return "SenseVoice";
    case AsrEngineKind::TranscribeCpp:
      return "TranscribeCpp";
    case AsrEngineKind::Custom:
      return "Custom";
  }
  // Reached only by a value cast from a number that no enumerator has.
  return "Custom";
}

std::optional<AsrEngineKind> asr_engine_kind_from_number(std::uint8_t number) {
  // TranscribeCpp is the highest built-in number, so 5 to 255 give nothing, Custom's own 255
  // included.
  if (number > static_cast<std::uint8_t>(AsrEngineKind::TranscribeCpp)) return std::nullopt;
  return static_cast<AsrEngineKind>(number);
}

}  // namespace brevo::transcribe
