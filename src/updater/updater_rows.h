#pragma once

#include "base/core/command.h"

// The updater as the page calls it, under the shell's facility keys "plugin:updater|<name>".
// Each handler answers through the call's reply; failures are the AppError record of
// UpdaterError ({"code","message"}), or a bare string for a missing or malformed argument.
//
//   check                {}  -> null (nothing newer) | {rid, currentVersion, version, date, body, rawJson}
//   download_and_install {rid, [restartWhenIdle]}  -> null once installed; progress comes as the
//       event "updater://download-progress" {rid, event: "Started" | "Progress" | "Finished",
//       contentLength (Started, number or null), chunkLength (Progress)}. With restartWhenIdle the
//       program restarts by itself as soon as no transcription, recording or download runs.
//   plugin:resources|close {rid}  -> null (forgets the release)
namespace brevo::updater {

inline constexpr std::string_view kProgressEvent = "updater://download-progress";

void run_check(CommandCall call);
void run_download_and_install(CommandCall call);
void run_close(CommandCall call);

}  // namespace brevo::updater
