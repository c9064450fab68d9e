#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo {

// Everything the program writes (transcripts, settings, logs, recordings) is the user's alone:
// new files 0600 and folders 0700 from here on, for the whole process.
void restrict_new_files_to_user();

// Creates `folder` (with its parents) and makes it 0700, also when an older build left it open.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace brevo
