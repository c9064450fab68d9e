/*
 * Runs speaker diarization from samples to speaker turns. run() cuts the speech ranges into
 * windows, embeds them batch by batch, clusters all embeddings at once, joins the labelled windows
 * into turns and then refines the changes between them. Embeddings, labels and windows are matched
 * by index alone, so windows dropped on the way must be missing from all three. An error in any
 * stage, or from the progress callback, ends the run without partial turns, while input without
 * usable speech gives an empty list.
 */
#include "transcribe_core/speaker_diarization/campplus_diarizer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/speaker_diarization/boundary_refinement.h"
#include "transcribe_core/speaker_diarization/speaker_clustering.h"
#include "transcribe_core/speaker_diarization/speaker_windows.h"

namespace brevo::transcribe {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down, so 1.9 ms is logged as 1.
std::uint64_t whole_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// A missing callback counts as success; an error returned by the callback is passed on and stops
// the run, which is how a caller can cancel between steps.
std::expected<void, SpeechError> report(const ProgressCallback& progress, std::uint64_t done, std::uint64_t total,
                                        ProgressStage stage) {
  if (!progress) return {};
  return progress({done, total, stage});
}

}  // namespace

std::expected<std::shared_ptr<CampplusDiarizer>, SpeechError> CampplusDiarizer::create(
    const std::filesystem::path& model_path, SpeakerDiarizationConfig config, onnx::BlockingExecutor executor,
    std::optional<onnx::SessionOptions> session_options) {
  if (auto valid = config.validate(); !valid) return std::unexpected(SpeechError::general(valid.error()));
  // Options given by the caller replace those derived from the configuration altogether. The
  // executor is not moved here because the diarizer also needs it for clustering, and takes it
  // below.
  auto model = CampplusModel::load(model_path, config, session_options.value_or(config.session_options()), executor);
  if (!model) return std::unexpected(model.error());
  auto extractor = FbankExtractor::create(config.fbank_options());
  if (!extractor) return std::unexpected(extractor.error());
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<CampplusDiarizer>(
      new CampplusDiarizer(std::move(config), std::move(*extractor), std::move(*model), std::move(executor)));
}

std::future<DiarizationResult> CampplusDiarizer::diarize_with_progress(const AudioBuffer& audio,
                                                                       std::span<const SpeechRange> ranges,
                                                                       ProgressCallback progress) const {
  // Deferred: nothing runs until get() or wait() is called, wait_for() does not start it, and a
  // future dropped before that never runs. The diarizer, the audio and the memory behind ranges
  // are only referred to, so they must outlive the run; the callback is owned by the task.
  return std::async(std::launch::deferred,
                    [this, &audio, ranges, progress = std::move(progress)] { return run(audio, ranges, progress); });
}

DiarizationResult CampplusDiarizer::run(const AudioBuffer& audio, std::span<const SpeechRange> ranges,
                                        const ProgressCallback& progress) const {
  const AudioSpec expected = expected_audio_spec();
  // The spec is checked before the empty-input case, so audio of the wrong format is an error even
  // when there is nothing to diarize.
  if (audio.spec() != expected) {
    return std::unexpected(SpeechError::general("speaker diarization expects " + debug_string(expected) + ", got " +
                                                debug_string(audio.spec())));
  }
  if (audio.samples.empty() || ranges.empty()) return std::vector<SpeakerTurn>{};

  const std::uint64_t duration_ms = audio_duration_ms(audio);
  const auto windows = build_embedding_windows(ranges, duration_ms, config_);
  log::info(logs::kCampplus,
            "[transcribe_core][speaker] windows_ready speech_ranges={} windows={} audio_duration_ms={} window_ms={} "
            "hop_ms={}",
            ranges.size(), windows.size(), duration_ms, config_.window_ms, config_.hop_ms);
  if (windows.empty()) return std::vector<SpeakerTurn>{};

  const auto run_started = Clock::now();
  const std::size_t window_samples = embedding_window_samples(config_);
  std::vector<WindowEmbedding> items;
  std::size_t padded_windows = 0;
  Clock::duration features_time{};
  std::chrono::nanoseconds inference_time{};

  // Features and embeddings are made one batch at a time, so only the finished embeddings build up
  // over a long recording.
  for (std::size_t first = 0; first < windows.size(); first += kEmbeddingBatch) {
    // Progress counts windows from the list, including those dropped later, so the total stays
    // fixed during this stage.
    if (auto r = report(progress, first, windows.size(), ProgressStage::SpeakerEmbedding); !r)
      return std::unexpected(r.error());
    const std::size_t end = std::min(windows.size(), first + kEmbeddingBatch);
    std::vector<const EmbeddingWindow*> kept;
    std::vector<std::vector<float>> samples;
    for (std::size_t w = first; w < end; ++w) {
      auto prepared = prepare_window_samples(audio, windows[w], config_, window_samples);
      // A window that yields no samples is dropped without an error. kept and samples grow
      // together, so entry i of both is the same window.
      if (!prepared) continue;
      padded_windows += prepared->padded ? 1 : 0;
      kept.push_back(&windows[w]);
      samples.push_back(std::move(prepared->samples));
    }
    // Skips the model when the whole batch was dropped.
    if (kept.empty()) continue;
    const auto features_started = Clock::now();
    auto features = compute_window_features(std::move(samples), extractor_);
    features_time += Clock::now() - features_started;
    if (!features) return std::unexpected(features.error());
    auto batch = model_.embed_batch(*features);
    if (!batch) return std::unexpected(batch.error());
    inference_time += batch->inference_time;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // Appending in window order keeps items in the order of the windows, with gaps where some
      // were dropped.
      items.push_back({std::move(batch->embeddings[i]), kept[i]->start_ms, kept[i]->end_ms});
    }
  }
  log::info(logs::kCampplus,
            "[transcribe_core][speaker] embeddings_done items={} features_ms={} inference_ms={} elapsed_ms={}",
            items.size(), whole_ms(features_time), whole_ms(inference_time), whole_ms(Clock::now() - run_started));
  if (items.empty()) {
    log::warn(logs::kCampplus, "[transcribe_core][speaker] no_embedding_items total_windows={} elapsed_ms={}",
              windows.size(), whole_ms(Clock::now() - run_started));
    return std::vector<SpeakerTurn>{};
  }

  // Clustering reports no steps of its own, hence 0 of 1. refine_boundaries later reports under
  // the same stage with its number of groups as the total, so the total can change within the
  // stage.
  if (auto r = report(progress, 0, 1, ProgressStage::SpeakerClustering); !r) return std::unexpected(r.error());
  const auto clustering_started = Clock::now();
  log::info(
      logs::kCampplus,
      "[transcribe_core][speaker] clustering_start algorithm=hybrid_ahc_sparse_spectral items={} padded_windows={} "
      "embedding_window_samples={}",
      items.size(), padded_windows, window_samples);
  // The job refers to items in this frame, so it must have finished before run() goes on; the
  // configuration is copied into it.
  auto clustered = onnx::run_inference_job(
      executor_, [&items, config = config_] { return cluster_speakers(items, config); },
      "speaker clustering task failed: ");
  if (!clustered) return std::unexpected(SpeechError::general(clustered.error()));
  const SpeakerLabels labels = std::move(*clustered);
  // Labels are 0-based, so the highest plus one is the count: 0, 0, 2, 1 gives 3.
  const std::uint64_t speakers = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
  log::info(logs::kCampplus, "[transcribe_core][speaker] clustering_done items={} speakers={} elapsed_ms={}",
            labels.size(), speakers, whole_ms(Clock::now() - clustering_started));

  // Labels belong to items, not to windows: if window 1 of 3 was dropped, label 1 is that of
  // window 2. The windows are therefore rebuilt from the items.
  std::vector<EmbeddingWindow> kept_windows;
  kept_windows.reserve(items.size());
  for (const auto& item : items) kept_windows.push_back({item.start_ms, item.end_ms});
  auto turns = windows_to_speaker_turns(kept_windows, labels, config_.turn_merge_gap);

  // One hop, 1000 ms by default, is searched on either side of each change. This runs after the
  // turns are built because it edits their start and end times in place.
  auto refined = refine_boundaries(turns, items, labels, audio, extractor_, model_, config_.hop_ms, progress);
  if (!refined) return std::unexpected(refined.error());
  if (refined->groups > 0) {
    log::info(logs::kCampplus,
              "[transcribe_core][speaker] boundaries_refined groups={} probes={} moved={} elapsed_ms={}",
              refined->groups, refined->probes, refined->moved, whole_ms(refined->elapsed));
  }
  log::info(logs::kCampplus,
            "[transcribe_core][speaker] diarize_done segments={} items={} total_windows={} elapsed_ms={}", turns.size(),
            items.size(), windows.size(), whole_ms(Clock::now() - run_started));
  return turns;
}

}  // namespace brevo::transcribe
