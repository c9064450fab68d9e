// The spectral step's block solves against CHOLMOD's supernodal factor: the same bits as
// CHOLMOD's own solve, whatever the number of threads and however the work is split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <suitesparse/cholmod.h>

#include "transcribe_core/speaker_diarization/blas_threads.h"
#include "transcribe_core/speaker_diarization/graph_components.h"
#include "transcribe_core/speaker_diarization/shifted_cholesky.h"
#include "transcribe_core/speaker_diarization/supernodal_solve.h"

extern "C" {
int omp_get_max_active_levels();
void omp_set_max_active_levels(int levels);
}

namespace brevo::transcribe {
namespace {

// CHOLMOD's own solve of b with the factor.
Eigen::MatrixXd cholmod_solution(const cholmod_factor& factor, const Eigen::MatrixXd& b, cholmod_common& common) {
  cholmod_dense view{};
  view.nrow = static_cast<std::size_t>(b.rows());
  view.ncol = static_cast<std::size_t>(b.cols());
  view.nzmax = view.nrow * view.ncol;
  view.d = view.nrow;
  view.x = const_cast<double*>(b.data());
  view.xtype = CHOLMOD_REAL;
  view.dtype = CHOLMOD_DOUBLE;
  cholmod_dense* x = cholmod_solve(CHOLMOD_A, const_cast<cholmod_factor*>(&factor), &view, &common);
  Eigen::MatrixXd out = Eigen::Map<const Eigen::MatrixXd>(static_cast<const double*>(x->x), b.rows(), b.cols());
  cholmod_free_dense(&x, &common);
  return out;
}

// A shifted graph Laplacian in the shape of the spectral step's: `parts` groups of windows, each
// joined to its near neighbours in time and to a few far ones (heavy fill in the factor), no
// edge between groups, so that the factor is a forest of one tree per group.
class ShiftedLaplacian {
 public:
  ShiftedLaplacian(std::size_t per_part, std::size_t parts) {
    cholmod_start(&common_);
    common_.print = 0;
    common_.supernodal = CHOLMOD_SUPERNODAL;
    common_.final_asis = 1;
    const std::size_t n = per_part * parts;
    cholmod_triplet* t = cholmod_allocate_triplet(n, n, n * 16, -1, CHOLMOD_REAL, &common_);
    std::uint64_t state = 7;
    const auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return state >> 33;
    };
    std::vector<double> degree(n, 0.0);
    const auto add = [&](std::size_t i, std::size_t j, double w) {
      const auto at = t->nnz++;
      static_cast<int*>(t->i)[at] = static_cast<int>(std::max(i, j));
      static_cast<int*>(t->j)[at] = static_cast<int>(std::min(i, j));
      static_cast<double*>(t->x)[at] = -w;
      degree[i] += w;
      degree[j] += w;
    };
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t base = p * per_part;
      for (std::size_t k = 0; k < per_part; ++k) {
        for (std::size_t step = 1; step <= 4 && k + step < per_part; ++step) add(base + k, base + k + step, 0.5);
        for (int far = 0; far < 4; ++far) {
          const std::size_t other = next() % per_part;
          if (other > k + 4) add(base + k, base + other, static_cast<double>(next() % 1000) / 1000.0 + 0.01);
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = t->nnz++;
      static_cast<int*>(t->i)[at] = static_cast<int>(i);
      static_cast<int*>(t->j)[at] = static_cast<int>(i);
      static_cast<double*>(t->x)[at] = degree[i] + 0.001;
    }
    matrix_ = cholmod_triplet_to_sparse(t, 0, &common_);
    cholmod_free_triplet(&t, &common_);
    // The factorisation on this thread alone, as in the spectral step.
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(0);
    factor_ = cholmod_analyze(matrix_, &common_);
    cholmod_factorize(matrix_, factor_, &common_);
    omp_set_max_active_levels(levels);
  }
  ~ShiftedLaplacian() {
    cholmod_free_factor(&factor_, &common_);
    cholmod_free_sparse(&matrix_, &common_);
    cholmod_finish(&common_);
  }

  bool factorised() const { return factor_ != nullptr && factor_->is_super && common_.status == CHOLMOD_OK; }
  const cholmod_factor& factor() const { return *factor_; }

  // CHOLMOD's own solve of b.
  Eigen::MatrixXd solve(const Eigen::MatrixXd& b) { return cholmod_solution(*factor_, b, common_); }

 private:
  cholmod_common common_{};
  cholmod_sparse* matrix_ = nullptr;
  cholmod_factor* factor_ = nullptr;
};

bool same_bits(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
}

TEST(DiarizationThreads, BlockSolvesHaveTheBitsOfCholmodsSolve) {
  keep_blas_on_calling_thread();
  struct Case {
    const char* name;
    std::size_t per_part;
    std::size_t parts;
  };
  // One tree (its large supernodes' calls split) and a forest of three (one tree per thread).
  for (const Case& c : {Case{"one tree", 1500, 1}, Case{"three trees", 500, 3}}) {
    SCOPED_TRACE(c.name);
    ShiftedLaplacian laplacian(c.per_part, c.parts);
    ASSERT_TRUE(laplacian.factorised());
    const auto n = static_cast<Eigen::Index>(c.per_part * c.parts);
    for (Eigen::Index width : {2, 10, 40}) {
      SCOPED_TRACE(width);
      const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, width);
      const Eigen::MatrixXd expected = laplacian.solve(b);
      for (std::size_t threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(threads);
        for (auto small : {ClusterWorkers::SmallWork::Inline, ClusterWorkers::SmallWork::Split}) {
          ClusterWorkers workers(threads, small);
          SupernodalSolve solve(laplacian.factor());
          Eigen::MatrixXd x;
          solve.solve(b, x, workers);
          EXPECT_TRUE(same_bits(x, expected));
          solve.solve(b, x, workers);  // buffers reused
          EXPECT_TRUE(same_bits(x, expected));
        }
      }
    }
  }
}

TEST(DiarizationSpectral, ConnectedComponentsNumberedBySmallestWindow) {
  // Edges in no particular order; 6 and 2 have none.
  const SimilarityGraph graph{8, {{5, 7, 1.0f}, {1, 4, 1.0f}, {0, 3, 1.0f}, {3, 5, 1.0f}, {1, 1, 1.0f}}, {}};
  EXPECT_EQ(connected_components(graph), (std::vector<std::vector<int>>{{0, 3, 5, 7}, {1, 4}, {2}, {6}}));
}

// A graph in four connected parts, their windows interleaved: two large enough for factors of
// their own, one of five windows, one window without edges (its row is the shift alone).
SimilarityGraph forest() {
  constexpr std::size_t kWindows = 2 * 200 + 5 + 1;
  std::vector<std::size_t> part(kWindows);
  for (std::size_t w = 0; w < kWindows; ++w) part[w] = w % 2;
  for (std::size_t w : {17, 90, 91, 300, 405}) part[w] = 2;
  part[250] = 3;
  std::vector<std::vector<std::size_t>> members(4);
  for (std::size_t w = 0; w < kWindows; ++w) members[part[w]].push_back(w);
  SimilarityGraph graph{kWindows, {}, std::vector<double>(kWindows, 0.0)};
  std::uint64_t state = 3;
  for (const auto& m : members) {
    for (std::size_t k = 0; k < m.size(); ++k) {
      for (std::size_t step = 1; step <= 3 && k + step < m.size(); ++step) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        graph.edges.push_back({m[k], m[k + step], static_cast<float>(state >> 40) / 16777216.0f + 0.05f});
      }
      // A few far neighbours, so that the large parts' factors fill in.
      if (k % 7 == 0 && k + 40 < m.size()) graph.edges.push_back({m[k], m[k + 40], 0.3f});
    }
  }
  std::sort(graph.edges.begin(), graph.edges.end(),
            [](const GraphEdge& a, const GraphEdge& b) { return std::pair(a.i, a.j) < std::pair(b.i, b.j); });
  for (const auto& e : graph.edges) {
    graph.degrees[e.i] += e.weight;
    graph.degrees[e.j] += e.weight;
  }
  return graph;
}

TEST(DiarizationThreads, FactorsOfConnectedPartsSolveTheWholeMatrix) {
  keep_blas_on_calling_thread();
  const SimilarityGraph graph = forest();
  const double scale = 4.0;
  const double shift = 0.001;
  const auto n = static_cast<Eigen::Index>(graph.node_count);
  // The reference: CHOLMOD's own solve with the factor of the whole matrix.
  std::vector<Eigen::Triplet<double>> triplets;
  for (Eigen::Index i = 0; i < n; ++i)
    triplets.emplace_back(i, i, graph.degrees[static_cast<std::size_t>(i)] / scale + shift);
  for (const auto& e : graph.edges) {
    triplets.emplace_back(static_cast<Eigen::Index>(e.j), static_cast<Eigen::Index>(e.i),
                          -static_cast<double>(e.weight) / scale);
  }
  Eigen::SparseMatrix<double> lower(n, n);
  lower.setFromTriplets(triplets.begin(), triplets.end());
  ShiftedCholesky whole;
  {
    const SerialOpenMp one_thread;
    ASSERT_TRUE(whole.factorise(lower));
  }
  cholmod_common common{};
  cholmod_start(&common);
  for (Eigen::Index width : {2, 40}) {
    SCOPED_TRACE(width);
    const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, width);
    const Eigen::MatrixXd expected = cholmod_solution(whole.factor(), b, common);
    Eigen::MatrixXd first;
    for (std::size_t threads : {1, 2, 3, 4}) {
      SCOPED_TRACE(threads);
      for (auto small : {ClusterWorkers::SmallWork::Inline, ClusterWorkers::SmallWork::Split}) {
        ClusterWorkers workers(threads, small);
        ShiftedFactors factors;
        ASSERT_TRUE(factors.factorise(graph, scale, shift, workers));
        const auto blocks = factors.blocks();
        ASSERT_EQ(blocks.size(), 3u);  // the two large parts, then the small ones together
        EXPECT_EQ(blocks[2].windows.size(), 6u);
        SupernodalSolve solve(blocks);
        Eigen::MatrixXd x;
        solve.solve(b, x, workers);
        EXPECT_LE((x - expected).cwiseAbs().maxCoeff(), 1e-12 * expected.cwiseAbs().maxCoeff());
        EXPECT_NEAR(x(250, 0), b(250, 0) / shift, 1e-12 * std::abs(b(250, 0) / shift));
        if (first.size() == 0) first = x;
        EXPECT_TRUE(same_bits(x, first));
        solve.solve(b, x, workers);  // buffers reused
        EXPECT_TRUE(same_bits(x, first));
      }
    }
  }
  cholmod_finish(&common);
}

}  // namespace
}  // namespace brevo::transcribe
