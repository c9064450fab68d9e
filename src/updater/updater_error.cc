/*
 * Writes the log line of an updater error at construction, so code that returns one need not log
 * it.
 */
#include "updater/updater_error.h"

#include "updater/log_channels.h"

namespace brevo::updater {

UpdaterError::UpdaterError(Kind kind, std::string detail) : ModuleError(kind, std::move(detail)) {
  log::warn(logs::kUpdater, "[updater][error] code={} detail={}", kCases[kind].code, this->detail());
}

}  // namespace brevo::updater
