/*
 * Checks and prints a session's thread setting; an unset count passes the check and prints as
 * "default", and the optional is read only once known to be set.
 */
#include "transcribe_core/onnx/session_options.h"

#include <fmt/format.h>

namespace brevo::onnx {

std::expected<void, std::string> SessionOptions::validate() const {
  if (intra_op_threads && *intra_op_threads < 0) {
    return std::unexpected(fmt::format("intra_op_threads must not be negative, got {}", *intra_op_threads));
  }
  return {};
}

std::string SessionOptions::to_string() const {
  if (!intra_op_threads) return "SessionOptions(intra_op_threads=default)";
  return fmt::format("SessionOptions(intra_op_threads={})", *intra_op_threads);
}

}  // namespace brevo::onnx
