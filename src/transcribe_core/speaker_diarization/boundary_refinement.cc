/*
 * Shifts speaker changes to where embeddings of short probe windows switch from one speaker's
 * centroid to the next. refine_boundaries first groups the changes, then for each group extracts
 * features once for the whole region, embeds probe windows cut from them and scores these against
 * the centroid of every turn in the group. align_boundaries_dp turns the scores into one switch
 * point per change, and these are written back into the turns in place. A group that cannot be
 * probed or aligned keeps its times, while a model or progress error ends the run with earlier
 * groups already changed.
 */
#include "transcribe_core/speaker_diarization/boundary_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"
#include "transcribe_core/speaker_diarization/saturating.h"
#include "transcribe_core/speaker_diarization/speaker_clustering.h"

namespace brevo::transcribe {

namespace {

constexpr std::uint64_t kMsPerFrame = 10;

// Cuts the kProbeFrames rows centred on probe_ms out of the region's features. The region must
// have at least kProbeFrames rows, or the unsigned subtraction below wraps. For a probe at 5000
// and a region from 3625, the window starts 1000 ms in, so rows 100 to 172 are copied.
FeatureMatrix probe_window_features(const FeatureMatrix& region, std::uint64_t region_start_ms,
                                    std::uint64_t probe_ms) {
  const std::uint64_t from = saturating_sub(saturating_sub(probe_ms, kProbeHalfWidthMs), region_start_ms);
  // Near the region's end the window slides back to stay inside, so late probes may share the same
  // rows.
  const std::size_t first = std::min<std::size_t>(from / kMsPerFrame, region.rows - kProbeFrames);
  FeatureMatrix out(kProbeFrames, region.cols);
  std::copy_n(region.values.begin() + static_cast<std::ptrdiff_t>(first * region.cols), kProbeFrames * region.cols,
              out.values.begin());
  // Means are taken over this window alone, not over the region, so neighbouring speech does not
  // shift them.
  subtract_bin_means(out);
  return out;
}

}  // namespace

std::vector<BoundaryGroup> collect_boundary_groups(std::span<const SpeakerTurn> turns, std::uint64_t radius) {
  std::vector<BoundaryGroup> groups;
  for (std::size_t j = 0; j + 1 < turns.size(); ++j) {
    const auto& left = turns[j];
    const auto& right = turns[j + 1];
    // A gap between turns, or the same speaker on both sides, leaves nothing to refine.
    if (left.end_ms != right.start_ms || left.speaker == right.speaker) continue;
    const std::uint64_t b = left.end_ms;
    // The span never leaves the two turns at the change, however large the radius.
    const std::uint64_t lo = std::max(saturating_sub(b, radius), left.start_ms);
    const std::uint64_t hi = std::min(saturating_add(b, radius), right.end_ms);
    // With radius 1000, long outer turns and changes at 5000 and 6500, the spans 4000–6000 and
    // 5500–7500 overlap and become one group, 4000–7500. The changes must also be consecutive,
    // since a group is stored as a run of turns.
    if (!groups.empty() && groups.back().first_turn + groups.back().boundary_count == j &&
        groups.back().probe_end_ms >= lo) {
      ++groups.back().boundary_count;
      groups.back().probe_end_ms = hi;
    } else {
      groups.push_back({j, 1, lo, hi});
    }
  }
  return groups;
}

std::optional<std::vector<std::size_t>> align_boundaries_dp(const std::vector<std::vector<float>>& scores) {
  const std::size_t probes = scores.size();
  const std::size_t turns = probes == 0 ? 0 : scores[0].size();
  // Each turn needs at least one probe, so fewer probes than turns cannot be aligned.
  if (probes == 0 || turns < 2 || probes < turns) return std::nullopt;
  constexpr float kNegInf = -std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> value(probes, std::vector<float>(turns, kNegInf));
  std::vector<std::vector<bool>> switched(probes, std::vector<bool>(turns, false));
  // The walk must start in the first turn; the other columns of row 0 stay at minus infinity,
  // which makes skipping a turn impossible.
  value[0][0] = scores[0][0];
  for (std::size_t p = 1; p < probes; ++p) {
    value[p][0] = value[p - 1][0] + scores[p][0];
    for (std::size_t l = 1; l < turns; ++l) {
      const float arrive = value[p - 1][l - 1];
      const float stay = value[p - 1][l];
      switched[p][l] = arrive > stay;  // ties stay on the same turn
      value[p][l] = (arrive > stay ? arrive : stay) + scores[p][l];
    }
  }
  std::vector<std::size_t> firsts(turns - 1, 0);
  std::size_t column = turns - 1;
  // Walks back from the last probe in the last turn. For two turns and the rows (0.9, 0.1), (0.8,
  // 0.2), (0.1, 0.7), entering at probe 2 gives 2.4 against 1.8 for entering at probe 1, so the
  // result is {2}.
  for (std::size_t p = probes - 1; p >= 1; --p) {
    if (column > 0 && switched[p][column]) {
      firsts[column - 1] = p;
      --column;
    }
  }
  return firsts;
}

std::expected<RefinementCounts, SpeechError> refine_boundaries(
    std::vector<SpeakerTurn>& turns, std::span<const WindowEmbedding> items, std::span<const std::uint64_t> labels,
    const AudioBuffer& audio, const FbankExtractor& extractor, const CampplusModel& model, std::uint64_t radius,
    const ProgressCallback& progress) {
  RefinementCounts counts;
  const auto groups = collect_boundary_groups(turns, radius);
  if (groups.empty()) return counts;
  const auto started = std::chrono::steady_clock::now();
  counts.groups = groups.size();
  const CentroidMap centroids = speaker_centroids(items, labels);

  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (progress) {
      if (auto r = progress({i, groups.size(), ProgressStage::SpeakerClustering}); !r)
        return std::unexpected(r.error());
    }
    const BoundaryGroup& g = groups[i];
    const std::size_t last_turn = g.first_turn + g.boundary_count;
    // An earlier group may already have moved this turn's start, but only to a time before
    // probe_start_ms, because groups that share a turn have separate spans.
    const std::uint64_t region_start =
        std::max(saturating_sub(g.probe_start_ms, kProbeHalfWidthMs), turns[g.first_turn].start_ms);
    const std::uint64_t region_end =
        std::min(saturating_add(g.probe_end_ms, kProbeHalfWidthMs), turns[last_turn].end_ms);
    const auto cut = cut_samples_ms(audio, region_start, region_end);
    // A region with samples that are not finite would give non-finite probe embeddings.
    if (std::any_of(cut.begin(), cut.end(), [](float x) { return !std::isfinite(x); })) continue;
    auto region = extractor.compute(std::vector<float>(cut.begin(), cut.end()));
    // Too short a region or failed features are no error: the group's changes stay where they
    // were.
    if (!region || region->rows < kProbeFrames) continue;

    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = g.probe_start_ms; p <= g.probe_end_ms; p += kProbeStepMs) positions.push_back(p);
    std::vector<std::vector<float>> embeddings;
    for (std::size_t first = 0; first < positions.size(); first += kEmbeddingBatch) {
      std::vector<FeatureMatrix> batch;
      for (std::size_t p = first; p < std::min(positions.size(), first + kEmbeddingBatch); ++p) {
        batch.push_back(probe_window_features(*region, region_start, positions[p]));
      }
      auto embedded = model.embed_batch(batch);
      if (!embedded) return std::unexpected(embedded.error());
      for (auto& e : embedded->embeddings) embeddings.push_back(std::move(e));
    }
    counts.probes += positions.size();

    std::vector<std::vector<float>> scores(positions.size(), std::vector<float>(g.boundary_count + 1));
    for (std::size_t p = 0; p < positions.size(); ++p) {
      for (std::size_t t = 0; t <= g.boundary_count; ++t) {
        // Columns are turns, not speakers: in A, B, A the first and last columns score alike and
        // only the order of the walk tells them apart.
        scores[p][t] = embedding_dot(embeddings[p], centroids.at(turns[g.first_turn + t].speaker));
      }
    }
    const auto firsts = align_boundaries_dp(scores);
    if (!firsts) continue;
    for (std::size_t k = 0; k < firsts->size(); ++k) {
      const std::size_t s = (*firsts)[k];
      // The new time lies midway between the last probe of the left turn and the first of the
      // right one, 4900 for 4800 and 5000. Halving first avoids overflow, and the remainders
      // restore what odd values lose. s is at least 1, since probe 0 belongs to the first turn.
      const std::uint64_t time =
          positions[s - 1] / 2 + positions[s] / 2 + (positions[s - 1] % 2 + positions[s] % 2) / 2;
      if (time != turns[g.first_turn + k].end_ms) ++counts.moved;
      turns[g.first_turn + k].end_ms = time;
      turns[g.first_turn + k + 1].start_ms = time;
    }
  }
  counts.elapsed = std::chrono::steady_clock::now() - started;
  return counts;
}

}  // namespace brevo::transcribe
