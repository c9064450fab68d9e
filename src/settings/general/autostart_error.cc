#include "settings/general/autostart_error.h"

namespace brevo::settings::general {

namespace {

using enum AutostartError::Kind;

constexpr auto kCases = make_error_table<DisableFailed>({
    {ReadFailed, "413001", "读取开机自启动状态失败"},
    {EnableFailed, "413002", "启用开机自启动失败"},
    {DisableFailed, "413003", "关闭开机自启动失败"},
});

// The detail: the case's message, then the facility's text.
std::string detail_of(AutostartError::Kind kind, std::string_view cause) {
  return std::string(kCases[kind].message) + ": " + std::string(cause);
}

}  // namespace

std::span<const ErrorCase<AutostartError::Kind>> AutostartError::cases() { return kCases.cases(); }

AutostartError AutostartError::read_failed(std::string_view cause) {
  return AutostartError(Kind::ReadFailed, detail_of(Kind::ReadFailed, cause));
}
AutostartError AutostartError::enable_failed(std::string_view cause) {
  return AutostartError(Kind::EnableFailed, detail_of(Kind::EnableFailed, cause));
}
AutostartError AutostartError::disable_failed(std::string_view cause) {
  return AutostartError(Kind::DisableFailed, detail_of(Kind::DisableFailed, cause));
}

std::string_view AutostartError::code() const { return kCases[kind_].code; }

std::string AutostartError::message() const { return std::string(kCases[kind_].message); }

}  // namespace brevo::settings::general
