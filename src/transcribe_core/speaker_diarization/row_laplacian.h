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
//
// The product is bound by fetching neighbours' rows, not by arithmetic, so it runs on a copy
// of U laid out for the caches: the windows renumbered so that each connected component's rows
// are together (in breadth-first order), and the columns cut into slabs of eight (one cache
// line per row). While a part's rows are walked through one slab, the slab's rows of their
// component stay in the core's second-level cache. Neither changes any element's operations.
//
// A product is load() of every part, then apply() of every part; the parts of each step may run
// on any threads in any order.
class RowLaplacian {
 public:
  RowLaplacian(const SimilarityGraph& graph, double scale, std::size_t width);

  // Parts the rows are cut into, from the number of windows only.
  std::size_t parts() const { return parts_; }
  // Copies the part's rows of U (n × width) into the product's layout.
  void load(const Eigen::MatrixXd& u, std::size_t part);
  // The part's rows of A·U into `au` (n × width, in the windows' own order).
  void apply(RowBlock& au, std::size_t part) const;
  // Both steps for every part, on the calling thread.
  void multiply(const Eigen::MatrixXd& u, RowBlock& au);

 private:
  static constexpr std::size_t kSlabWidth = 8;
  struct alignas(kSlabWidth * sizeof(double)) Line {
    double v[kSlabWidth];
  };
  BREVO_AVX2_CLONES void apply_slab(double* __restrict au, std::size_t slab, std::size_t first, std::size_t last) const;

  std::size_t n_;
  std::size_t width_;
  std::size_t slabs_;
  std::size_t parts_;
  std::vector<std::uint32_t> order_;       // window at each position of the product's numbering
  std::vector<std::size_t> starts_;        // by position
  std::vector<double> diagonal_;           // by position
  std::vector<std::uint32_t> neighbours_;  // positions; window indices fit 32 bits, as in the neighbour heaps
  std::vector<double> weights_;
  std::vector<Line> lines_;  // slab s, position r at s·n + r
};

}  // namespace brevo::transcribe
