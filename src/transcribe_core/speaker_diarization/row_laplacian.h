#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "transcribe_core/speaker_diarization/avx2_clones.h"
#include "transcribe_core/speaker_diarization/spectral_embedding.h"

namespace brevo::transcribe {

using RowBlock = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A·U with A the scaled Laplacian, without forming A: row by row, each row's neighbours listed
// in the order of the edge list, so that every element sees the same operations in the same
// order as when the edges are walked one by one (row i starts from its scaled degree times
// U's row i and subtracts weight × U's row j for each edge (i, j) or (j, i) in list order).
// Rows are independent: any split of them over threads gives the same bits.
class RowLaplacian {
 public:
  RowLaplacian(const SimilarityGraph& graph, double scale);

  // Rows first … last − 1 of A·U, from U row-major in `rows`.
  void apply(const RowBlock& rows, RowBlock& au, std::size_t first, std::size_t last) const;

 private:
  // The widest block (15 speakers at most: 40 columns) with its output row held in registers.
  static constexpr std::size_t kKeptWidth = 40;
  BREVO_AVX2_CLONES void apply_kept(const double* __restrict rows, double* __restrict au, std::size_t first,
                                    std::size_t last) const;

  std::vector<std::size_t> starts_;
  std::vector<double> diagonal_;
  std::vector<std::uint32_t> neighbours_;  // window indices fit 32 bits, as in the neighbour heaps
  std::vector<double> weights_;
};

}  // namespace brevo::transcribe
