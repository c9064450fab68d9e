#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::db::logs {

inline constexpr log::Channel kDb{"velmorante_lib::db"};

}  // namespace brevo::db::logs
