#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

namespace brevo::io {

// What the program writes inside its own folders (the data folder, the log folder) is the user's
// alone, made so with explicit modes: folders 0700, files 0600. What it writes anywhere else is
// where the user chose (an export, a recording folder, a model folder elsewhere), and the user's
// umask decides, as for any program the user runs.

// Counts `folder` among the program's own folders from now on. Set once at start-up.
void add_private_folder(const std::filesystem::path& folder);

// Whether `path` lies inside one of the program's own folders.
bool inside_private_folder(const std::filesystem::path& path);

// The mode to create a file at `path` with: 0600 inside the program's own folders, else 0666
// (narrowed by the umask).
mode_t new_file_mode(const std::filesystem::path& path);

// Creates `folder` with its missing parents. Every folder made inside the program's own folders
// is 0700; `folder` itself is made 0700 when it is one of them, also when an older build left it
// open.
std::expected<void, std::error_code> make_folders(const std::filesystem::path& folder);

}  // namespace brevo::io
