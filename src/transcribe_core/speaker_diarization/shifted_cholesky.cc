/*
 * Factorises a graph's shifted Laplacian with CHOLMOD, one factor per large connected component
 * and one for the small ones combined. ShiftedFactors::factorise groups the windows, builds each
 * group's lower triangle, and runs every symbolic analysis before any numeric factorisation;
 * blocks then lists the factors with their windows. Each part owns its matrix and its CHOLMOD
 * workspace, so jobs on different parts share no mutable state of this class beyond their own
 * slots in a result array.
 */
#include "transcribe_core/speaker_diarization/shifted_cholesky.h"

#include <algorithm>
#include <numeric>

#include "transcribe_core/speaker_diarization/blas_threads.h"
#include "transcribe_core/speaker_diarization/graph_components.h"

// The OpenMP runtime CHOLMOD runs on.
extern "C" {
int omp_get_max_active_levels();
void omp_set_max_active_levels(int levels);
}

namespace brevo::transcribe {

namespace {

// Borrows the matrix's arrays without copying, so the view lasts only while `lower` is alive and
// its storage unchanged. The matrix must be compressed, because packed = 1 makes CHOLMOD take
// column ends from p alone; stype −1 tells it that the lower triangle stands for the whole
// symmetric matrix.
cholmod_sparse lower_view(Eigen::SparseMatrix<double>& lower) {
  cholmod_sparse view{};
  view.nrow = static_cast<std::size_t>(lower.rows());
  view.ncol = static_cast<std::size_t>(lower.cols());
  view.nzmax = static_cast<std::size_t>(lower.nonZeros());
  view.p = lower.outerIndexPtr();
  view.i = lower.innerIndexPtr();
  view.x = lower.valuePtr();
  view.stype = -1;
  view.itype = CHOLMOD_INT;
  view.xtype = CHOLMOD_REAL;
  view.dtype = CHOLMOD_DOUBLE;
  view.sorted = 1;
  view.packed = 1;
  return view;
}

using ShiftedTriplets = std::vector<Eigen::Triplet<double>>;

Eigen::SparseMatrix<double> from_triplets(Eigen::Index n, ShiftedTriplets& triplets) {
  Eigen::SparseMatrix<double> lower(n, n);
  lower.setFromTriplets(triplets.begin(), triplets.end());
  triplets = {};
  lower.makeCompressed();
  return lower;
}

}  // namespace

SerialOpenMp::SerialOpenMp() : saved_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
SerialOpenMp::~SerialOpenMp() { omp_set_max_active_levels(saved_); }

bool ShiftedCholesky::analyse(Eigen::SparseMatrix<double>& lower) {
  // One analysis per object: a second would overwrite factor_ and leak the first factor.
  if (!started_ || factor_ != nullptr) return false;
  lower.makeCompressed();
  cholmod_sparse view = lower_view(lower);
  factor_ = cholmod_analyze(&view, &common_);
  return factor_ != nullptr && common_.status == CHOLMOD_OK;
}

bool ShiftedCholesky::factorise_analysed(Eigen::SparseMatrix<double>& lower) {
  if (factor_ == nullptr) return false;
  cholmod_sparse view = lower_view(lower);
  // The return value alone is not enough: for a matrix that is not positive definite CHOLMOD sets
  // a warning status and leaves in minor the column where it failed, while minor equals the column
  // count on success. The last two tests accept only a supernodal factor with int indices.
  return cholmod_factorize(&view, factor_, &common_) != 0 && common_.status == CHOLMOD_OK &&
         factor_->minor == view.ncol && factor_->is_super && factor_->itype == CHOLMOD_INT;
}

bool ShiftedFactors::factorise(const SimilarityGraph& graph, double scale, double shift, ClusterWorkers& workers) {
  parts_.clear();
  const auto n = static_cast<Eigen::Index>(graph.node_count);
  // Parts large enough for a factor of their own, in the order of their numbers, then the
  // small ones together.
  std::vector<std::vector<int>> groups;
  std::vector<int> small;
  for (auto& component : connected_components(graph)) {
    // Components of 300, 40 and 1 windows give two groups, one of 300 and one of 41.
    if (component.size() >= kOwnFactorWindows) {
      groups.push_back(std::move(component));
    } else {
      small.insert(small.end(), component.begin(), component.end());
    }
  }
  if (!small.empty()) {
    std::sort(small.begin(), small.end());
    groups.push_back(std::move(small));
  }

  // Each matrix from the same triplets as the whole graph's, in the same order, restricted to
  // its windows (so duplicate entries sum alike): the diagonal, then the edges.
  std::vector<ShiftedTriplets> triplets(groups.size());
  std::vector<std::size_t> group_of(graph.node_count, 0);
  std::vector<int> local(graph.node_count);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t k = 0; k < groups[g].size(); ++k) {
      const auto window = static_cast<std::size_t>(groups[g][k]);
      group_of[window] = g;
      // A lone group keeps the graph's own numbering, matching its empty windows list. Otherwise
      // the number is the place in the group: in {5, 9, 12} window 9 becomes row 1.
      local[window] = static_cast<int>(groups.size() == 1 ? window : k);
    }
  }
  for (Eigen::Index i = 0; i < n; ++i) {
    const auto window = static_cast<std::size_t>(i);
    triplets[group_of[window]].emplace_back(local[window], local[window], graph.degrees[window] / scale + shift);
  }
  for (const auto& e : graph.edges) {
    const auto i = static_cast<std::size_t>(e.i);
    const auto j = static_cast<std::size_t>(e.j);
    // An edge never crosses components, so the group of i is also that of j. CHOLMOD ignores
    // entries above the diagonal here, so local[j] must exceed local[i], which needs i < j in the
    // edge and local numbers that rise with the window numbers.
    triplets[group_of[i]].emplace_back(local[j], local[i], -static_cast<double>(e.weight) / scale);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto part = std::make_unique<Part>();
    if (groups.size() > 1) part->windows = std::move(groups[g]);
    const auto size = groups.size() == 1 ? n : static_cast<Eigen::Index>(part->windows.size());
    part->lower = from_triplets(size, triplets[g]);
    parts_.push_back(std::move(part));
  }

  // The largest first, so that the workers end at about the same time.
  std::vector<std::size_t> order(parts_.size());
  // order maps a job to a part: nonzero counts 50, 900 and 200 give 1, 2, 0. The flags in done go
  // by job, not by part.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return parts_[a]->lower.nonZeros() > parts_[b]->lower.nonZeros();
  });
  const bool threaded = parts_.size() > 1 && workers.threads() > 1;
  // char, not bool: vector<bool> packs flags into shared words, which workers setting neighbouring
  // entries would race on.
  std::vector<char> done(parts_.size(), 0);
  workers.run_spread_if(threaded, parts_.size(),
                        [&](std::size_t k) { done[k] = parts_[order[k]]->cholesky.analyse(parts_[order[k]]->lower); });
  // After a false return parts_ is still filled, perhaps with parts that have no factor, so
  // blocks() may be called only after true.
  if (!std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; })) return false;
  workers.run_spread_if(threaded && blas_allows_concurrent_calls(), parts_.size(), [&](std::size_t k) {
    const SerialOpenMp one_thread;  // the setting is each thread's own
    Part& part = *parts_[order[k]];
    done[k] = part.cholesky.factorise_analysed(part.lower) ? 1 : 0;
    part.lower = {};  // the factor holds all the solves need
  });
  return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

// The entries point at factors owned by parts_, so they last until the next factorise or the end
// of this object.
std::vector<FactorBlock> ShiftedFactors::blocks() const {
  std::vector<FactorBlock> out;
  out.reserve(parts_.size());
  for (const auto& part : parts_) out.push_back({&part->cholesky.factor(), part->windows});
  return out;
}

}  // namespace brevo::transcribe
