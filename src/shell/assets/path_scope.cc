/*
 * Keeps the granted files and folders and answers whether a path falls under one of them. Grants
 * and the paths given to contains pass through the same canonical form, so they can be compared
 * directly; contains_real skips that step. Resolving touches the disk and happens before the mutex
 * is taken, which guards only the two lists.
 */
#include "shell/assets/path_scope.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>

namespace brevo::shell {

namespace fs = std::filesystem;

namespace {

// Resolves every existing part (symlinks included); the part that does not exist yet is only
// normalised. Relative paths never match anything.
std::optional<fs::path> canonical_form(const fs::path& path) {
  // Without this, a relative path would be resolved against the current directory and could match
  // a grant.
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved.lexically_normal();
}

// Compares whole components, not characters: for the folder "/a/b", "/a/b/c" is below it, but
// "/a/bc" is not, and neither is "/a/b" itself.
bool is_below(const fs::path& path, const fs::path& dir) {
  auto [dir_end, path_it] = std::ranges::mismatch(dir, path);
  if (dir_end != dir.end()) {
    // A trailing empty component ("/a/b/") still counts as the folder itself.
    return std::next(dir_end) == dir.end() && dir_end->empty() && path_it != path.end();
  }
  return path_it != path.end();
}

}  // namespace

void PathScope::allow_file(const fs::path& file) {
  auto resolved = canonical_form(file);
  // A path that cannot be resolved grants nothing, and the caller is not told.
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  if (std::ranges::find(files_, *resolved) == files_.end()) files_.push_back(*resolved);
}

void PathScope::allow_directory(const fs::path& dir, Depth depth) {
  auto resolved = canonical_form(dir);
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  dirs_.push_back({*resolved, depth});
}

bool PathScope::contains(const fs::path& path) const {
  auto resolved = canonical_form(path);
  return resolved && contains_real(*resolved);
}

bool PathScope::contains_real(const fs::path& real) const {
  if (!real.is_absolute()) return false;
  std::lock_guard lock(mutex_);
  if (std::ranges::find(files_, real) != files_.end()) return true;
  for (const auto& dir : dirs_) {
    if (!is_below(real, dir.path)) continue;
    if (dir.depth == Depth::Recursive) return true;
    // For a direct grant on "/a/b", "/a/b/c.txt" passes and "/a/b/c/d.txt" does not. The loop then
    // goes on, since a later grant may still cover the path.
    if (real.parent_path() == dir.path) return true;
  }
  return false;
}

}  // namespace brevo::shell
