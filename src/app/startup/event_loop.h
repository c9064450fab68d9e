#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace brevo {

// The main thread's loop: the GTK main loop in desktop mode, a plain task queue when headless.
// Anything that touches the window runs here, posted from other threads.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual void post(std::function<void()> task) = 0;
  // Runs until quit(); returns the exit code given to quit().
  virtual int run() = 0;
  virtual void quit(int code) = 0;
};

class HeadlessEventLoop final : public EventLoop {
 public:
  void post(std::function<void()> task) override;
  int run() override;
  void quit(int code) override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
};

// GTK's default main context; gtk_init must have succeeded.
class GtkEventLoop final : public EventLoop {
 public:
  void post(std::function<void()> task) override;
  int run() override;
  void quit(int code) override;

 private:
  int exit_code_ = 0;
};

}  // namespace brevo
