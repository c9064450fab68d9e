#pragma once

#include <span>

#include "transcribe_core/speaker_diarization/cluster_workers.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"

namespace brevo::transcribe {

// Cosine-distance average-linkage clustering: merges closer than 1 − ahc_threshold are always
// applied, and as many more as keep the count within max_speakers (or exactly num_speakers
// when set). Returns one cluster identifier per window; only equality carries meaning.
SpeakerLabels ahc_cluster(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config);
// The same with the workers' threads.
SpeakerLabels ahc_cluster(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config,
                          ClusterWorkers& workers);

// Dot product over the shorter length, accumulated in single precision in index order.
float embedding_dot(std::span<const float> a, std::span<const float> b);

}  // namespace brevo::transcribe
