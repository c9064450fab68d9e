#pragma once

#include <cstddef>
#include <vector>

#include "transcribe_core/speaker_diarization/spectral_embedding.h"

namespace brevo::transcribe {

// The connected parts of the graph: part k holds its windows in ascending order, and the parts
// are numbered by their smallest window. A window without edges is a part of its own. The
// result depends on the graph only.
std::vector<std::vector<int>> connected_components(const SimilarityGraph& graph);

}  // namespace brevo::transcribe
