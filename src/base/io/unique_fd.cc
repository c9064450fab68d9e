#include "base/io/unique_fd.h"

#include <unistd.h>

namespace brevo::io {

void UniqueFd::reset(int fd) {
  int old = std::exchange(fd_, fd);
  if (old >= 0) ::close(old);
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  return ::close(release());
}

}  // namespace brevo::io
