/*
 * Builds the application context on a helper thread and moves it out to the caller. The job sits
 * on the caller's stack; joining keeps it alive while the thread writes to it and makes the result
 * visible, so no lock is needed. An optional still empty after the join means the build threw.
 */
#include "app/startup/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/diagnostics/crash_log.h"
#include "base/log/thread_signal_stack.h"

namespace brevo {

AppContext generate_app_context() { return AppContext{}; }

namespace {

struct ContextJob {
  std::optional<AppContext> context;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  log::ThreadSignalStack signal_stack;
  pthread_setname_np(pthread_self(), "app-context");
  // An exception leaving a thread's start function would terminate the process here, before the
  // caller could print its own message.
  try {
    job->context = generate_app_context();
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

}  // namespace

AppContext build_context_on_large_stack() {
  constexpr std::size_t kStackBytes = 8u * 1024 * 1024;
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) diagnostics::panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace brevo
