#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "transcribe_core/speaker_diarization/diarization_types.h"

namespace brevo::transcribe {

// Calls row(i, dots) for i = 0 … n−1 in order, where dots[t] is the dot product of embedding i
// with embedding i + 1 + t (t < n − 1 − i). Every product sums over the shorter length in
// single precision in index order, so the values equal embedding_dot's; the work is tiled
// over several windows at once (and vector units where present), not reordered within a sum.
void for_each_similarity_row(std::span<const WindowEmbedding> items,
                             const std::function<void(std::size_t, std::span<const float>)>& row);

}  // namespace brevo::transcribe
