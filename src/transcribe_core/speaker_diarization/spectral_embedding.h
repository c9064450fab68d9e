#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "transcribe_core/speaker_diarization/cluster_workers.h"

namespace brevo::transcribe {

struct GraphEdge {
  std::uint64_t i = 0;  // i < j
  std::uint64_t j = 0;
  float weight = 0.0f;
  bool operator==(const GraphEdge&) const = default;
};

// The window similarity graph: undirected edges sorted by (i, j), and each node's degree (the
// sum of the absolute weights of its edges).
struct SimilarityGraph {
  std::size_t node_count = 0;
  std::vector<GraphEdge> edges;
  std::vector<double> degrees;
};

struct SpectralEmbedding {
  std::vector<float> eigenvalues;        // the smallest of D − W, ascending, never negative
  std::vector<std::vector<float>> rows;  // row i: coordinate i of each eigenvector
};

// Which solver a graph of n nodes with `requested` eigenpairs goes to.
enum class SpectralPath { Dense, SparseShiftInvert };
SpectralPath spectral_path(std::size_t node_count, std::size_t requested);

// The min(n, requested) smallest eigenpairs of the graph Laplacian. Dense decomposition for
// small graphs; shift-inverted block subspace iteration over a sparse Cholesky factorisation
// otherwise, started from a fixed-seed random block so that every call gives the same result.
// Fails (no value) on invalid input, a failed factorisation or no convergence.
std::optional<SpectralEmbedding> spectral_embedding(const SimilarityGraph& graph, std::size_t requested);
std::optional<SpectralEmbedding> spectral_embedding(const SimilarityGraph& graph, std::size_t requested,
                                                    ClusterWorkers& workers);

// Whether XᵀX is the identity within 1e-10.
bool check_orthonormal_basis(const Eigen::MatrixXd& x);

}  // namespace brevo::transcribe
