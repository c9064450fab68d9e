#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Dense>

#include "transcribe_core/speaker_diarization/cluster_workers.h"

namespace brevo::transcribe {

// The thin Q factor of a tall block's QR decomposition, computed in place: columns that are
// orthonormal and span the block's columns (their signs are not fixed). Workspaces are kept from
// call to call; a call with the block's size of the last call allocates nothing.
class ThinQ {
 public:
  ThinQ();

  // LAPACK's blocked Householder routines (dgeqrf + dorgqr) on the calling thread.
  bool orthonormalise(Eigen::MatrixXd& block);

  // Cholesky QR twice, cut over the workers: G = XᵀX, X := X·R⁻¹ with G = RᵀR, and once more on
  // the result. Both passes are products on whole blocks of rows (BLAS-3, where Householder's
  // panels are matrix-vector work), so this is faster even on one thread. The rows are cut into
  // parts fixed by the block's size alone; each part's Gram matrix is its own call and the parts'
  // matrices are summed in part order, so the result has the same bits at any number of threads.
  // The second pass makes the columns orthonormal to rounding as long as the first left them
  // nearly so; a block too ill-conditioned for that (nearly dependent columns) is recognised by
  // the first pass's result and takes the Householder routines instead. Small blocks take them
  // too.
  bool orthonormalise(Eigen::MatrixXd& block, ClusterWorkers& workers);

  // The row parts a block of `rows` × `cols` is cut into (0: the Householder routines).
  static std::size_t row_parts(Eigen::Index rows, Eigen::Index cols);

 private:
  // The Gram matrix of every part (upper triangles), summed into `r_` in part order.
  void sum_grams(std::size_t parts, int cols);

  bool concurrent_;
  std::vector<double> tau_;
  std::vector<double> work_;
  Eigen::Index work_rows_ = 0;
  Eigen::Index work_cols_ = 0;
  Eigen::MatrixXd saved_;      // the block as given, while the Cholesky passes may still give way
  std::vector<double> grams_;  // one cols × cols Gram matrix per part
  Eigen::MatrixXd r_;
};

}  // namespace brevo::transcribe
