#pragma once

// Reads a pipe to its end on a thread of its own, so that a child writing to it can never stall
// on a full pipe while the caller is busy with another one. Keeps the first `keep_bytes` bytes
// and throws the rest away.
//
//   PipeDrain drain(child.take_stderr(), 64 * 1024);
//   ... read stdout, wait for the child ...
//   std::string head = drain.finish();   // joins; "" when the thread failed
//
// The thread ends only when every writer has closed the pipe: end the writers (kill the child)
// before the drain is finished or destroyed.

#include <cstddef>
#include <future>
#include <string>
#include <thread>

#include "base/io/unique_fd.h"

namespace brevo::task {

class PipeDrain {
 public:
  PipeDrain() = default;
  PipeDrain(io::UniqueFd fd, std::size_t keep_bytes);
  PipeDrain(PipeDrain&&) noexcept = default;
  PipeDrain& operator=(PipeDrain&& other) noexcept;
  ~PipeDrain();

  // Waits for the end of the pipe and hands over what was kept. Once only.
  std::string finish();

 private:
  std::thread thread_;
  std::future<std::string> text_;
};

}  // namespace brevo::task
