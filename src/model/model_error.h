#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"
#include "settings/settings_error.h"

namespace brevo::model {

// The one error of model management. The message is the fixed text of the case; a carried
// model id or detail is for the log and the debug form only.
class ModelError final : public CodedError {
 public:
  enum class Kind {
    UnknownModel,
    DefaultNotReady,
    MustDownloadBeforeDefault,
    ModelUnavailable,
    DeleteCurrentDefaultForbidden,
    DownloadFailed,
    NetworkUnavailable,
    DirectoryAccessDenied,
    DiskFull,
    OperationFailed,
    // A settings failure carried unchanged: its code and message are the settings error's, so
    // it stands outside the module's table.
    Settings,
  };

  explicit ModelError(Kind kind) : kind_(kind) {}
  // Wraps a settings failure unchanged: code and message are the settings error's.
  ModelError(settings::SettingsError error)  // NOLINT(google-explicit-constructor): a conversion
      : kind_(Kind::Settings), settings_(std::move(error)) {}

  static ModelError unknown_model(std::string model_id) { return ModelError(Kind::UnknownModel, std::move(model_id)); }

  // The module's own variants with their codes and messages (all but Settings).
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  // The looked-up id of UnknownModel.
  const std::string& model_id() const { return text_; }
  // The failure text of DownloadFailed, NetworkUnavailable and OperationFailed.
  const std::string& detail() const { return text_; }
  const std::optional<settings::SettingsError>& settings_error() const { return settings_; }

  std::string_view code() const override;
  std::string message() const override;
  // The variant's name and its named field, for logs.
  std::string debug() const;

 private:
  friend ModelError model_operation_failed(std::string detail);
  friend ModelError model_download_failed(std::string detail);
  friend ModelError model_network_unavailable(std::string detail);
  ModelError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::optional<settings::SettingsError> settings_;
};

std::string_view model_error_code(const ModelError& error);
std::string model_error_message(const ModelError& error);

// Classifies an I/O failure (storage full, permission denied, anything else) and logs it once.
ModelError map_model_io_error(const std::error_code& error);
// The constructors that log their detail once, at Warn.
ModelError model_operation_failed(std::string detail);
ModelError model_download_failed(std::string detail);
ModelError model_network_unavailable(std::string detail);

}  // namespace brevo::model
