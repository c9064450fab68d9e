/*
 * Implements the closing of owned descriptors, and an open for regular files that leaves errno
 * telling why it was refused.
 */
#include "base/io/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevo::io {

void UniqueFd::reset(int fd) {
  int old = std::exchange(fd_, fd);
  if (old >= 0) ::close(old);
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Released first, so the destructor does not close the same number again, even when close()
  // fails.
  return ::close(release());
}

UniqueFd open_regular_file(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    // Saved because closing may overwrite errno.
    int error = errno;
    fd.reset();
    errno = error;
    return fd;
  }
  if (!S_ISREG(info.st_mode)) {
    fd.reset();
    errno = ENODEV;
    return fd;
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    fd.reset();
    errno = error;
  }
  return fd;
}

}  // namespace brevo::io
