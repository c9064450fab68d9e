/*
 * Two loops with one contract: posted tasks run one after another on the thread inside run(),
 * until quit() gives the exit code.
 */
#include "app/startup/event_loop.h"

#include <gtk/gtk.h>

namespace brevo {

void HeadlessEventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

int HeadlessEventLoop::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return !tasks_.empty() || exit_code_.has_value(); });
    // Quitting waits for an empty queue, so tasks posted earlier still run.
    if (tasks_.empty() && exit_code_) return *exit_code_;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked while the task runs, because post() and quit(), which it may call, take the same
    // mutex.
    lock.unlock();
    task();
    lock.lock();
  }
}

void HeadlessEventLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
  }
  wake_.notify_one();
}

namespace {

gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkEventLoop::post(std::function<void()> task) {
  // GLib carries a raw pointer; run_posted takes ownership back and frees the task.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, std::make_unique<std::function<void()>>(std::move(task)).release(),
                  nullptr);
}

int GtkEventLoop::run() {
  gtk_main();
  return exit_code_;
}

void GtkEventLoop::quit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

}  // namespace brevo
