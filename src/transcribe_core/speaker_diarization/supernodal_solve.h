#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <Eigen/Dense>

#include "transcribe_core/speaker_diarization/cluster_workers.h"

struct cholmod_factor_struct;

namespace brevo::transcribe {

// One factor of a block-diagonal matrix: the factor of the rows and columns `windows` (ascending)
// of the whole; no windows: the whole matrix.
struct FactorBlock {
  const cholmod_factor_struct* factor;
  std::span<const int> windows;
};

// Block solves against a supernodal L·Lᵀ factor of CHOLMOD, x = (P·L·Lᵀ·Pᵀ)⁻¹·b, made by the
// same BLAS calls on the same data in the same order as CHOLMOD's own solve, so the result has
// its bits. What differs is that the large supernodes' calls are cut into parts for the
// workers, each part a call of its own on rows or columns that no other part touches:
// - a product is cut by the rows of its result (OpenBLAS computes every element of a product
//   with the same operations whatever rows the call is given);
// - a triangular solve is cut by right-hand columns, in blocks of even width (an odd width takes
//   another kernel for its last column and rounds differently).
// So the result is the same at any number of threads.
//
// The matrix may also be block-diagonal, one factor per block (ShiftedFactors, one per connected
// part of the graph): each block's rows of x are solved by its factor alone, every factor by the
// calls above, the factors' trees all taken as trees of one forest. Parts run at once only when
// the BLAS allows calls from several threads (see blas_threads.h); otherwise all run on the
// caller.
class SupernodalSolve {
 public:
  // The factors must stay alive and unchanged while this is used; the blocks' windows together
  // are every row once.
  explicit SupernodalSolve(std::span<const FactorBlock> blocks);
  explicit SupernodalSolve(const cholmod_factor_struct& factor);

  void solve(const Eigen::MatrixXd& b, Eigen::MatrixXd& x, ClusterWorkers& workers);

 private:
  struct Supernode {
    int first_column;
    int columns;
    int rows;                // the block's rows: its columns', then those under them
    const double* values;    // the supernode's block in its factor's values
    const int* row_indices;  // its rows, in its factor's numbering
    std::size_t offset;      // where its factor's rows start in the solve's order
    std::size_t entries() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); }
  };
  // The supernodes under one root, in the factor's order.
  struct Tree {
    std::vector<std::size_t> supernodes;
    std::size_t entries = 0;
    std::size_t largest_below = 0;
  };
  // A supernode's block as the calls read it: the triangle L1 on top, L2 (`below` rows) under it,
  // and the rows of x that L2's rows stand for.
  struct Panel {
    int below;
    const double* l1;
    const double* l2;
    const int* rows_below;
  };
  Panel panel_of(Supernode s) const;
  // E = the given columns of x's rows under the block.
  void gather(const Panel& panel, const double* y, double* e, PartRange columns) const;
  void find_trees();
  // dst's row k = src's row from[k], column by column on the workers (a pure copy).
  void gather_rows(const double* src, double* dst, const std::vector<int>& from, std::size_t columns,
                   ClusterWorkers& workers) const;
  void forward(Supernode s, double* y, int width, double* e, std::size_t parts, ClusterWorkers& workers);
  void backward(Supernode s, double* y, int width, double* e, std::size_t parts, ClusterWorkers& workers);
  std::size_t parts_for(Supernode s, ClusterWorkers& workers) const;

  std::vector<int> order_;  // row k of the solve is row order_[k] of b …
  std::vector<int> place_;  // … and row i of x is row place_[i] of the solve
  std::size_t n_ = 0;
  std::size_t entries_ = 0;
  std::vector<Supernode> supernodes_;
  std::vector<Tree> trees_;  // largest first
  Eigen::MatrixXd y_;
  std::vector<double> gathered_;
  bool concurrent_;
};

}  // namespace brevo::transcribe
