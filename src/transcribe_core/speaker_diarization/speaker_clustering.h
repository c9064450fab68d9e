#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "transcribe_core/speaker_diarization/cluster_workers.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"
#include "transcribe_core/speaker_diarization/spectral_embedding.h"

namespace brevo::transcribe {

using CentroidMap = std::unordered_map<std::uint64_t, std::vector<float>>;

// Windows from this count on go to the spectral path; fewer go to agglomerative clustering.
inline constexpr std::size_t kSpectralMinWindows = 40;

// One speaker label per window, numbered 0, 1, … in order of first appearance. Never fails:
// a failing spectral step falls back to agglomerative clustering. Runs on up to
// clustering_thread_count() threads.
SpeakerLabels cluster_speakers(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config);
// The same on at most `threads` threads (the caller's included); the labels do not depend on it.
SpeakerLabels cluster_speakers(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config,
                               std::size_t threads);

// The pieces of cluster_speakers, exposed for tests and the benchmark.
std::size_t neighbour_count(std::size_t n);
SimilarityGraph build_similarity_graph(std::span<const WindowEmbedding> items);
SimilarityGraph build_similarity_graph(std::span<const WindowEmbedding> items, ClusterWorkers& workers);
// The speaker count read from the largest eigengap (or the fixed count).
std::size_t choose_speaker_count(std::span<const float> eigenvalues, const SpeakerDiarizationConfig& config);
SpeakerLabels kmeans_labels(std::vector<std::vector<float>> rows, std::size_t k);
void dissolve_small_clusters(std::span<const WindowEmbedding> items, SpeakerLabels& labels, std::uint64_t min_size);
void merge_similar_clusters(std::span<const WindowEmbedding> items, SpeakerLabels& labels, float threshold);
void smooth_short_runs(std::span<const WindowEmbedding> items, SpeakerLabels& labels);
void renumber_by_first_appearance(SpeakerLabels& labels);

// Unit-length centroid per label, from the windows whose neighbours share their label (all of
// the label's windows when none does).
CentroidMap speaker_centroids(std::span<const WindowEmbedding> items, std::span<const std::uint64_t> labels);
// Mean embedding of the windows carrying `label` (not normalised).
std::vector<float> cluster_centroid(std::span<const WindowEmbedding> items, std::span<const std::uint64_t> labels,
                                    std::uint64_t label);
float run_similarity(std::span<const WindowEmbedding> items, std::size_t start, std::size_t end, std::uint64_t label,
                     const CentroidMap& centroids);
// −∞ when either vector has (almost) no length.
float cosine(std::span<const float> a, std::span<const float> b);

// Keeps at most `max_speakers` speakers: the windows of every later speaker move to the
// nearest of the first ones by centroid cosine. Labels must be numbered by first appearance.
void cap_speaker_count(std::span<const WindowEmbedding> items, SpeakerLabels& labels, std::uint64_t max_speakers);

}  // namespace brevo::transcribe
