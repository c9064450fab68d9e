/*
 * Opens a media file only if it lies within the granted paths, checking both the path asked for
 * and the file really opened. The order matters: scope check, link resolution, open, then checks
 * on the descriptor itself, which a later change of the path cannot redirect.
 */
#include "shell/assets/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

namespace brevo::shell {

namespace fs = std::filesystem;

namespace {

// Where the descriptor's file really is, as the kernel tracks it.
std::optional<fs::path> descriptor_path(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4096> target{};
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long target silently and adds no terminator, so a completely filled buffer may
  // be a truncated path and counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return fs::path(std::string(target.data(), static_cast<std::size_t>(length)));
}

}  // namespace

std::expected<OpenedAsset, AssetRefusal> open_granted_asset(const PathScope& scope, const fs::path& requested) {
  // Tested before resolving, so a path outside the grants answers Forbidden even if it does not
  // exist.
  if (!scope.contains(requested)) return std::unexpected(AssetRefusal::Forbidden);
  std::error_code ec;
  fs::path resolved = fs::canonical(requested, ec);
  if (ec) return std::unexpected(AssetRefusal::NotFound);

  // O_NONBLOCK: a FIFO put in the file's place must not hold the thread in open().
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // ELOOP here means the last part has become a link since it was resolved.
  if (fd < 0) return std::unexpected(errno == ELOOP ? AssetRefusal::Forbidden : AssetRefusal::NotFound);
  OpenedAsset asset;
  // Each early return below closes the descriptor through asset.file.
  asset.file.native_handle(fd);  // owns the descriptor from here

  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(AssetRefusal::Unreadable);
  if (!S_ISREG(info.st_mode)) return std::unexpected(AssetRefusal::NotFound);
  auto real = descriptor_path(fd);
  if (!real) return std::unexpected(AssetRefusal::Unreadable);
  if (!scope.contains_real(*real)) return std::unexpected(AssetRefusal::Forbidden);
  asset.real_path = std::move(*real);
  asset.size = static_cast<std::uint64_t>(info.st_size);
  return asset;
}

}  // namespace brevo::shell
