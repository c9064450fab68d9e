#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error/module_error.h"
#include "settings/settings_error.h"

namespace brevo::model {

enum class ModelErrorKind {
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

// The one error of model management. The message is the fixed text of the case; a carried
// model id or detail is for the log and the debug form only.
class ModelError final : public ModuleError<ModelError, ModelErrorKind> {
 public:
  // The module's own variants (all but Settings), in the order of Kind.
  static constexpr auto kCases = make_error_table<Kind::OperationFailed>({
      {Kind::UnknownModel, "411001", "未知模型"},
      {Kind::DefaultNotReady, "411002", "默认模型未准备好，请下载或修复模型"},
      {Kind::MustDownloadBeforeDefault, "411003", "请先下载并校验该模型后再设为默认模型"},
      {Kind::ModelUnavailable, "411006", "该模型暂不可用"},
      {Kind::DeleteCurrentDefaultForbidden, "411004", "无法删除当前所选模型，请先切换默认模型"},
      {Kind::DownloadFailed, "411005", "模型下载失败"},
      {Kind::NetworkUnavailable, "411008", "无法连接模型服务器，请检查网络或代理后重试"},
      {Kind::DirectoryAccessDenied, "411009", "无法写入模型目录，请检查目录权限或更换位置"},
      {Kind::DiskFull, "411007", "磁盘空间不足，请清理后重试"},
      {Kind::OperationFailed, "411900", "模型操作失败"},
  });

  explicit ModelError(Kind kind) : ModuleError(kind) {}
  // Wraps a settings failure unchanged: code and message are the settings error's.
  ModelError(settings::SettingsError error)  // NOLINT(google-explicit-constructor): a conversion
      : ModuleError(Kind::Settings), settings_(std::move(error)) {}

  static ModelError unknown_model(std::string model_id) { return ModelError(Kind::UnknownModel, std::move(model_id)); }

  // The looked-up id of UnknownModel; detail() is the failure text of DownloadFailed,
  // NetworkUnavailable and OperationFailed.
  const std::string& model_id() const { return detail(); }
  const std::optional<settings::SettingsError>& settings_error() const { return settings_; }
  // The carried settings error of Settings, nullptr otherwise.
  const CodedError* carried() const { return settings_ ? &*settings_ : nullptr; }

  // The variant's name and its named field, for logs.
  std::string debug() const;

  friend bool operator==(const ModelError&, const ModelError&) = default;

 private:
  friend ModelError model_operation_failed(std::string detail);
  friend ModelError model_download_failed(std::string detail);
  friend ModelError model_network_unavailable(std::string detail);
  ModelError(Kind kind, std::string text) : ModuleError(kind, std::move(text)) {}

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
