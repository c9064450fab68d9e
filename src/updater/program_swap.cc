/*
 * Unpacks an update beside the installed program, exchanges the two folders and later deletes the
 * replaced one. The order is extract_archive into the staging folder, swap_in, then
 * remove_previous once the new program has started. The staging and previous folders are named as
 * siblings of the program folder, which keeps the renames within one parent directory.
 */
#include "updater/program_swap.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/log_channels.h"

extern char** environ;

namespace brevo::updater {

namespace fs = std::filesystem;

// "/opt/app" and "0.4.5" give "/opt/.app.update-0.4.5". The path must not end in a slash, or
// filename() is empty.
fs::path staging_dir_of(const fs::path& program_dir, std::string_view version) {
  return program_dir.parent_path() / ("." + program_dir.filename().string() + ".update-" + std::string(version));
}

fs::path previous_dir_of(const fs::path& program_dir) {
  return program_dir.parent_path() / (program_dir.filename().string() + ".previous");
}

std::expected<void, std::string> extract_archive(const fs::path& archive, const fs::path& destination) {
  std::error_code ec;
  // Also false when the folder already exists, so leftovers of an earlier attempt must be removed
  // by the caller first.
  if (!fs::create_directory(destination, ec) || ec)
    return std::unexpected("cannot create " + destination.string() + ": " + ec.message());
  std::vector<std::string> args = {"tar", "-xf", archive.string(), "-C", destination.string(), "--no-same-owner"};
  // The pointers lead into `args`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "tar", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(std::string("cannot run tar: ") + std::strerror(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string("waiting for tar failed"));
  }
  // Death by a signal counts as failure too. Whatever tar had written stays in the destination.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(std::string("tar could not unpack"));
  return {};
}

std::expected<void, std::string> swap_in(const fs::path& staged, const fs::path& program_dir) {
  // The exchange is atomic, so the program path is never missing; both folders must exist on one
  // filesystem.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, program_dir.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(std::string("cannot swap the program folder: ") + std::strerror(errno));
  log::info(logs::kInstall, "[updater][install] swapped program={}", program_dir.string());
  // `staged` now holds the replaced contents; they stay until the new program has started.
  fs::path previous = previous_dir_of(program_dir);
  std::error_code ec;
  // The older copy has to go first, because a rename cannot replace a folder that has contents.
  fs::remove_all(previous, ec);
  fs::rename(staged, previous, ec);
  // Only a warning, as the new program is already in place.
  if (ec) log::warn(logs::kInstall, "[updater][install] keep_previous_failed error={}", ec.message());
  return {};
}

void remove_previous(const fs::path& program_dir) {
  fs::path previous = previous_dir_of(program_dir);
  std::error_code ec;
  if (!fs::exists(previous, ec)) return;
  fs::remove_all(previous, ec);
  if (ec) {
    log::warn(logs::kInstall, "[updater][install] previous_remove_failed path={} error={}", previous.string(),
              ec.message());
  } else {
    log::info(logs::kInstall, "[updater][install] previous_removed path={}", previous.string());
  }
}

}  // namespace brevo::updater
