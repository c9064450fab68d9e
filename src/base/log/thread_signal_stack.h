#pragma once

#include <cstddef>

namespace brevo::log {

// Gives the calling thread an alternate signal stack for as long as the object lives, so a fatal
// signal (a stack overflow above all) can still run the crash handler on this thread. Every
// thread the program starts makes one first thing in its entry function. A thread that already
// has an alternate stack keeps it untouched.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  // Whether this object installed a stack (false when one was there already or memory ran out).
  bool installed() const { return memory_ != nullptr; }

 private:
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace brevo::log
