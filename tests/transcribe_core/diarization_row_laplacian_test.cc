// The Laplacian product runs on its own numbering of the windows and on column slabs; neither
// may change a bit of any element, whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "transcribe_core/speaker_diarization/cluster_workers.h"
#include "transcribe_core/speaker_diarization/row_laplacian.h"

namespace brevo::transcribe {
namespace {

// Three components with their windows interleaved (window i in component i mod 3, so that the
// product's numbering differs from the windows' own), a window with no edge, and uneven degrees.
SimilarityGraph interleaved_graph(std::size_t n) {
  SimilarityGraph graph;
  graph.node_count = n;
  graph.degrees.assign(n, 0.0);
  std::uint64_t state = 3;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  const std::size_t lonely = n - 1;
  for (std::size_t i = 0; i < lonely; ++i) {
    const std::size_t links = 1 + next() % 12;
    for (std::size_t l = 0; l < links; ++l) {
      const std::size_t j = (i + 3 * (1 + next() % (lonely / 3 - 1))) % lonely;
      const float w = static_cast<float>(next() % 1000) / 997.0f + 0.01f;
      graph.edges.push_back({std::min(i, j), std::max(i, j), w});
      graph.degrees[i] += w;
      graph.degrees[j] += w;
    }
  }
  return graph;
}

// The edges walked one by one: every row starts from its scaled degree times U's row, and each
// edge subtracts weight × the other end's row from both ends, in list order.
RowBlock edge_by_edge(const SimilarityGraph& graph, double scale, const Eigen::MatrixXd& u) {
  RowBlock au(u.rows(), u.cols());
  for (Eigen::Index i = 0; i < u.rows(); ++i) {
    const double d = graph.degrees[static_cast<std::size_t>(i)] / scale;
    for (Eigen::Index k = 0; k < u.cols(); ++k) au(i, k) = d * u(i, k);
  }
  for (const auto& e : graph.edges) {
    const double w = static_cast<double>(e.weight) / scale;
    const auto i = static_cast<Eigen::Index>(e.i);
    const auto j = static_cast<Eigen::Index>(e.j);
    for (Eigen::Index k = 0; k < u.cols(); ++k) {
      au(i, k) -= w * u(j, k);
      au(j, k) -= w * u(i, k);
    }
  }
  return au;
}

TEST(DiarizationThreads, LaplacianProductHasTheBitsOfTheEdgeByEdgeProduct) {
  const SimilarityGraph graph = interleaved_graph(301);
  ASSERT_GT(graph.edges.size(), 600u);
  const double scale = 7.25;
  // The spectral step's width (five whole slabs), a last slab of four columns, one narrow slab.
  for (const Eigen::Index width : {40, 12, 3}) {
    SCOPED_TRACE(width);
    const Eigen::MatrixXd u = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(graph.node_count), width);
    const RowBlock expected = edge_by_edge(graph, scale, u);
    RowLaplacian laplacian(graph, scale, static_cast<std::size_t>(width));
    for (std::size_t threads = 1; threads <= 4; ++threads) {
      SCOPED_TRACE(threads);
      ClusterWorkers workers(threads, ClusterWorkers::SmallWork::Split);
      RowBlock au = RowBlock::Constant(u.rows(), width, -1.0);
      workers.run(laplacian.parts(), [&](std::size_t part) { laplacian.load(u, part); });
      workers.run(laplacian.parts(), [&](std::size_t part) { laplacian.apply(au, part); });
      EXPECT_EQ(std::memcmp(au.data(), expected.data(), sizeof(double) * static_cast<std::size_t>(au.size())), 0);
    }
    RowBlock au = RowBlock::Constant(u.rows(), width, -1.0);
    laplacian.multiply(u, au);
    EXPECT_EQ(std::memcmp(au.data(), expected.data(), sizeof(double) * static_cast<std::size_t>(au.size())), 0);
  }
}

}  // namespace
}  // namespace brevo::transcribe
