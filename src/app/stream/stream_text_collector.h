#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brevo {

enum class StreamPieceKind { Answer, Reasoning };

// The text buffers of one streaming generation round, read by the round under `mutex`.
struct StreamTextBuffers {
  std::mutex mutex;
  std::string answer;
  std::string reasoning;
  bool answer_closed = false;  // set by the round only
  bool answer_seen = false;
};

// Appends each streamed piece to the round's buffers and tells the round's notifier, at most
// every 250 ms, except that the first answer text is told at once.
class StreamTextCollector {
 public:
  using Clock = std::chrono::steady_clock;
  using Notifier = std::function<void(const std::string& task_ref)>;

  StreamTextCollector(std::shared_ptr<StreamTextBuffers> buffers, std::shared_ptr<const Notifier> notifier,
                      std::string task_ref, std::function<Clock::time_point()> now = Clock::now)
      : buffers_(std::move(buffers)),
        notifier_(std::move(notifier)),
        task_ref_(std::move(task_ref)),
        now_(std::move(now)) {}

  void operator()(StreamPieceKind kind, std::string_view text);

  static constexpr std::chrono::milliseconds kInterval{250};

 private:
  std::shared_ptr<StreamTextBuffers> buffers_;
  std::shared_ptr<const Notifier> notifier_;
  std::string task_ref_;
  std::function<Clock::time_point()> now_;
  std::mutex notify_mutex_;
  std::optional<Clock::time_point> last_notified_;
};

}  // namespace brevo
