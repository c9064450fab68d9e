#pragma once

#include <suitesparse/cholmod.h>
#include <Eigen/Sparse>

namespace brevo::transcribe {

// CHOLMOD opens OpenMP parallel regions of its own (up to four threads) inside the numeric
// factorisation; the spectral step is to stay on its caller's thread. With no active nesting
// level allowed, every parallel region this thread opens runs on the thread alone. The setting
// belongs to the calling thread only, and is given back when the step ends.
class SerialOpenMp {
 public:
  SerialOpenMp();
  ~SerialOpenMp();
  SerialOpenMp(const SerialOpenMp&) = delete;
  SerialOpenMp& operator=(const SerialOpenMp&) = delete;

 private:
  int saved_;
};

// The shifted Laplacian's Cholesky factor, supernodal so that the factorisation and the block
// solves (SupernodalSolve) run as dense BLAS-3 kernels on the factor's dense column blocks (the
// kNN graphs of speaker windows fill in heavily). The ordering is CHOLMOD's: AMD, with METIS tried as well
// when AMD's fill is high, whichever gives the smaller factor. One workspace per call.
class ShiftedCholesky {
 public:
  ShiftedCholesky() {
    started_ = cholmod_start(&common_) != 0;
    common_.print = 0;  // failures are reported as values, not printed
    common_.supernodal = CHOLMOD_SUPERNODAL;
    common_.final_asis = 1;
  }
  ~ShiftedCholesky() {
    if (!started_) return;
    cholmod_free_factor(&factor_, &common_);
    cholmod_finish(&common_);
  }
  ShiftedCholesky(const ShiftedCholesky&) = delete;
  ShiftedCholesky& operator=(const ShiftedCholesky&) = delete;

  // Symbolic analysis, then the numeric factorisation, of the symmetric matrix whose lower
  // triangle `lower` holds (compressed). False when either fails or the matrix is not positive
  // definite.
  bool factorise(Eigen::SparseMatrix<double>& lower);

  const cholmod_factor& factor() const { return *factor_; }

 private:
  cholmod_common common_{};
  bool started_ = false;
  cholmod_factor* factor_ = nullptr;
};

}  // namespace brevo::transcribe
