#pragma once

#include <memory>
#include <vector>

#include <suitesparse/cholmod.h>
#include <Eigen/Sparse>

#include "transcribe_core/speaker_diarization/cluster_workers.h"
#include "transcribe_core/speaker_diarization/spectral_embedding.h"
#include "transcribe_core/speaker_diarization/supernodal_solve.h"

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
// kNN graphs of speaker windows fill in heavily). The fill-reducing ordering is AMD alone.
// CHOLMOD's default also tries METIS when AMD's fill is high (always, on these graphs) and keeps
// the smaller factor, which was AMD's on every graph measured, 5 to 10 % smaller; and the
// system's METIS draws its random numbers from the C library's rand(), a state the whole
// process shares, so any other rand() call during an ordering (or a second ordering at once)
// would change the factor from run to run. AMD keeps no state between calls. One workspace per
// factor.
class ShiftedCholesky {
 public:
  ShiftedCholesky() {
    started_ = cholmod_start(&common_) != 0;
    common_.print = 0;  // failures are reported as values, not printed
    common_.supernodal = CHOLMOD_SUPERNODAL;
    common_.final_asis = 1;
    common_.nmethods = 1;
    common_.method[0].ordering = CHOLMOD_AMD;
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
  bool factorise(Eigen::SparseMatrix<double>& lower) { return analyse(lower) && factorise_analysed(lower); }
  // The two steps apart: the analysis orders the matrix; the numeric factorisation of an
  // analysed matrix, `lower` unchanged since.
  bool analyse(Eigen::SparseMatrix<double>& lower);
  bool factorise_analysed(Eigen::SparseMatrix<double>& lower);

  const cholmod_factor& factor() const { return *factor_; }

 private:
  cholmod_common common_{};
  bool started_ = false;
  cholmod_factor* factor_ = nullptr;
};

// The factors of the shifted Laplacian (A + shift, A = L/scale, lower triangle only) of a graph.
// A graph in several connected parts is a block-diagonal matrix, and so is its factor: each part
// large enough is analysed and factorised on its own (a smaller matrix, its own ordering, the
// analyses and the numeric factorisations on the workers at once, largest first); the parts below
// kOwnFactorWindows windows share one more factor (a forest of small trees, exact all the
// same; an isolated window is its 1 × 1 block shift). A graph that is one part (or only small
// ones) is factorised whole. Which parts there are depends on the graph alone.
//
// CHOLMOD (a workspace of its own per factor), AMD and the numeric factorisation keep no state
// between calls, so the parts run on several threads at once (the numeric steps only when the
// BLAS allows concurrent calls, see blas_threads.h).
class ShiftedFactors {
 public:
  static constexpr std::size_t kOwnFactorWindows = 128;

  bool factorise(const SimilarityGraph& graph, double scale, double shift, ClusterWorkers& workers);
  // The factors, each with the windows it stands for (none: the whole graph).
  std::vector<FactorBlock> blocks() const;

 private:
  struct Part {
    std::vector<int> windows;
    Eigen::SparseMatrix<double> lower;
    ShiftedCholesky cholesky;
  };
  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace brevo::transcribe
