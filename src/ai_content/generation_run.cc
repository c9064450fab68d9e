/*
 * Carries one generation from the transcript to the stored result: it builds source lines, picks a
 * generator for the target and asks it round by round until the plan has no further request. Each
 * finished output goes into the plan, while streamed pieces go into the shared live record under
 * its lock and raise throttled change events. A reported failure hands back the plan it had, so a
 * later run can carry it in and continue if lines, provider, model and description still match.
 */
#include "ai_content/generation_run.h"

#include "ai_content/log_channels.h"
#include "ai_content/result_repository.h"

namespace brevo::ai_content {

namespace {

using enum AiContentError::Kind;

// The official service as a generator: it describes itself as nothing, so a kept plan resumes
// whenever the model and the lines agree.
class OfficialGenerator final : public ContentGenerator {
 public:
  OfficialGenerator(std::string record_id, std::shared_ptr<OfficialClient> client, OfficialModel model)
      : record_id_(std::move(record_id)), client_(std::move(client)), model_(model) {}

  std::string describe() const override { return {}; }
  std::expected<ChatCompletionOutput, RoundError> stream(const std::vector<ChatMessage>& messages, RoundEffort effort,
                                                         const StreamSink& sink) override {
    return client_->stream(record_id_, model_, effort, messages, sink);
  }

 private:
  std::string record_id_;
  std::shared_ptr<OfficialClient> client_;
  OfficialModel model_;
};

// The target decides the kind: an official one needs the context's client, a user's one the
// factory. Both can be absent, and calling an empty std::function would throw, so each is tested
// first and reported as an error value.
std::expected<std::unique_ptr<ContentGenerator>, RoundError> make_generator(const RunContext& context,
                                                                            const RunInput& input) {
  if (const auto* official = std::get_if<OfficialModel>(&input.target)) {
    if (!context.official) return std::unexpected(round_error(AiContentError(OfficialUnavailable)));
    return std::make_unique<OfficialGenerator>(input.task_id, context.official, *official);
  }
  if (!context.byok_factory) return std::unexpected(round_error(AiContentError(InvalidSelection)));
  return context.byok_factory(std::get<ByokModel>(input.target));
}

// Equality is exact on all four parts, so a single changed line makes the kept rounds unusable.
bool same_identity(const OrganizePlan& plan, const std::vector<std::string>& lines, const std::string& provider,
                   const std::string& model, const std::string& description) {
  return plan.lines == lines && plan.provider == provider && plan.model == model && plan.description == description;
}

RunOutcome fail(std::optional<OrganizePlan> plan, RoundError error) { return {std::move(plan), std::move(error)}; }

}  // namespace

void ChangeThrottle::reset() {
  std::lock_guard guard(lock_);
  last_.reset();
}

bool ChangeThrottle::should_emit(bool first_delta, std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(lock_);
  // Example: after an emission at 0 ms, a piece at 100 ms is refused and leaves last_ alone, so
  // one at 250 ms passes. With last_ empty after a reset, the first piece passes whatever the
  // time.
  if (first_delta || !last_ || now - *last_ >= kChangeEventInterval) {
    last_ = now;
    return true;
  }
  return false;
}

void on_stream_event(LiveGeneration& live, ChangeThrottle& throttle, const RunContext& context,
                     const std::string& task_id, const StreamPiece& piece) {
  bool first_delta = false;
  {
    std::lock_guard guard(live.lock);
    if (piece.kind == StreamPiece::Kind::Delta) {
      // Reply text is dropped while the draft is hidden, and returning here also skips the change
      // event.
      if (live.draft_hidden) return;
      live.draft += piece.text;
      first_delta = !live.content_started;
      live.content_started = true;
    } else {
      live.thinking += piece.text;
    }
  }
  // Runs after the live lock is released, because get_state takes that lock and a notifier may
  // lead straight to it. A refused event loses no text: the piece is already in the record for the
  // next read.
  if (throttle.should_emit(first_delta, context.now()) && context.notify) context.notify(task_id);
}

std::uint64_t wall_clock_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count cast to unsigned would become a huge time.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

RunOutcome ai_generation_run(const RunContext& context, RunInput input) {
  // Taken out first so that every early failure below can return it; otherwise one unreadable
  // record would cost the rounds already done.
  std::optional<OrganizePlan> carried = std::move(input.carried_plan);

  auto record = context.history->load_transcription(input.task_id);
  if (!record) return fail(std::move(carried), round_error(AiContentError(SourceReadFailed)));
  if (!*record) return fail(std::move(carried), round_error(AiContentError(RecordNotFound)));

  auto lines = build_source_lines((*record)->segments, input.speaker_label);
  if (!lines) return fail(std::move(carried), round_error(lines.error()));

  auto generator = make_generator(context, input);
  if (!generator) return fail(std::move(carried), generator.error());

  auto [provider, model] = resolve_model_selection(input.target);
  std::string description = (*generator)->describe();

  OrganizePlan plan;
  if (carried && same_identity(*carried, *lines, provider, model, description)) {
    plan = std::move(*carried);
  } else {
    if (carried) log::info(logs::kService, "[ai][service] restart_rounds task_id={}", input.task_id);
    plan = new_organize_plan(std::move(*lines), provider, model, std::move(description));
  }

  ChangeThrottle throttle;
  StreamSink sink = [&](const StreamPiece& piece) {
    on_stream_event(*input.live, throttle, context, input.task_id, piece);
  };

  while (auto request = next_organize_request(plan)) {
    log::info(logs::kService, "[ai][service] round_started task_id={} progress={} messages={}", input.task_id,
              debug_progress(request->progress), request->messages.size());
    // The draft opens with the outputs accepted so far and a blank line, so the text streamed in
    // this round appears after them.
    std::string prefix = join_section_outputs(plan);
    if (!plan.outputs.empty()) prefix += "\n\n";
    {
      // All fields change under one lock, so a reader never sees the new stage with the previous
      // round's draft.
      std::lock_guard guard(input.live->lock);
      input.live->progress = request->progress;
      input.live->draft = std::move(prefix);
      input.live->thinking.clear();
      input.live->draft_hidden = request->progress.stage == OrganizeProgress::Stage::Outlining;
      input.live->content_started = false;
    }
    throttle.reset();
    if (context.notify) context.notify(input.task_id);

    auto output = (*generator)->stream(request->messages, request->effort, sink);
    // This round's output never reached the plan, so a resumed run can continue from the rounds
    // accepted before it.
    if (!output) return fail(std::move(plan), output.error());
    auto accepted = accept_organize_output(plan, std::move(*output));
    if (!accepted) return fail(std::move(plan), round_error(accepted.error()));
  }

  auto document = finish_organize(plan);
  if (!document) return fail(std::move(plan), round_error(document.error()));
  AiResult result{input.task_id,
                  std::move(document->markdown),
                  std::holds_alternative<OfficialModel>(input.target) ? ResultProvider::Official : ResultProvider::Byok,
                  std::move(document->model),
                  std::move(document->provider_id),
                  std::move(document->provider_name),
                  wall_clock_ms()};
  auto stored = store_ai_result(*context.pool, result);
  // The document was not stored, but the plan with its accepted rounds still goes back to be kept.
  if (!stored) return fail(std::move(plan), round_error(stored.error()));
  return {std::move(plan), nullptr};
}

}  // namespace brevo::ai_content
