/*
 * Resolves stored source paths and removes a transcript's audio file, provided it lies in the
 * recordings folder. Removal runs from delete_record_source through remove_owned_source_audio to
 * remove_source_inside, which makes both paths canonical, compares them component by component and
 * unlinks by descending from the folder. Failures end in a log line or a silent return and are not
 * reported to the caller.
 */
#include "history/source_files.h"
#include "history/log_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/core/process_values.h"
#include "base/io/unique_fd.h"
#include "base/log/log.h"

namespace brevo::history {

namespace fs = std::filesystem;

namespace {

using io::UniqueFd;

// The components of `file` below `dir` when it lies strictly inside it, both canonical.
std::optional<std::vector<std::string>> components_inside(const fs::path& file, const fs::path& dir) {
  // Compares whole components, not characters: /a/rec2/x.wav is not inside /a/rec, while
  // /a/rec/b/x.wav yields {b, x.wav}. A file equal to the folder leaves nothing over and gives
  // nullopt, so a returned list is never empty.
  auto file_it = file.begin();
  for (auto dir_it = dir.begin(); dir_it != dir.end(); ++dir_it, ++file_it) {
    if (dir_it->empty()) continue;  // the trailing "" of a path ending in a separator
    if (file_it == file.end() || *file_it != *dir_it) return std::nullopt;
  }
  std::vector<std::string> rest;
  for (; file_it != file.end(); ++file_it) {
    if (file_it->empty()) continue;
    rest.push_back(file_it->string());
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

// The path goes only into the debug line; the warning leaves it out.
void skip_unowned(const fs::path& file) {
  log::warn(logs::kSourceAudio, "[task][source] skip_remove_unowned");
  log::write(log::Level::Debug, logs::kSourceAudio, "[task][source] skip_remove_unowned path=" + file.string());
}

// Unlinks dir/rest... descending with O_NOFOLLOW, so a component swapped for a link fails
// instead of being followed; the last component must still be a regular file.
std::error_code unlink_below(const fs::path& dir, const std::vector<std::string>& rest) {
  UniqueFd current(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!current.valid()) return {errno, std::generic_category()};
  std::optional<UniqueFd> held;
  int at = current.get();
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    int next = ::openat(at, rest[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return {errno, std::generic_category()};
    // Takes ownership of the new folder and closes the one held before, which openat no longer
    // needs. `at` is a bare descriptor and stays valid only while `held` or `current` owns it.
    held.emplace(next);
    at = next;
  }
  struct stat info {};
  if (::fstatat(at, rest.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {errno, std::generic_category()};
  // The link itself was examined, not its target, so a symbolic link in the last place is refused
  // here.
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::operation_not_permitted);
  if (::unlinkat(at, rest.back().c_str(), 0) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::expected<fs::path, SystemError> resolve_source_path(const AppHandle& app, std::string_view stored) {
  const fs::path& data_dir = app.paths().data_dir;
  if (data_dir.empty()) return std::unexpected(SystemError::internal("application data folder is unknown"));
  // The path operator / drops its left side when the right is absolute: under /d, rec/a.wav
  // becomes /d/rec/a.wav, but /x/a.wav stays /x/a.wav.
  return data_dir / fs::path(std::string(stored));
}

void delete_record_source(const AppHandle& app, std::string_view stored) {
  auto resolved = resolve_source_path(app, stored);
  if (!resolved) {
    log::warn(logs::kSourceAudio, "[task][source] forget_failed code={}", resolved.error().code());
    return;
  }
  remove_owned_source_audio(*resolved);
}

void remove_owned_source_audio(const fs::path& file) {
  auto dir = owned_recordings_dir();
  // With no recordings folder known, no file counts as owned.
  if (!dir) return;
  remove_source_inside(file, *dir);
}

void remove_source_inside(const fs::path& file, const fs::path& recordings_dir) {
  std::error_code ec;
  // Follows links, so a link whose target is gone counts as missing.
  fs::file_status metadata = fs::status(file, ec);
  if (ec || !fs::exists(metadata)) return;  // missing or unreadable: nothing to remove
  fs::path canonical_file = fs::canonical(file, ec);
  if (ec) return skip_unowned(file);
  fs::path canonical_dir = fs::canonical(recordings_dir, ec);
  if (ec) return skip_unowned(file);
  auto rest = components_inside(canonical_file, canonical_dir);
  if (!rest) return skip_unowned(file);
  if (std::error_code failed = unlink_below(canonical_dir, *rest)) {
    log::warn(logs::kSourceAudio, "[task][source] remove_failed error={}", failed.message());
  }
}

}  // namespace brevo::history
