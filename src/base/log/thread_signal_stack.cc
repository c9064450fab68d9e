#include "base/log/thread_signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace brevo::log {

namespace {
// The crash handler formats into static storage, so it needs little; backtrace() and dladdr()
// take the rest. One guard page below catches an overflow of the signal stack itself.
constexpr std::size_t kStackBytes = 64 * 1024;
}  // namespace

ThreadSignalStack::ThreadSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t usable = std::max<std::size_t>(kStackBytes, static_cast<std::size_t>(SIGSTKSZ));
  const std::size_t bytes = page + (usable + page - 1) / page * page;
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  ::mprotect(memory, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + page;
  stack.ss_size = bytes - page;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, bytes);
    return;
  }
  memory_ = memory;
  bytes_ = bytes;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (memory_ == nullptr) return;
  // Switch the stack off before its memory goes away.
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(memory_, bytes_);
}

}  // namespace brevo::log
