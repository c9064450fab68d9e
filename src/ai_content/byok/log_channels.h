#pragma once

#include "base/log/log.h"

// The log channels of the user-key providers.
namespace brevo::byok::logs {

inline constexpr log::Channel kService{"velmorante_lib::ai_content::byok::service"};

}  // namespace brevo::byok::logs
