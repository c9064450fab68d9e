/*
 * Builds the three start-at-login errors, each pairing a kind with that kind's fixed message and
 * the facility's own text.
 */
#include "settings/general/autostart_error.h"

namespace brevo::settings::general {

namespace {

// The detail: the case's message, then the facility's text.
std::string detail_of(AutostartError::Kind kind, std::string_view cause) {
  // With the cause "denied", ReadFailed gives "读取开机自启动状态失败: denied"; an empty cause still leaves
  // the colon and space.
  return std::string(AutostartError::kCases[kind].message) + ": " + std::string(cause);
}

}  // namespace

AutostartError AutostartError::read_failed(std::string_view cause) {
  return AutostartError(Kind::ReadFailed, detail_of(Kind::ReadFailed, cause));
}
AutostartError AutostartError::enable_failed(std::string_view cause) {
  return AutostartError(Kind::EnableFailed, detail_of(Kind::EnableFailed, cause));
}
AutostartError AutostartError::disable_failed(std::string_view cause) {
  return AutostartError(Kind::DisableFailed, detail_of(Kind::DisableFailed, cause));
}

}  // namespace brevo::settings::general
