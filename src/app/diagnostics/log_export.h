#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/core/app_handle.h"
#include "base/error/system_error.h"

namespace brevo::diagnostics {

// Joins every "*.log" file of `log_dir` (oldest first, ties by path) into `target`, each under a
// "===== name =====" header and followed by one line feed; the target itself is never read even
// when it lies in `log_dir`. The target must be an absolute path whose last part is missing or a
// regular file (never a symbolic link); it is replaced in one step through a temporary file in
// its folder, made private to the user. Returns the number of files written.
std::expected<std::size_t, SystemError> write_log_export(const std::filesystem::path& log_dir,
                                                         const std::filesystem::path& target);

// The export_logs command: the file work runs on the blocking pool.
std::expected<void, SystemError> export_logs(AppHandle& app, const std::string& path);

}  // namespace brevo::diagnostics
