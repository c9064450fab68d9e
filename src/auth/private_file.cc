/*
 * Creates folders and replaces files for the owner's use alone, with errno turned into text for
 * the caller. A replacement is built under a temporary name in the target's folder, because rename
 * swaps files in one step only within a file system. Until that rename succeeds the old file is
 * untouched, and each failure after the temporary file is created removes it.
 */
#include "auth/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/io/unique_fd.h"

namespace brevo::auth {

namespace fs = std::filesystem;

namespace {

// Must run before another system call can change errno.
std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

std::expected<void, std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // An existing folder keeps its old mode in create_directories, so the mode is set here; the
  // parents are not changed.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(errno_text());
  return {};
}

std::expected<void, std::string> replace_private_file(const fs::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  // The process id separates processes and the counter separates calls within one; O_EXCL refuses
  // a name that already exists.
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  io::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno_text());
  auto discard = [&](std::string reason) -> std::expected<void, std::string> {
    fd.reset();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(reason));
  };
  // The mode does not depend on the process's umask.
  if (::fchmod(fd.get(), 0600) != 0) return discard(errno_text());
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // Interrupted before a byte was written, so the same remainder is tried again.
      if (errno == EINTR) continue;
      return discard(errno_text());
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return discard(errno_text());
  if (fd.close() != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    return std::unexpected(reason);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    return std::unexpected(reason);
  }
  io::UniqueFd dir(
      ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failure to open or flush the folder is not reported.
  if (dir) ::fsync(dir.get());
  return {};
}

}  // namespace brevo::auth
