#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "transcribe_core/speaker_diarization/cluster_workers.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"

namespace brevo::transcribe {

// Calls row(i, dots) for i = 0 … n−1 in order, where dots[t] is the dot product of embedding i
// with embedding i + 1 + t (t < n − 1 − i). Every product sums over the shorter length in
// single precision in index order, so the values equal embedding_dot's; the work is tiled
// over several windows at once (and vector units where present), not reordered within a sum.
void for_each_similarity_row(std::span<const WindowEmbedding> items,
                             const std::function<void(std::size_t, std::span<const float>)>& row);

// Which products a row of the threaded form below carries.
enum class RowSpan {
  AfterDiagonal,  // dots[t] with window i + 1 + t, as above: each product once
  Whole,          // dots[j] with every window j < n, dots[i] included: each product twice
};

// Calls row(i, dots) once for every i, from the workers in no fixed order; every window's row is
// whole on one thread. The values equal those above (a product sums the same terms in the same
// order whichever side is the row). False, with no call, when the embeddings differ in length.
bool for_each_similarity_row(std::span<const WindowEmbedding> items, ClusterWorkers& workers, RowSpan span,
                             const std::function<void(std::size_t, std::span<const float>)>& row);

}  // namespace brevo::transcribe
