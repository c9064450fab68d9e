#include "updater/updater_error.h"

#include "updater/log_channels.h"

namespace brevo::updater {

namespace {

using enum UpdaterError::Kind;

constexpr auto kCases = make_error_table<OperationFailed>({
    {CheckFailed, "420001", "检查更新失败"},
    {InvalidManifest, "420002", "更新描述无效"},
    {NotNewer, "420003", "提供的版本不比当前版本新，已拒绝安装"},
    {DownloadFailed, "420004", "更新包下载失败"},
    {SignatureInvalid, "420005", "更新包签名校验失败，已拒绝安装"},
    {InstallFailed, "420006", "更新安装失败"},
    {UnknownUpdate, "420007", "该更新已失效，请重新检查更新"},
    {OperationFailed, "420900", "更新操作失败"},
});

}  // namespace

UpdaterError::UpdaterError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
  log::warn(logs::kUpdater, "[updater][error] code={} detail={}", kCases[kind_].code, detail_);
}

std::span<const ErrorCase<UpdaterError::Kind>> UpdaterError::cases() { return kCases.cases(); }

std::string_view UpdaterError::code() const { return kCases[kind_].code; }

std::string UpdaterError::message() const { return std::string(kCases[kind_].message); }

}  // namespace brevo::updater
