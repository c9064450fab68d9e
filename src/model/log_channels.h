#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::model::logs {

inline constexpr log::Channel kError{"velmorante_lib::model::error"};
inline constexpr log::Channel kValidation{"velmorante_lib::model::validation"};
inline constexpr log::Channel kDownloader{"velmorante_lib::model::downloader"};
inline constexpr log::Channel kService{"velmorante_lib::model::service"};
inline constexpr log::Channel kCommands{"velmorante_lib::model::commands"};
inline constexpr log::Channel kProgress{"velmorante_lib::model::progress"};
inline constexpr log::Channel kRecommendation{"velmorante_lib::model::recommendation"};
inline constexpr log::Channel kTranscriberSlot{"velmorante_lib::model::transcriber_slot"};

}  // namespace brevo::model::logs
