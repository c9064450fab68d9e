#include "transcribe_core/speaker_diarization/supernodal_solve.h"

#include <algorithm>
#include <array>
#include <numeric>

#include <suitesparse/cholmod.h>

#include "transcribe_core/speaker_diarization/blas_routines.h"
#include "transcribe_core/speaker_diarization/blas_threads.h"

namespace brevo::transcribe {

namespace {

// Entries of a supernode's block from which its calls are cut into parts (about 0.1 ms of work
// for a block of 40 columns): below it, waking the workers costs more than it saves.
constexpr std::size_t kSplitEntries = 32 * 1024;

// Entries of a block from which its copies in and out of the solve's order are split by columns
// (about a tenth of a millisecond of copying; 5,000 windows × 40 columns are three times that).
constexpr std::size_t kSplitCopyEntries = 64 * 1024;

// Row parts of a product start at multiples of this, the widest row tile of OpenBLAS's kernels.
constexpr std::size_t kRowStep = 8;

constexpr double kOne = 1.0;
constexpr double kMinusOne = -1.0;

// Part `part` of `count` parts of `total` items, cut at multiples of `step`.
PartRange stepped_range(std::size_t total, std::size_t count, std::size_t part, std::size_t step) {
  const std::size_t steps = (total + step - 1) / step;
  const PartRange r = part_range(steps, count, part);
  return {std::min(total, r.begin * step), std::min(total, r.end * step)};
}

// How many even blocks `width` columns are cut into: `wanted`, as far as the width allows; an
// odd width stays whole.
std::size_t column_blocks(int width, std::size_t wanted) {
  const auto pairs = static_cast<std::size_t>(width) / 2;
  return width % 2 == 0 ? std::max<std::size_t>(1, std::min(wanted, pairs)) : 1;
}

// Block `block` of column_blocks(width, …) = `blocks`.
PartRange column_block(int width, std::size_t blocks, std::size_t block) {
  const auto all = static_cast<std::size_t>(width);
  return blocks == 1 ? PartRange{0, all} : stepped_range(all, blocks, block, 2);
}

}  // namespace

SupernodalSolve::SupernodalSolve(const cholmod_factor_struct& factor)
    : SupernodalSolve(std::span<const FactorBlock>(std::array{FactorBlock{&factor, {}}})) {}

SupernodalSolve::SupernodalSolve(std::span<const FactorBlock> blocks) : concurrent_(blas_allows_concurrent_calls()) {
  for (const FactorBlock& block : blocks) n_ += block.factor->n;
  order_.resize(n_);
  place_.resize(n_);
  std::size_t offset = 0;
  for (const FactorBlock& block : blocks) {
    const cholmod_factor_struct& factor = *block.factor;
    const auto* permutation = static_cast<const int*>(factor.Perm);
    for (std::size_t k = 0; k < factor.n; ++k) {
      const int row = permutation != nullptr ? permutation[k] : static_cast<int>(k);
      const int window = block.windows.empty() ? row : block.windows[static_cast<std::size_t>(row)];
      order_[offset + k] = window;
      place_[static_cast<std::size_t>(window)] = static_cast<int>(offset + k);
    }
    const auto* values = static_cast<const double*>(factor.x);
    const auto* row_indices = static_cast<const int*>(factor.s);
    const auto* super = static_cast<const int*>(factor.super);
    const auto* pi = static_cast<const int*>(factor.pi);
    const auto* px = static_cast<const int*>(factor.px);
    for (std::size_t s = 0; s < factor.nsuper; ++s) {
      supernodes_.push_back(
          {super[s], super[s + 1] - super[s], pi[s + 1] - pi[s], values + px[s], row_indices + pi[s], offset});
    }
    entries_ += factor.xsize;
    offset += factor.n;
  }
  find_trees();
}

std::size_t SupernodalSolve::parts_for(Supernode s, ClusterWorkers& workers) const {
  if (!concurrent_ || workers.threads() == 1) return 1;
  return s.entries() >= kSplitEntries || workers.split_small_work() ? workers.threads() : 1;
}

void SupernodalSolve::find_trees() {
  // A supernode's parent holds the first row under its block; parents come after their
  // children, so the roots are known when walking back from the last supernode.
  std::vector<std::size_t> owner(n_);
  for (std::size_t s = 0; s < supernodes_.size(); ++s) {
    const Supernode& node = supernodes_[s];
    for (int k = 0; k < node.columns; ++k) owner[node.offset + static_cast<std::size_t>(node.first_column + k)] = s;
  }
  std::vector<std::size_t> root(supernodes_.size());
  std::vector<std::size_t> tree_of_root(supernodes_.size(), 0);
  for (std::size_t s = supernodes_.size(); s-- > 0;) {
    const Supernode& node = supernodes_[s];
    if (node.rows == node.columns) {
      root[s] = s;
      tree_of_root[s] = trees_.size();
      trees_.push_back({});
    } else {
      root[s] = root[owner[node.offset + static_cast<std::size_t>(node.row_indices[node.columns])]];
    }
  }
  for (std::size_t s = 0; s < supernodes_.size(); ++s) {
    Tree& tree = trees_[tree_of_root[root[s]]];
    tree.supernodes.push_back(s);
    tree.entries += supernodes_[s].entries();
    const auto below = static_cast<std::size_t>(supernodes_[s].rows - supernodes_[s].columns);
    tree.largest_below = std::max(tree.largest_below, below);
  }
  // The largest first, so that the workers, taking trees in order, end at about the same time.
  std::stable_sort(trees_.begin(), trees_.end(), [](const Tree& a, const Tree& b) { return a.entries > b.entries; });
}

SupernodalSolve::Panel SupernodalSolve::panel_of(Supernode s) const {
  return {s.rows - s.columns, s.values, s.values + s.columns, s.row_indices + s.columns};
}

void SupernodalSolve::gather(const Panel& panel, const double* y, double* e, PartRange columns) const {
  // Column by column: the rows under a block are ascending, so each column is read forwards.
  const auto below = static_cast<std::size_t>(panel.below);
  for (std::size_t j = columns.begin; j < columns.end; ++j) {
    const double* column = y + j * n_;
    double* out = e + j * below;
    for (std::size_t ii = 0; ii < below; ++ii) out[ii] = column[panel.rows_below[ii]];
  }
}

// L1·x1 = x1, then E = (x's rows under the block) − L2·x1 written back: CHOLMOD's forward step.
void SupernodalSolve::forward(Supernode s, double* y, int width, double* e, std::size_t parts,
                              ClusterWorkers& workers) {
  const int n = static_cast<int>(n_);
  y += s.offset;  // the rows of the supernode's factor
  const Panel panel = panel_of(s);
  const int below = panel.below;
  double* x1 = y + s.first_column;
  const std::size_t blocks = column_blocks(width, parts);
  workers.run(blocks, [&](std::size_t block) {
    const PartRange c = column_block(width, blocks, block);
    gather(panel, y, e, c);
    const int cols = static_cast<int>(c.end - c.begin);
    dtrsm_("L", "L", "N", "N", &s.columns, &cols, &kOne, panel.l1, &s.rows, x1 + c.begin * n_, &n, 1, 1, 1, 1);
  });
  if (below == 0) return;
  workers.run(parts, [&](std::size_t part) {
    const PartRange r = stepped_range(static_cast<std::size_t>(below), parts, part, kRowStep);
    if (r.begin == r.end) return;
    const int m = static_cast<int>(r.end - r.begin);
    dgemm_("N", "N", &m, &width, &s.columns, &kMinusOne, panel.l2 + r.begin, &s.rows, x1, &n, &kOne, e + r.begin,
           &below, 1, 1);
    for (std::size_t j = 0; j < static_cast<std::size_t>(width); ++j) {
      double* column = y + j * n_;
      const double* in = e + j * static_cast<std::size_t>(below);
      for (std::size_t ii = r.begin; ii < r.end; ++ii) column[panel.rows_below[ii]] = in[ii];
    }
  });
}

// x1 = x1 − L2ᵀ·(x's rows under the block), then L1ᵀ·x1 = x1: CHOLMOD's backward step.
void SupernodalSolve::backward(Supernode s, double* y, int width, double* e, std::size_t parts,
                               ClusterWorkers& workers) {
  const int n = static_cast<int>(n_);
  y += s.offset;  // the rows of the supernode's factor
  const Panel panel = panel_of(s);
  const int below = panel.below;
  double* x1 = y + s.first_column;
  const std::size_t blocks = column_blocks(width, parts);
  if (below > 0) {
    workers.run(blocks, [&](std::size_t block) { gather(panel, y, e, column_block(width, blocks, block)); });
    workers.run(parts, [&](std::size_t part) {
      const PartRange r = stepped_range(static_cast<std::size_t>(s.columns), parts, part, kRowStep);
      if (r.begin == r.end) return;
      const int m = static_cast<int>(r.end - r.begin);
      dgemm_("C", "N", &m, &width, &below, &kMinusOne, panel.l2 + r.begin * static_cast<std::size_t>(s.rows), &s.rows,
             e, &below, &kOne, x1 + r.begin, &n, 1, 1);
    });
  }
  workers.run(blocks, [&](std::size_t block) {
    const PartRange c = column_block(width, blocks, block);
    const int cols = static_cast<int>(c.end - c.begin);
    dtrsm_("L", "L", "C", "N", &s.columns, &cols, &kOne, panel.l1, &s.rows, x1 + c.begin * n_, &n, 1, 1, 1, 1);
  });
}

void SupernodalSolve::gather_rows(const double* src, double* dst, const std::vector<int>& from, std::size_t columns,
                                  ClusterWorkers& workers) const {
  const auto copy = [&](std::size_t j) {
    const double* in = src + j * n_;
    double* out = dst + j * n_;
    for (std::size_t k = 0; k < n_; ++k) out[k] = in[from[k]];
  };
  workers.run_spread_if(n_ * columns >= kSplitCopyEntries || workers.split_small_work(), columns, copy);
}

void SupernodalSolve::solve(const Eigen::MatrixXd& b, Eigen::MatrixXd& x, ClusterWorkers& workers) {
  const auto n = static_cast<Eigen::Index>(n_);
  const auto width = static_cast<int>(b.cols());
  y_.resize(n, b.cols());
  gather_rows(b.data(), y_.data(), order_, static_cast<std::size_t>(width), workers);
  const auto solve_tree = [&](const Tree& tree, double* y, int columns, double* e, bool split) {
    for (std::size_t s : tree.supernodes)
      forward(supernodes_[s], y, columns, e, split ? parts_for(supernodes_[s], workers) : 1, workers);
    for (auto s = tree.supernodes.rbegin(); s != tree.supernodes.rend(); ++s)
      backward(supernodes_[*s], y, columns, e, split ? parts_for(supernodes_[*s], workers) : 1, workers);
  };
  // The trees of a forest (one per connected part of the graph) touch disjoint rows, and every
  // column of the block is solved apart from the others: with two or more trees holding much of
  // the work, each part solves one tree for an even block of columns, without waiting for any
  // other part. Otherwise the large supernodes' calls are split.
  const bool by_tree =
      concurrent_ && workers.threads() > 1 && trees_.size() > 1 && trees_[0].entries <= entries_ / 4 * 3;
  if (by_tree) {
    const std::size_t blocks = column_blocks(width, workers.threads() / std::min(trees_.size(), workers.threads()));
    workers.run(trees_.size() * blocks, [&](std::size_t part) {
      const Tree& tree = trees_[part / blocks];
      const PartRange c = column_block(width, blocks, part % blocks);
      const auto columns = static_cast<int>(c.end - c.begin);
      std::vector<double> e(tree.largest_below * static_cast<std::size_t>(columns));
      solve_tree(tree, y_.data() + c.begin * n_, columns, e.data(), false);
    });
  } else {
    std::size_t largest_below = 0;
    for (const Tree& tree : trees_) largest_below = std::max(largest_below, tree.largest_below);
    gathered_.resize(largest_below * static_cast<std::size_t>(width));
    for (const Tree& tree : trees_) solve_tree(tree, y_.data(), width, gathered_.data(), true);
  }
  x.resize(n, b.cols());
  gather_rows(y_.data(), x.data(), place_, static_cast<std::size_t>(width), workers);
}

}  // namespace brevo::transcribe
