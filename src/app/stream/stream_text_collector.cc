#include "app/stream/stream_text_collector.h"

namespace brevo {

void StreamTextCollector::operator()(StreamPieceKind kind, std::string_view text) {
  bool first_answer = false;
  {
    std::lock_guard lock(buffers_->mutex);
    if (kind == StreamPieceKind::Answer) {
      if (buffers_->answer_closed) return;
      buffers_->answer.append(text);
      first_answer = !buffers_->answer_seen;
      buffers_->answer_seen = true;
    } else {
      buffers_->reasoning.append(text);
    }
  }
  // The buffer lock is released before this one is taken: the two are never held together.
  std::lock_guard lock(notify_mutex_);
  auto now = now_();
  if (first_answer || !last_notified_ || now - *last_notified_ >= kInterval) {
    last_notified_ = now;
    (*notifier_)(task_ref_);
  }
}

}  // namespace brevo
