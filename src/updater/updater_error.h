#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::updater {

// The one error of the self-update. The message is the fixed text of the case; the detail is
// for the log only.
class UpdaterError final : public CodedError {
 public:
  enum class Kind {
    CheckFailed,
    InvalidManifest,
    NotNewer,
    DownloadFailed,
    SignatureInvalid,
    InstallFailed,
    UnknownUpdate,
    OperationFailed,
  };

  UpdaterError(Kind kind, std::string detail);

  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string_view code() const override;
  std::string message() const override;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace brevo::updater
