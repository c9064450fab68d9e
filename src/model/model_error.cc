/*
 * Builds the errors of model management and their log text. map_model_io_error sorts a system
 * error by cause, and whatever it cannot place goes through model_operation_failed, one of three
 * constructors that log a detail and keep it in the error.
 */
#include "model/model_error.h"

#include <cerrno>

#include <fmt/format.h>

#include "model/log_channels.h"

namespace brevo::model {

namespace {

using enum ModelError::Kind;

std::string_view variant_name(ModelError::Kind kind) {
  switch (kind) {
    case UnknownModel:
      return "UnknownModel";
    case DefaultNotReady:
      return "DefaultNotReady";
    case MustDownloadBeforeDefault:
      return "MustDownloadBeforeDefault";
    case ModelUnavailable:
      return "ModelUnavailable";
    case DeleteCurrentDefaultForbidden:
      return "DeleteCurrentDefaultForbidden";
    case DownloadFailed:
      return "DownloadFailed";
    case NetworkUnavailable:
      return "NetworkUnavailable";
    case DirectoryAccessDenied:
      return "DirectoryAccessDenied";
    case DiskFull:
      return "DiskFull";
    case OperationFailed:
      return "OperationFailed";
    case Settings:
      return "Settings";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // about a missing case.
  return "OperationFailed";
}

}  // namespace

// Text fields are quoted and escaped, as in DownloadFailed { detail: "status=404" }; kinds without
// a field give their bare name.
std::string ModelError::debug() const {
  std::string_view name = variant_name(kind());
  switch (kind()) {
    case UnknownModel:
      return fmt::format("{} {{ model_id: {:?} }}", name, detail());
    case DownloadFailed:
    case NetworkUnavailable:
    case OperationFailed:
      return fmt::format("{} {{ detail: {:?} }}", name, detail());
    case Settings:
      return fmt::format("Settings({} {{ detail: {:?} }})", settings_ ? settings_->code() : "",
                         settings_ ? settings_->detail() : "");
    default:
      return std::string(name);
  }
}

std::string_view model_error_code(const ModelError& error) { return error.code(); }
std::string model_error_message(const ModelError& error) { return error.message(); }

ModelError map_model_io_error(const std::error_code& error) {
  // The disk-full and access errors do not carry this text, so the log line is its only trace.
  std::string text = error.message();
  // An exhausted quota counts as a full disk too.
  if (error == std::errc::no_space_on_device || error.value() == EDQUOT) {
    log::warn(logs::kError, "[model][service] disk_full detail={}", text);
    return ModelError(ModelError::Kind::DiskFull);
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    log::warn(logs::kError, "[model][service] access_denied detail={}", text);
    return ModelError(ModelError::Kind::DirectoryAccessDenied);
  }
  // Not logged here, because the constructor does it and the line would appear twice.
  return model_operation_failed(std::move(text));
}

ModelError model_operation_failed(std::string detail) {
  // Logged before the move below empties the string.
  log::warn(logs::kError, "[model][service] failed error={}", detail);
  return ModelError(ModelError::Kind::OperationFailed, std::move(detail));
}

ModelError model_download_failed(std::string detail) {
  log::warn(logs::kError, "[model][download] failed error={}", detail);
  return ModelError(ModelError::Kind::DownloadFailed, std::move(detail));
}

ModelError model_network_unavailable(std::string detail) {
  log::warn(logs::kError, "[model][download] network_unavailable error={}", detail);
  return ModelError(ModelError::Kind::NetworkUnavailable, std::move(detail));
}

}  // namespace brevo::model
