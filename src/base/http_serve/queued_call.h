#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/http_serve/http_serve.h"

namespace brevo::http_serve {

// What becomes of work queued for a caller who has gone before its turn came.
enum class IfGone {
  // The answer is all the work gives (a read): nobody waits for it, so it is not done.
  Skip,
  // The work changes something the caller asked for in a request that arrived whole (a save):
  // it is done all the same, and only its answer is dropped.
  Run,
};

// Work that waits its turn (on a pool, a lane, a queue) on behalf of one request. Every queue of
// the listeners' work holds its jobs in this form, so the rule for a caller who has gone is
// decided here once, when the job's turn comes, and no queue can forget it.
class QueuedCall {
 public:
  // Says whether the request's connection is gone; empty: never. Queues ask it under their own
  // lock, so it must be quick and take no lock (ResponseSlot::abandoned reads a flag).
  using Gone = std::function<bool()>;

  QueuedCall(Gone gone, IfGone if_gone, std::function<void()> work)
      : gone_(std::move(gone)), if_gone_(if_gone), work_(std::move(work)) {}
  // Work answered through `slot`: its caller has gone once the slot is abandoned.
  QueuedCall(const std::shared_ptr<ResponseSlot>& slot, IfGone if_gone, std::function<void()> work)
      : QueuedCall([slot] { return slot->abandoned(); }, if_gone, std::move(work)) {}

  // True when running the work now would be for nobody.
  bool unwanted() const { return if_gone_ == IfGone::Skip && gone_ && gone_(); }

  // Runs the work unless it is unwanted; false when it was skipped.
  bool operator()() const {
    if (unwanted()) return false;
    work_();
    return true;
  }

 private:
  Gone gone_;
  IfGone if_gone_;
  std::function<void()> work_;
};

}  // namespace brevo::http_serve
