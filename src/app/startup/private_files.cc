/*
 * Registers a folder as private before creating it, and reports a failed creation with the
 * folder's name and the cause.
 */
#include "app/startup/private_files.h"
#include "base/io/private_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace brevo {

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  io::add_private_folder(folder);
  if (auto made = io::make_folders(folder); !made)
    return std::unexpected("cannot create " + folder.string() + ": " + made.error().message());
  return {};
}

}  // namespace brevo
