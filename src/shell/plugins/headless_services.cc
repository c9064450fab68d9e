/*
 * Refuses dialogs and clipboard writes with fixed texts. The dialog callbacks run before the
 * method returns, so a caller must be ready for its answer inside the call itself.
 */
#include "shell/plugins/headless_services.h"

namespace brevo::shell {

void HeadlessDialogProvider::open(OpenDialogOptions, PathsDone done) { done(std::unexpected(std::string(kNoDialogs))); }

void HeadlessDialogProvider::save(SaveDialogOptions, PathDone done) { done(std::unexpected(std::string(kNoDialogs))); }

void HeadlessDialogProvider::message(MessageDialogOptions, LabelDone done) {
  done(std::unexpected(std::string(kNoDialogs)));
}

std::expected<void, std::string> HeadlessClipboard::write_text(const std::string&) {
  return std::unexpected(std::string(kNoClipboard));
}

}  // namespace brevo::shell
