#pragma once

#include "shell/plugins/desktop_services.h"

namespace brevo::shell {

inline constexpr std::string_view kNoDialogs = "dialogs are not available without a display";
inline constexpr std::string_view kNoClipboard = "the clipboard is not available without a display";

// Dialogs of a run without a display: every dialog answers a clear error at once.
class HeadlessDialogProvider : public DialogProvider {
 public:
  void open(OpenDialogOptions options, PathsDone done) override;
  void save(SaveDialogOptions options, PathDone done) override;
  void message(MessageDialogOptions options, LabelDone done) override;
};

class HeadlessClipboard : public ClipboardProvider {
 public:
  std::expected<void, std::string> write_text(const std::string& text) override;
};

}  // namespace brevo::shell
