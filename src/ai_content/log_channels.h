#pragma once

#include "base/log/log.h"

// The log channels of AI content, declared once.
namespace brevo::ai_content::logs {

inline constexpr log::Channel kEvents{"velmorante_lib::ai_content"};
inline constexpr log::Channel kService{"velmorante_lib::ai_content::service"};
inline constexpr log::Channel kCredits{"velmorante_lib::ai_content::credits"};

}  // namespace brevo::ai_content::logs
