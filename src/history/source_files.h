#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/core/app_handle.h"
#include "base/error/system_error.h"

namespace brevo::history {

// The stored source path resolved against the application data folder: an absolute path stays
// as it is, a relative one lands under the data folder. Reads nothing on disk.
std::expected<std::filesystem::path, SystemError> resolve_source_path(const AppHandle& app, std::string_view stored);

// Removes a deleted transcript's source file when the program owns it; never fails.
void delete_record_source(const AppHandle& app, std::string_view stored);

// Deletes `file` only when its canonical path lies inside the owned recordings folder (set once
// at start-up). The canonical path that was checked is the one removed, walking down from the
// folder without following links, so a link can never lead the removal outside the folder.
void remove_owned_source_audio(const std::filesystem::path& file);
void remove_source_inside(const std::filesystem::path& file, const std::filesystem::path& recordings_dir);

}  // namespace brevo::history
