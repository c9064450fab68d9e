#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::settings::logs {

inline constexpr log::Channel kSettings{"velmorante_lib::settings"};
inline constexpr log::Channel kError{"velmorante_lib::settings::error"};
// The commands of the general and software update sections keep the targets they have always had.
inline constexpr log::Channel kGeneralCommand{"velmorante_lib::general_settings::general_settings_command"};
inline constexpr log::Channel kSoftwareUpdateCommand{
    "velmorante_lib::software_update_settings::software_update_settings_command"};
// The AI section and the first model choice log under the targets of their owning features.
inline constexpr log::Channel kByokPresets{"velmorante_lib::ai_content::byok::presets"};
inline constexpr log::Channel kModelService{"velmorante_lib::model::service"};

}  // namespace brevo::settings::logs
