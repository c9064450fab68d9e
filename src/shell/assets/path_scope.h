#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace brevo::shell {

// A set of granted paths: single files, folders with the files directly inside, and folders
// with everything below. It only grows during a run. Paths are compared in canonical form
// (symlinks resolved, no "." or ".."), so no spelling of a path and no symlink inside a granted
// folder reaches a file outside the grants. Safe to share between threads: the media route and
// the file-access commands each hold one, and the application handle grants into them.
class PathScope {
 public:
  enum class Depth { Direct, Recursive };

  void allow_file(const std::filesystem::path& file);
  void allow_directory(const std::filesystem::path& dir, Depth depth = Depth::Recursive);

  // Whether `path` (existing or not yet created) lies inside the grants.
  bool contains(const std::filesystem::path& path) const;

  // Whether a path that is already real (absolute, no links, no "." or "..") lies inside the
  // grants: the path of an open descriptor. It is not resolved again, so no link swapped in
  // since the file was opened can move it.
  bool contains_real(const std::filesystem::path& real) const;

 private:
  struct Dir {
    std::filesystem::path path;
    Depth depth;
  };
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<Dir> dirs_;
};

// The media route's scope ("/asset/...") and the file-access commands' scope.
using AssetScope = PathScope;
using FileAccessScope = PathScope;

}  // namespace brevo::shell
