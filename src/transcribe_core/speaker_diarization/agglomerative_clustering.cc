/*
 * Groups window embeddings into speakers by building a full merge tree and applying only its first
 * merges. Similarity rows become a condensed list of cosine distances, average_linkage turns that
 * into steps sorted by distance, and the configuration decides how many steps count. The applied
 * steps are then walked backwards to label the windows.
 */
#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"

#include <algorithm>
#include <cmath>

#include "transcribe_core/speaker_diarization/average_linkage.h"
#include "transcribe_core/speaker_diarization/pairwise_similarity.h"

namespace brevo::transcribe {

float embedding_dot(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

namespace {

// Clamping keeps rounding from pushing the distance outside 0 to 2, and NaN becomes the farthest
// distance because the linkage needs finite values.
float cosine_distance(float s) { return std::isnan(s) ? 2.0f : 1.0f - std::min(1.0f, std::max(-1.0f, s)); }

}  // namespace

SpeakerLabels ahc_cluster(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config) {
  ClusterWorkers one_thread(1);
  return ahc_cluster(items, config, one_thread);
}

SpeakerLabels ahc_cluster(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config,
                          ClusterWorkers& workers) {
  const std::size_t n = items.size();
  if (n < 2) return SpeakerLabels(n, 0);

  std::vector<float> condensed;
  reserve_condensed(condensed, n);
  // Several threads write each row's distances to the row's own place in the list.
  bool filled = false;
  if (workers.threads() > 1) {
    condensed.resize(n * (n - 1) / 2);
    filled = for_each_similarity_row(items, workers, RowSpan::AfterDiagonal,
                                     [&](std::size_t i, std::span<const float> dots) {
                                       // Row i starts after the shorter and shorter rows before
                                       // it: for n = 4, rows 0, 1 and 2 start at 0, 3 and 5.
                                       float* out = condensed.data() + (n * i - i * (i + 1) / 2);
                                       for (const float s : dots) *out++ = cosine_distance(s);
                                     });
    // The serial path appends, so partly written rows must go first.
    if (!filled) condensed.clear();
  }
  if (!filled) {
    for_each_similarity_row(items, [&](std::size_t, std::span<const float> dots) {
      for (const float s : dots) condensed.push_back(cosine_distance(s));
    });
  }
  const std::vector<LinkageStep> steps = average_linkage(std::move(condensed), n);

  std::size_t merges = 0;
  if (config.num_speakers) {
    const std::uint64_t keep = std::max<std::uint64_t>(*config.num_speakers, 1);
    merges = keep < n ? n - keep : 0;
  } else {
    const float limit = 1.0f - config.ahc_threshold;
    std::size_t close = 0;
    while (close < steps.size() && steps[close].distance <= limit) ++close;
    const std::uint64_t keep = std::max<std::uint64_t>(config.max_speakers, 1);
    // With 10 windows and max_speakers 4, at least 6 merges apply; 8 close ones would leave 2
    // clusters.
    merges = std::max(close, keep < n ? n - keep : std::size_t{0});
  }

  std::vector<std::uint64_t> id(n + merges);
  for (std::size_t x = 0; x < id.size(); ++x) id[x] = x;
  // Step k made cluster n + k, so going backwards labels each cluster before its members. For n =
  // 4 with steps (0, 1) and (2, 4), the labels become 5, 5, 5, 3.
  for (std::size_t k = merges; k-- > 0;) {
    const std::uint64_t t = id[n + k];
    id[steps[k].first] = t;
    id[steps[k].second] = t;
  }
  id.resize(n);
  return id;
}

}  // namespace brevo::transcribe
