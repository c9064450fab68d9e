/*
 * Logs a failure's cause text, then keeps a copy as the error's detail; a std::error_code is first
 * turned into its message and takes the same path, so it is logged once.
 */
#include "base/error/system_error.h"

#include "base/log/log.h"
#include "base/log/log_channels.h"

namespace brevo {

SystemError SystemError::file(std::string_view source) {
  log::error(log::channels::kError, "[system][error] file source={}", source);
  return SystemError(Kind::File, std::string(source));
}

SystemError SystemError::file(const std::error_code& source) { return file(source.message()); }

SystemError SystemError::internal(std::string_view source) {
  log::error(log::channels::kError, "[system][error] internal source={}", source);
  return SystemError(Kind::Internal, std::string(source));
}

}  // namespace brevo
