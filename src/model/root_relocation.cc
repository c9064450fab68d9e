/*
 * Moves the model folder to a new place and opens it in the desktop's file manager.
 * change_model_root copies verified files through migrate_model_root, then saves the new root in
 * the settings, and only then deletes the old repositories, so a failure before the save leaves
 * the old folder in use and complete. The operation lock covers that whole sequence, and the file
 * lock covers the copying and each removal separately. Folders are compared by device and inode as
 * well as by path, because links can make two paths reach one folder.
 */
#include "model/root_relocation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/io/unique_fd.h"
#include "base/text/path_text.h"
#include "model/log_channels.h"
#include "model/verification.h"

// POSIX leaves the declaration of environ to the program; it passes this process's environment on
// to the opener.
extern char** environ;

namespace brevo::model {

namespace fs = std::filesystem;

namespace {

// An inode number is unique only within its device, so both parts are needed.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

// Same file or folder, whatever the paths: device and inode decide.
bool same_file(const fs::path& a, const fs::path& b) {
  auto first = identity(a);
  auto second = identity(b);
  // Both must exist: two paths that cannot be examined are not the same file.
  return first && second && *first == *second;
}

// Whether `inner` is `outer` or lies inside it, by path components and by identity of every
// ancestor (two paths may reach one folder).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto outer_id = identity(outer);
  for (fs::path walk = inner;; walk = walk.parent_path()) {
    if (walk == outer) return true;
    // Without the test of outer_id, two empty identities would compare equal and a missing `outer`
    // would match any missing ancestor.
    if (outer_id && identity(walk) == outer_id) return true;
    // The parent of "/" is "/" itself, and a relative path ends in an empty one; both stop the
    // walk.
    if (walk == walk.parent_path() || walk.empty()) return false;
  }
}

// Writes the copy under a temporary name in the target's own folder, because rename replaces a
// file atomically only within one filesystem. The target therefore holds either its former content
// or the complete copy, and a failed step removes the temporary file.
std::expected<void, ModelError> copy_through_temp(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(map_model_io_error(ec));
  auto temp = create_temp_file(target.parent_path());
  if (!temp) return std::unexpected(map_model_io_error(temp.error()));
  auto discard = [&](std::error_code error) {
    std::error_code ignored;
    fs::remove(*temp, ignored);
    return std::unexpected(map_model_io_error(error));
  };
  fs::copy_file(source, *temp, fs::copy_options::overwrite_existing, ec);
  if (ec) return discard(ec);
  // The copy reaches the disk before it takes the final name.
  io::UniqueFd copied(::open(temp->c_str(), O_WRONLY | O_CLOEXEC));
  // fsync works on the file and not on the descriptor, so this new descriptor also covers what
  // copy_file wrote. The tests stop at the first failure, which leaves that call's errno for the
  // error below.
  if (!copied || ::fsync(copied.get()) != 0 || copied.close() != 0) {
    return discard(std::error_code(errno, std::generic_category()));
  }
  if (::rename(temp->c_str(), target.c_str()) != 0) return discard(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace

nlohmann::ordered_json to_json(const ModelRootChange& change) {
  nlohmann::ordered_json json;
  json["model_root"] = text::path_to_utf8_lossy(change.model_root);
  json["moved_repositories"] = change.moved_repositories;
  return json;
}

// Copies and never deletes; the caller must hold the repository file lock, which is not taken
// here. Returns the folder names of the repositories dealt with. After a failure the files already
// copied stay, and a later run skips those that still pass their check.
std::expected<std::vector<std::string>, ModelError> migrate_model_root(const fs::path& old_root,
                                                                       const fs::path& new_root) {
  std::error_code ec;
  fs::create_directories(new_root, ec);
  if (ec) return std::unexpected(map_model_io_error(ec));
  fs::path new_c = fs::canonical(new_root, ec);
  if (ec) return std::unexpected(map_model_io_error(ec));
  struct stat old_info {};
  // A missing old root is no error: the loop below then finds no repositories and the result is
  // empty.
  if (::stat(old_root.c_str(), &old_info) == 0) {
    fs::path old_c = fs::canonical(old_root, ec);
    if (ec) return std::unexpected(map_model_io_error(ec));
    // The empty list also tells change_model_root that there is nothing to delete.
    if (old_c == new_c || same_file(old_c, new_c)) return std::vector<std::string>{};
    // Nesting is refused in both directions, for example /data/models to /data/models/new or back,
    // which keeps the copies and the later removals in separate trees.
    if (lies_within(new_c, old_c) || lies_within(old_c, new_c)) {
      return std::unexpected(model_operation_failed("overlapping model roots"));
    }
  }
  std::vector<std::string> moved;
  for (const auto& repository : Catalogue::instance().repositories()) {
    fs::path src = old_root / repository.dir;
    fs::path dst = new_c / repository.dir;
    bool exists = fs::exists(src, ec);
    if (ec) return std::unexpected(map_model_io_error(ec));
    if (!exists) continue;
    if (same_file(src, dst)) {
      // The repository already is the destination's (a link between the roots): nothing to copy.
      moved.push_back(repository.dir);
      continue;
    }
    VerificationCache src_cache = read_verification_cache(src);
    VerificationCache dst_cache = read_verification_cache(dst);
    for (const auto& file : repository.files) {
      auto at_source = check_model_file(src, file, src_cache, true);
      if (!at_source) return std::unexpected(at_source.error());
      // A file that is absent or fails its check is not copied, and the repository still counts as
      // moved.
      if (!*at_source) continue;
      fs::path target = dst / file.name;
      if (same_file(src / file.name, target)) continue;
      // A file without a pinned digest is held at the new place to the digest it was
      // accepted with.
      if (!file.pinned()) carry_recorded_digest(src_cache, dst_cache, file.name);
      auto at_target = check_model_file(dst, file, dst_cache, true);
      if (!at_target) return std::unexpected(at_target.error());
      // A file already valid at the destination is kept, not copied again.
      if (*at_target) continue;
      if (auto copied = copy_through_temp(src / file.name, target); !copied) return std::unexpected(copied.error());
      // The source may have changed between its check and the copy, so the copy is checked in its
      // own right.
      auto copied_ok = check_model_file(dst, file, dst_cache, true);
      if (!copied_ok) return std::unexpected(copied_ok.error());
      if (!*copied_ok) return std::unexpected(model_operation_failed("model changed during migration"));
    }
    moved.push_back(repository.dir);
  }
  return moved;
}

std::expected<ModelRootChange, ModelError> change_model_root(ModelService& service, AppHandle& app,
                                                             const std::string& new_root) {
  log::info(logs::kCommands, "[model][command] change_model_root new_root={}", new_root);
  auto change = [&]() -> std::expected<ModelRootChange, ModelError> {
    std::lock_guard operation(service.operation_lock());
    fs::path old_root = service.settings().read_model_settings().model_root;
    std::error_code ec;
    // canonical needs an existing path, so the folder is created first; the resolved path is what
    // the settings store.
    fs::create_directories(new_root, ec);
    if (ec) return std::unexpected(map_model_io_error(ec));
    fs::path canonical = fs::canonical(new_root, ec);
    if (ec) return std::unexpected(map_model_io_error(ec));
    // The lock is released when the migration returns, as remove_repository below takes the same
    // non-recursive mutex.
    auto moved = service.manager().with_file_lock([&] { return migrate_model_root(old_root, canonical); });
    if (!moved) return std::unexpected(moved.error());
    auto saved = service.settings().update_settings(
        [&](settings::AppSettings& settings) { settings.model.model_root = canonical; });
    if (!saved) return std::unexpected(ModelError(saved.error()));
    for (const auto& name : *moved) {
      // Never delete a folder that is the same folder as its copy.
      if (same_file(old_root / name, canonical / name)) continue;
      // The new root is already saved at this point, so a failed cleanup is logged and the change
      // still succeeds.
      if (auto removed = service.manager().remove_repository(old_root, name); !removed) {
        log::warn(logs::kService, "[model][service] old_root_cleanup_failed model={} detail={}", name,
                  removed.error().debug());
      }
    }
    return ModelRootChange{canonical, *moved};
  }();
  if (change) emit_model_state_changed(app);
  return change;
}

// Success means only that the process was started; its exit status is not looked at. posix_spawnp
// returns the error number itself, so the message is made from that value and not from errno.
std::expected<void, std::string> open_folder_with_desktop(const fs::path& folder) {
  std::string target = folder.string();
  char program[] = "xdg-open";
  char* argv[] = {program, target.data(), nullptr};
  pid_t child = 0;
  int spawned = ::posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
  if (spawned != 0) return std::unexpected(std::string("failed to start xdg-open: ") + std::strerror(spawned));
  // Reaped without waiting here: the opener may keep running.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return {};
}

std::expected<void, SystemError> open_model_root(const fs::path& model_root, const FolderOpener& opener) {
  std::error_code ec;
  // Created on demand, so the opener has a folder to show even before the first download.
  fs::create_directories(model_root, ec);
  if (ec) return std::unexpected(SystemError::internal(ec.message()));
  if (!opener) return std::unexpected(SystemError::internal("no folder opener"));
  if (auto opened = opener(fs::path(text::path_to_utf8_lossy(model_root))); !opened) {
    return std::unexpected(SystemError::internal(opened.error()));
  }
  return {};
}

}  // namespace brevo::model
