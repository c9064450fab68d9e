#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ai_content/ai_content_error.h"
#include "ai_content/generation_target.h"
#include "ai_content/generation_types.h"
#include "ai_content/official_client.h"
#include "ai_content/organize_plan.h"
#include "ai_content/records.h"
#include "db/pool.h"
#include "history/history_repository.h"

namespace brevo::ai_content {

// Builds the generator for one of the user's providers (its key read now).
using ByokGeneratorFactory =
    std::function<std::expected<std::unique_ptr<ContentGenerator>, RoundError>(const ByokModel& model)>;
// Tells the front end to fetch a transcript's state again.
using ChangeNotifier = std::function<void(const std::string& task_id)>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// What a run uses of the service.
struct RunContext {
  std::shared_ptr<history::HistoryRepository> history;
  std::shared_ptr<db::Pool> pool;
  ByokGeneratorFactory byok_factory;
  std::shared_ptr<OfficialClient> official;  // none: official generations are unavailable
  ChangeNotifier notify;
  MonotonicClock now;
};

struct RunInput {
  std::string task_id;
  std::string speaker_label;
  std::optional<OrganizePlan> carried_plan;
  GenerationTarget target;
  std::shared_ptr<LiveGeneration> live;
};

// No failure means the result was stored.
struct RunOutcome {
  std::optional<OrganizePlan> plan;
  RoundError failure;
};

// Change events while streaming: one at a round's start, one for the round's first piece and
// its first reply piece, otherwise at most one per interval.
inline constexpr std::chrono::milliseconds kChangeEventInterval{250};

class ChangeThrottle {
 public:
  void reset();
  // Whether to emit now; records the emission.
  bool should_emit(bool first_delta, std::chrono::steady_clock::time_point now);

 private:
  std::mutex lock_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The sink of every round: appends to the live record and throttles the change events.
void on_stream_event(LiveGeneration& live, ChangeThrottle& throttle, const RunContext& context,
                     const std::string& task_id, const StreamPiece& piece);

// Loads the transcript, plans, drives the rounds and stores the joined document.
RunOutcome ai_generation_run(const RunContext& context, RunInput input);

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t wall_clock_ms();

}  // namespace brevo::ai_content
