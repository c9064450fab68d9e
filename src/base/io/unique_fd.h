#pragma once

#include <cerrno>
#include <system_error>
#include <utility>

namespace brevo::io {

// Sole owner of a file descriptor: closes it when it goes out of scope. Move-only; -1 is "none".
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }

  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor (if any) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now and reports close(2)'s result (0, or -1 with errno set), for writers that
  // must know their data reached the file.
  int close();

 private:
  int fd_ = -1;
};

// Opens a regular file for reading without ever waiting on what the name leads to: the open itself
// does not block (a FIFO with no writer, a device that waits for a carrier), anything that is not
// a regular file is closed again and refused with ENODEV, and the descriptor returned reads in
// blocking mode again. An invalid descriptor with errno set on failure.
UniqueFd open_regular_file(const char* path);

// The error of the system call that just failed.
inline std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace brevo::io
