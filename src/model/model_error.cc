#include "model/model_error.h"

#include <cerrno>

#include <fmt/format.h>

#include "model/log_channels.h"

namespace brevo::model {

namespace {

using enum ModelError::Kind;

constexpr auto kCases = make_error_table<OperationFailed>({
    {UnknownModel, "411001", "未知模型"},
    {DefaultNotReady, "411002", "默认模型未准备好，请下载或修复模型"},
    {MustDownloadBeforeDefault, "411003", "请先下载并校验该模型后再设为默认模型"},
    {ModelUnavailable, "411006", "该模型暂不可用"},
    {DeleteCurrentDefaultForbidden, "411004", "无法删除当前所选模型，请先切换默认模型"},
    {DownloadFailed, "411005", "模型下载失败"},
    {NetworkUnavailable, "411008", "无法连接模型服务器，请检查网络或代理后重试"},
    {DirectoryAccessDenied, "411009", "无法写入模型目录，请检查目录权限或更换位置"},
    {DiskFull, "411007", "磁盘空间不足，请清理后重试"},
    {OperationFailed, "411900", "模型操作失败"},
});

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
  return "OperationFailed";
}

}  // namespace

std::span<const ErrorCase<ModelError::Kind>> ModelError::cases() { return kCases.cases(); }

std::string_view ModelError::code() const {
  if (kind_ == Kind::Settings) return settings_->code();
  return kCases[kind_].code;
}

std::string ModelError::message() const {
  if (kind_ == Kind::Settings) return settings_->message();
  return std::string(kCases[kind_].message);
}

std::string ModelError::debug() const {
  std::string_view name = variant_name(kind_);
  switch (kind_) {
    case UnknownModel:
      return fmt::format("{} {{ model_id: {:?} }}", name, text_);
    case DownloadFailed:
    case NetworkUnavailable:
    case OperationFailed:
      return fmt::format("{} {{ detail: {:?} }}", name, text_);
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
  std::string text = error.message();
  if (error == std::errc::no_space_on_device || error.value() == EDQUOT) {
    log::warn(logs::kError, "[model][service] disk_full detail={}", text);
    return ModelError(ModelError::Kind::DiskFull);
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    log::warn(logs::kError, "[model][service] access_denied detail={}", text);
    return ModelError(ModelError::Kind::DirectoryAccessDenied);
  }
  return model_operation_failed(std::move(text));
}

ModelError model_operation_failed(std::string detail) {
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
