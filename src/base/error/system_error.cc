#include "base/error/system_error.h"

#include "base/log/log.h"
#include "base/log/log_channels.h"

namespace brevo {

namespace {

using enum SystemError::Kind;

constexpr auto kCases = make_error_table<Internal>({
    {File, "400001", "文件读写失败"},
    {Internal, "400900", "系统内部错误"},
});

}  // namespace

std::span<const ErrorCase<SystemError::Kind>> SystemError::cases() { return kCases.cases(); }

SystemError SystemError::file(std::string_view source) {
  log::error(log::channels::kError, "[system][error] file source={}", source);
  return SystemError(Kind::File, std::string(source));
}

SystemError SystemError::file(const std::error_code& source) { return file(source.message()); }

SystemError SystemError::internal(std::string_view source) {
  log::error(log::channels::kError, "[system][error] internal source={}", source);
  return SystemError(Kind::Internal, std::string(source));
}

std::string_view SystemError::code() const { return kCases[kind_].code; }

std::string SystemError::message() const { return std::string(kCases[kind_].message); }

}  // namespace brevo
