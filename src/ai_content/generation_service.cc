/*
 * Keeps a map entry for each transcript that is generating or whose last run failed. A start takes
 * the kept plan out of the old entry, inserts a running one and spawns the run, which shares the
 * entry's live record; when the run ends, supervise erases the entry or replaces it with the error
 * and plan. map_lock_ is taken before an entry's live lock and released before a notification,
 * since a notifier may call get_state.
 */
#include "ai_content/generation_service.h"

#include "ai_content/log_channels.h"
#include "ai_content/result_repository.h"

namespace brevo::ai_content {

std::shared_ptr<AiContentService> AiContentService::create(AiContentDeps deps) {
  return std::make_shared<AiContentService>(Key{}, std::move(deps));
}

void AiContentService::set_official_client(std::shared_ptr<OfficialClient> client) {
  std::lock_guard guard(official_lock_);
  official_ = std::move(client);
}

RunContext AiContentService::run_context() const {
  std::lock_guard guard(official_lock_);
  // Copies the client pointer, so a run keeps the one it began with even if another is set later.
  return RunContext{deps_.history, deps_.pool, deps_.byok_factory, official_, deps_.notify, deps_.now};
}

std::expected<AiContentState, AiContentError> AiContentService::get_state(const std::string& task_id) {
  std::lock_guard guard(map_lock_);
  // Read under the map lock: otherwise a run could store its result and drop its entry between the
  // two lookups, and the answer would show neither.
  auto stored = load_ai_result(*deps_.pool, task_id);
  if (!stored) return std::unexpected(stored.error());
  AiContentState state;
  state.current_result = std::move(*stored);
  auto found = map_.find(task_id);
  if (found == map_.end()) return state;
  state.is_generating = found->second.is_generating;
  state.error = found->second.error;
  std::lock_guard live_guard(found->second.live->lock);
  state.draft = found->second.live->draft;
  state.thinking = found->second.live->thinking;
  state.progress = found->second.live->progress;
  return state;
}

std::expected<AiContentState, AiContentError> AiContentService::start_generation(const std::string& task_id,
                                                                                 const GenerationSelection& selection,
                                                                                 std::string speaker_label) {
  std::optional<OrganizePlan> carried;
  std::shared_ptr<LiveGeneration> live;
  AiContentState answer;
  GenerationTarget target;
  {
    std::lock_guard guard(map_lock_);
    auto stored = load_ai_result(*deps_.pool, task_id);
    if (!stored) return std::unexpected(stored.error());
    answer.current_result = std::move(*stored);
    answer.is_generating = true;

    auto found = map_.find(task_id);
    // A second start gets the running state back before its selection is validated, so a different
    // choice has no effect.
    if (found != map_.end() && found->second.is_generating) return answer;

    // Comes before the old entry is touched, so a rejected selection leaves the kept plan and
    // error in place.
    auto validated = validate_selection(selection);
    if (!validated) return std::unexpected(validated.error());
    target = std::move(*validated);

    if (found != map_.end()) {
      carried = std::move(found->second.plan);
      // emplace does nothing when the key exists, so the failed entry must go first.
      map_.erase(found);
    }
    GenerationEntry entry;
    entry.is_generating = true;
    live = entry.live;
    map_.emplace(task_id, std::move(entry));
  }
  if (deps_.notify) deps_.notify(task_id);

  const auto started = deps_.now();
  auto [provider, model] = resolve_model_selection(target);
  RunInput input{task_id, std::move(speaker_label), std::move(carried), std::move(target), std::move(live)};
  // The run and its supervisor share one task: whatever way the run ends, the outcome is recorded.
  deps_.spawn([self = shared_from_this(), context = run_context(), input = std::move(input), provider, model,
               started]() mutable {
    // input is moved into the run, so the id is copied for supervise.
    const std::string id = input.task_id;
    RunOutcome outcome;
    try {
      outcome = ai_generation_run(context, std::move(input));
    } catch (...) {
      // An exception leaves no plan to keep, so the next start begins from the first round.
      outcome = RunOutcome{std::nullopt, round_error(AiContentError(AiContentError::Kind::Interrupted))};
    }
    self->supervise(id, provider, model, started, std::move(outcome));
  });
  return answer;
}

void AiContentService::supervise(const std::string& task_id, const std::string& provider, const std::string& model,
                                 std::chrono::steady_clock::time_point started, RunOutcome outcome) {
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deps_.now() - started).count();
  {
    std::lock_guard guard(map_lock_);
    if (outcome.failure) {
      log::warn(logs::kService, "[ai][service] failed task_id={} provider_id={} model={} elapsed_ms={} code={}",
                task_id, provider, model, elapsed_ms, outcome.failure->code());
      GenerationEntry entry;
      entry.error = to_error_record(*outcome.failure);
      entry.plan = std::move(outcome.plan);
      // Replaces the running entry; the new one has is_generating false and a fresh live record,
      // so the broken run's draft is gone.
      map_.insert_or_assign(task_id, std::move(entry));
    } else {
      map_.erase(task_id);
      log::info(logs::kService, "[ai][service] completed task_id={} provider_id={} model={} elapsed_ms={}", task_id,
                provider, model, elapsed_ms);
    }
  }
  if (deps_.notify) deps_.notify(task_id);
}

}  // namespace brevo::ai_content
