/*
 * Holds a process-wide, mutex-guarded list of absolute, normalised folder paths and picks creation
 * modes by comparing paths against it. The comparison goes by spelling alone, so a path need not
 * exist yet, which lets `make_folders` ask for the mode of each level before making it.
 */
#include "base/io/private_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

namespace brevo::io {

namespace fs = std::filesystem;

namespace {

struct Folders {
  std::mutex mutex;
  std::vector<fs::path> folders;
};

Folders& folders() {
  static Folders instance;
  return instance;
}

// Compares whole components, so /data covers /data/log but not /database.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

bool is_private_folder(const fs::path& path) {
  std::lock_guard lock(folders().mutex);
  for (const auto& folder : folders().folders) {
    if (path.lexically_normal() == folder) return true;
  }
  return false;
}

}  // namespace

void add_private_folder(const fs::path& folder) {
  std::lock_guard lock(folders().mutex);
  folders().folders.push_back(fs::absolute(folder).lexically_normal());
}

bool inside_private_folder(const fs::path& path) {
  const fs::path normal = fs::absolute(path).lexically_normal();
  std::lock_guard lock(folders().mutex);
  for (const auto& folder : folders().folders) {
    if (is_within(normal, folder)) return true;
  }
  return false;
}

mode_t new_file_mode(const fs::path& path) { return inside_private_folder(path) ? 0600 : 0666; }

std::expected<void, std::error_code> make_folders(const fs::path& folder) {
  const fs::path normal = fs::absolute(folder).lexically_normal();
  fs::path made;
  for (const auto& part : normal) {
    made /= part;
    if (part.empty() || made == made.root_path()) continue;
    const bool own = inside_private_folder(made);
    // An existing entry is passed over whatever it is; is_directory() at the end catches a file in
    // the last place. With /home/u/app private, making /home/u/app/log asks for 0777 on /home and
    // /home/u, and for 0700 on app and log.
    if (::mkdir(made.c_str(), own ? 0700 : 0777) != 0 && errno != EEXIST) {
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
  }
  // Needed because mkdir() leaves the mode of an existing folder alone.
  if (is_private_folder(normal) && ::chmod(normal.c_str(), 0700) != 0) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  std::error_code ec;
  if (!fs::is_directory(normal, ec)) return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  return {};
}

}  // namespace brevo::io
