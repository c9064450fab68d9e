#pragma once

#include <filesystem>
#include <functional>

#include "model/catalogue.h"
#include "model/download_client.h"
#include "model/download_progress.h"
#include "model/model_error.h"

namespace brevo::model {

using ProgressSink = std::function<void(const ModelDownloadProgress&)>;

// Fetches one catalogue file into `partial` (the destination's name + ".download"): resumes
// from the bytes already there, never writes past the pinned size, hashes while the bytes
// arrive, and succeeds only when the partial file holds exactly the pinned size and digest.
// Transient trouble (no reply, 408, 429, 5xx, a broken body) is retried with a growing pause;
// five attempts in a row without progress give up with NetworkUnavailable.
std::expected<void, ModelError> download_model_file(const DownloadClient& client, const ModelFile& file,
                                                    const std::filesystem::path& partial,
                                                    const ModelDownloadProgress& repository_record,
                                                    const ProgressSink& sink);

// Deletes a partial file; a missing file is fine, any other failure is only logged.
void cleanup_partial_download(const std::filesystem::path& path);

}  // namespace brevo::model
