/*
 * Keeps one set of loaded engines and lends it out as leases. An acquire loads what is missing
 * through the loader while holding the slot's lock, then hands back copies of the engines with a
 * share of the token. Release and the readiness check only try the lock, so neither waits behind a
 * load.
 */
#include "model/transcriber_slot.h"

#include <chrono>
#include <mutex>

#include "base/memory/memory_return.h"
#include "model/log_channels.h"
#include "transcribe_core/engines/engine_factory.h"

namespace brevo::model {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 1999 microseconds give 1. The steady clock keeps durations
// right when the system time is changed.
long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

std::expected<Transcriber, ModelError> ServiceTranscriberLoader::build_transcriber() {
  auto resources = service_->resolve_model_resources();
  if (!resources) return std::unexpected(resources.error());
  log::info(logs::kTranscriberSlot, "[model][transcriber_slot] build_default_model id={}", resources->model_id);
  // diarization_enabled keeps its default of false, so the set is built without a speaker engine;
  // acquire adds one through load_speaker_engine when a caller asks.
  TranscriberBuilder builder;
  builder.engine_type = resources->engine_type;
  builder.cpu_only = resources->cpu_only;
  builder.model_resolver = std::make_shared<DefaultModelResolver>(*resources);
  builder.vad_engine_factory = std::make_shared<transcribe::DefaultVadEngineFactory>(executor_);
  builder.asr_engine_factory = std::make_shared<transcribe::DefaultAsrEngineFactory>(executor_);
  builder.punctuation_engine_factory = std::make_shared<transcribe::DefaultPunctuationEngineFactory>(executor_);
  auto built = builder.build();
  if (!built) return std::unexpected(model_operation_failed(built.error()));
  return std::move(*built);
}

// Resolves the model resources afresh instead of reusing those of build_transcriber, then blocks
// until the engine is created.
std::expected<transcribe::SharedSpeakerDiarizationEngine, ModelError> ServiceTranscriberLoader::load_speaker_engine() {
  auto resources = service_->resolve_model_resources();
  if (!resources) return std::unexpected(resources.error());
  transcribe::DefaultSpeakerDiarizationEngineFactory factory(executor_);
  auto speaker = factory.create(resources->speaker_dir / "campplus_cn.onnx").get();
  if (!speaker) return std::unexpected(model_operation_failed(speaker.error().display()));
  return std::move(*speaker);
}

std::expected<TranscriberLease, ModelError> TranscriberSlot::acquire(bool with_speaker) {
  // Held through the whole load, so a second caller arriving meanwhile waits and then reuses the
  // result instead of loading twice.
  std::lock_guard guard(lock_);
  // An engine that failed for good is dropped and loaded anew; anything else loaded is reused.
  if (transcriber_ && transcriber_->asr_engine->needs_reload()) {
    log::warn(logs::kTranscriberSlot, "[model][transcriber_slot] model_released reason=needs_reload");
    // Leases already out keep their own copies of the old engines. If the load below fails, the
    // slot stays empty and the next acquire tries again.
    transcriber_.reset();
  }
  if (!transcriber_) {
    log::info(logs::kTranscriberSlot, "[model][transcriber_slot] model_load_started");
    auto started = Clock::now();
    auto built = loader_->build_transcriber();
    if (!built) return std::unexpected(built.error());
    log::info(logs::kTranscriberSlot, "[model][transcriber_slot] model_load_completed duration_ms={}",
              elapsed_ms(started));
    transcriber_ = std::move(*built);
  }
  if (with_speaker && !transcriber_->speaker_engine) {
    log::info(logs::kTranscriberSlot, "[model][transcriber_slot] speaker_load_started");
    auto speaker = loader_->load_speaker_engine();
    // The main engines stay loaded after this failure, so a later acquire without a speaker still
    // succeeds at once.
    if (!speaker) return std::unexpected(speaker.error());
    transcriber_->speaker_engine = std::move(*speaker);
  }
  // A speaker engine loaded for an earlier caller is withheld from one that did not ask for it.
  // Copying token_ is what marks the lease as out.
  return TranscriberLease{transcriber_->vad_engine, transcriber_->asr_engine, transcriber_->punctuation_engine,
                          with_speaker ? transcriber_->speaker_engine : nullptr, token_};
}

void TranscriberSlot::release(std::string_view reason) {
  std::unique_lock guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  // The slot's own share counts as 1, so two leases make 3. No new lease can start during this
  // check, because acquire needs the lock held here.
  if (token_.use_count() > 1) return;  // a lease is out: "release_skipped ... action=still_held" (debug)
  if (!transcriber_) return;
  auto started = Clock::now();
  transcriber_.reset();
  memory::large_work_ended(memory::kLargeWorkBytes);  // the models' weights and sessions
  log::info(logs::kTranscriberSlot, "[model][transcriber_slot] model_released reason={} duration_ms={}", reason,
            elapsed_ms(started));
}

// False can also mean that the lock is taken, for example by a load in progress, and true may be
// outdated once the lock is dropped.
bool TranscriberSlot::is_ready(bool with_speaker) {
  std::unique_lock guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  return transcriber_ && !transcriber_->asr_engine->needs_reload() && (!with_speaker || transcriber_->speaker_engine);
}

}  // namespace brevo::model
