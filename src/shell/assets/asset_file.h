#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include <boost/beast/core/file.hpp>

#include "shell/assets/path_scope.h"

namespace brevo::shell {

// A granted media file, open for serving. What is served is the descriptor that was checked:
// swapping the path for a link afterwards changes nothing.
struct OpenedAsset {
  boost::beast::file file;
  std::filesystem::path real_path;  // of the descriptor, as checked against the grants
  std::uint64_t size = 0;
};

enum class AssetRefusal {
  Forbidden,   // outside the grants (as asked for, or as opened)
  NotFound,    // missing, or not a regular file
  Unreadable,  // opened, but its size or real path could not be read
};

// Opens `requested` for reading if, and only if, what gets opened lies inside `scope`: the
// path's links are resolved, the result is opened without following a link in its last part,
// and the real path of the open descriptor is checked against the grants.
std::expected<OpenedAsset, AssetRefusal> open_granted_asset(const PathScope& scope,
                                                            const std::filesystem::path& requested);

}  // namespace brevo::shell
