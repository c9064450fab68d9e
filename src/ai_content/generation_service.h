#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ai_content/ai_content_error.h"
#include "ai_content/generation_run.h"
#include "ai_content/generation_target.h"
#include "ai_content/organize_plan.h"
#include "ai_content/records.h"

namespace brevo::ai_content {

// Runs a long task (a whole generation) away from the caller.
using TaskSpawner = std::function<void(std::function<void()>)>;

struct AiContentDeps {
  std::shared_ptr<history::HistoryRepository> history;
  std::shared_ptr<db::Pool> pool;
  ByokGeneratorFactory byok_factory;
  ChangeNotifier notify;
  TaskSpawner spawn;
  MonotonicClock now = [] { return std::chrono::steady_clock::now(); };
};

// The managed state of AI content: the generations in memory (running ones and failed ones with
// their kept plans) and what a run needs. Entries live only in memory and are lost at exit.
class AiContentService : public std::enable_shared_from_this<AiContentService> {
  struct Key {};

 public:
  static constexpr std::string_view kStateName = "AiContentModuleState";

  AiContentService(Key, AiContentDeps deps) : deps_(std::move(deps)) {}
  static std::shared_ptr<AiContentService> create(AiContentDeps deps);

  // Set once at start-up; without it official generations fail with OfficialUnavailable.
  void set_official_client(std::shared_ptr<OfficialClient> client);

  std::expected<AiContentState, AiContentError> get_state(const std::string& task_id);
  // Starts a generation unless one runs for the transcript; answers the state at the start.
  std::expected<AiContentState, AiContentError> start_generation(const std::string& task_id,
                                                                 const GenerationSelection& selection,
                                                                 std::string speaker_label);

 private:
  struct GenerationEntry {
    std::optional<ErrorRecord> error;
    std::optional<OrganizePlan> plan;  // kept from a failed run; the run owns it while running
    std::shared_ptr<LiveGeneration> live = std::make_shared<LiveGeneration>();
    bool is_generating = false;
  };

  RunContext run_context() const;
  // Records a run's outcome and tells the front end.
  void supervise(const std::string& task_id, const std::string& provider, const std::string& model,
                 std::chrono::steady_clock::time_point started, RunOutcome outcome);

  AiContentDeps deps_;
  mutable std::mutex official_lock_;
  std::shared_ptr<OfficialClient> official_;
  // Held across the stored-result read so a start's check and insert are atomic.
  std::mutex map_lock_;
  std::unordered_map<std::string, GenerationEntry> map_;
};

}  // namespace brevo::ai_content
