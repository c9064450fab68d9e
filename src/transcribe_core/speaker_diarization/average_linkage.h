#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevo::transcribe {

// One merge of a dendrogram: clusters `first` < `second` joined at `distance`. Leaves are
// 0 … n−1; the cluster made by step k is n + k.
struct LinkageStep {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  float distance = 0.0f;
  std::uint64_t size = 0;
};

// Average-linkage dendrogram of n observations from their condensed distances (d(i, j) for
// i < j, row by row; finite values), consumed. Nearest-neighbour chain, O(n²) time and no memory
// beyond the list; steps come in non-decreasing order of distance.
std::vector<LinkageStep> average_linkage(std::vector<float> condensed, std::size_t n);

// Reserves room for the n(n−1)/2 condensed distances of n observations, asking for large pages
// when the list is big (the linkage reads it a row apart).
void reserve_condensed(std::vector<float>& condensed, std::size_t n);

}  // namespace brevo::transcribe
