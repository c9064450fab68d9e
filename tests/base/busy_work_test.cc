#include "base/core/busy_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>

namespace brevo {
namespace {

using namespace std::chrono_literals;

// A work that is busy when first asked and ends right after answering, as work can end between
// the waiter's look and its wait.
class EndsWhileAsked : public BusyWork {
 public:
  explicit EndsWhileAsked(BusyRegistry& registry) : registry_(registry) {}
  std::optional<std::string> busy_with() const override {
    if (asked_++ > 0) return std::nullopt;
    registry_.notify_changed();
    return "transcription";
  }

 private:
  BusyRegistry& registry_;
  mutable int asked_ = 0;
};

TEST(BusyRegistry, AnEndBetweenTheLookAndTheWaitWakesTheWaiterAtOnce) {
  BusyRegistry registry;
  registry.add(std::make_shared<EndsWhileAsked>(registry));
  std::stop_source stop;
  // The recheck is an hour: only the end's notification can end this wait in time.
  auto waited = std::async(std::launch::async, [&] { return registry.wait_until_idle(stop.get_token(), 1h); });
  const bool woke = waited.wait_for(30s) == std::future_status::ready;
  if (!woke) stop.request_stop();
  EXPECT_TRUE(woke) << "the waiter slept through the end of the work";
  EXPECT_EQ(waited.get(), woke);
}

}  // namespace
}  // namespace brevo
