#pragma once

#include <string>

#include "base/error/module_error.h"

namespace brevo::updater {

enum class UpdaterErrorKind {
  CheckFailed,
  InvalidManifest,
  NotNewer,
  DownloadFailed,
  SignatureInvalid,
  InstallFailed,
  UnknownUpdate,
  NotInstalledRelease,
  OperationFailed,
};

// The one error of the self-update. The message is the fixed text of the case; the detail is
// for the log only.
class UpdaterError final : public ModuleError<UpdaterError, UpdaterErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::OperationFailed>({
      {Kind::CheckFailed, "420001", "检查更新失败"},
      {Kind::InvalidManifest, "420002", "更新描述无效"},
      {Kind::NotNewer, "420003", "提供的版本不比当前版本新，已拒绝安装"},
      {Kind::DownloadFailed, "420004", "更新包下载失败"},
      {Kind::SignatureInvalid, "420005", "更新包签名校验失败，已拒绝安装"},
      {Kind::InstallFailed, "420006", "更新安装失败"},
      {Kind::UnknownUpdate, "420007", "该更新已失效，请重新检查更新"},
      {Kind::NotInstalledRelease, "420008", "此程序不是从发布包安装的，无法自行更新；请下载新版本安装"},
      {Kind::OperationFailed, "420900", "更新操作失败"},
  });

  // Logs the code and the detail once, at Warn.
  UpdaterError(Kind kind, std::string detail);
};

}  // namespace brevo::updater
