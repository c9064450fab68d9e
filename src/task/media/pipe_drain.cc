/*
 * One blocking read loop runs as a packaged task on the drain's thread, and its text comes back
 * through the future. Joining always precedes taking the text or dropping the thread, so finish(),
 * move assignment and destruction can each block.
 */
#include "task/media/pipe_drain.h"

#include <unistd.h>

#include <cerrno>

namespace brevo::task {

namespace {

std::string read_to_end(io::UniqueFd fd, std::size_t keep_bytes) {
  std::string kept;
  char buffer[16 * 1024];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a read error ends the reading like the end of the pipe
    // Room falls to 0 once the limit is reached, yet reading goes on, since stopping would let the
    // pipe fill.
    const std::size_t room = keep_bytes - std::min(keep_bytes, kept.size());
    kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  return kept;
}

}  // namespace

PipeDrain::PipeDrain(io::UniqueFd fd, std::size_t keep_bytes) {
  std::packaged_task<std::string()> task([fd = std::make_shared<io::UniqueFd>(std::move(fd)), keep_bytes]() mutable {
    return read_to_end(std::move(*fd), keep_bytes);
  });
  text_ = task.get_future();
  thread_ = std::thread(std::move(task));
}

PipeDrain& PipeDrain::operator=(PipeDrain&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would terminate the program.
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    text_ = std::move(other.text_);
  }
  return *this;
}

PipeDrain::~PipeDrain() {
  if (thread_.joinable()) thread_.join();
}

std::string PipeDrain::finish() {
  if (thread_.joinable()) thread_.join();
  // False for a default-constructed drain and after an earlier finish(), because get() releases
  // the shared state.
  if (!text_.valid()) return {};
  try {
    return text_.get();
  } catch (...) {
    return {};
  }
}

}  // namespace brevo::task
