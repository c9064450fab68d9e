#include "transcribe_core/speaker_diarization/average_linkage.h"
#include "transcribe_core/speaker_diarization/avx2_clones.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

namespace brevo::transcribe {

namespace {

constexpr float kFar = std::numeric_limits<float>::infinity();

using ScanLanes = float __attribute__((vector_size(32)));

class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(2 * n - 1), next_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::uint64_t find(std::uint64_t x) {
    std::uint64_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) x = std::exchange(parent_[x], root);
    return root;
  }
  std::uint64_t merge(std::uint64_t a, std::uint64_t b) {
    parent_[a] = next_;
    parent_[b] = next_;
    return next_++;
  }

 private:
  std::vector<std::uint64_t> parent_;
  std::uint64_t next_;
};

struct Nearest {
  float distance = kFar;
  std::size_t index = 0;
};

// The smallest of row[0 … count) and the first position holding it (distance ∞ when empty).
BREVO_AVX2_CLONES Nearest row_minimum(const float* row, std::size_t count) {
  constexpr std::size_t kWidth = sizeof(ScanLanes) / sizeof(float);
  std::size_t t = 0;
  float least = kFar;
  if (count >= 2 * kWidth) {
    ScanLanes a;
    ScanLanes b;
    __builtin_memcpy(&a, row, sizeof a);
    __builtin_memcpy(&b, row + kWidth, sizeof b);
    for (t = 2 * kWidth; t + 2 * kWidth <= count; t += 2 * kWidth) {
      ScanLanes u;
      ScanLanes v;
      __builtin_memcpy(&u, row + t, sizeof u);
      __builtin_memcpy(&v, row + t + kWidth, sizeof v);
      a = u < a ? u : a;
      b = v < b ? v : b;
    }
    a = b < a ? b : a;
    for (std::size_t l = 0; l < kWidth; ++l) least = std::min(least, a[l]);
  }
  for (; t < count; ++t) least = std::min(least, row[t]);
  Nearest out;
  if (!(least < kFar)) return out;
  out.distance = least;
  out.index = static_cast<std::size_t>(std::find(row, row + count, least) - row);
  return out;
}

// target[t] = ((nx·from[t] + ny·target[t]) ÷ (nx + ny)), in double precision, narrowed.
BREVO_AVX2_CLONES void blend_rows(float* target, const float* from, std::size_t count, double nx, double ny) {
  const double total = nx + ny;
  for (std::size_t t = 0; t < count; ++t) {
    target[t] = static_cast<float>((nx * static_cast<double>(from[t]) + ny * static_cast<double>(target[t])) / total);
  }
}

// The condensed matrix of the clusters still alive, in slots 0 … m−1 (ascending original slot),
// with entries of absorbed clusters held at +∞ where a row scan reads them.
class Condensed {
 public:
  Condensed(std::vector<float> d, std::size_t n) : d_(std::move(d)), m_(n), origin_(n), size_(n, 1) {
    std::iota(origin_.begin(), origin_.end(), std::size_t{0});
  }
  std::size_t slots() const { return m_; }
  std::uint64_t size(std::size_t s) const { return size_[s]; }
  std::size_t origin(std::size_t s) const { return origin_[s]; }
  // Start of row i (entries (i, i+1) … (i, m−1)).
  std::size_t row_start(std::size_t i) const { return m_ * i - (i * (i + 1)) / 2; }
  float& at(std::size_t i, std::size_t j) {  // i < j
    return d_[row_start(i) + (j - i - 1)];
  }

  // The nearest living cluster to x: smallest distance, the lowest slot on ties.
  Nearest nearest(std::size_t x) {
    Nearest best;
    // Column part (i < x): a stride that shrinks by one per row.
    std::size_t at_ix = x - 1;  // position of (0, x)
    for (std::size_t i = 0; i < x; ++i) {
      if (size_[i] != 0) {
        const float v = d_[at_ix];
        if (v < best.distance) best = {v, i};
      }
      at_ix += m_ - i - 2;
    }
    if (x + 1 < m_) {
      const Nearest row = row_minimum(d_.data() + row_start(x), m_ - x - 1);
      if (row.distance < best.distance) best = {row.distance, x + 1 + row.index};
    }
    return best;
  }

  // Joins x < y into slot y with the size-weighted average of their distances.
  void merge(std::size_t x, std::size_t y) {
    const auto nx = static_cast<double>(size_[x]);
    const auto ny = static_cast<double>(size_[y]);
    const double total = nx + ny;
    const auto blend = [&](float dx, float dy) { return static_cast<float>((nx * dx + ny * dy) / total); };
    std::size_t at_ix = x - 1;
    std::size_t at_iy = y - 1;
    for (std::size_t i = 0; i < x; ++i) {
      if (size_[i] != 0) d_[at_iy] = blend(d_[at_ix], d_[at_iy]);
      d_[at_ix] = kFar;  // x is absorbed: row scans of earlier clusters must not see it
      at_ix += m_ - i - 2;
      at_iy += m_ - i - 2;
    }
    const std::size_t row_x = row_start(x);
    // x < i < y: (x, i) from x's row, (i, y) down y's column.
    std::size_t at_y = row_start(x + 1) + (y - x - 2);  // position of (x+1, y)
    for (std::size_t i = x + 1; i < y; ++i) {
      if (size_[i] != 0) d_[at_y] = blend(d_[row_x + (i - x - 1)], d_[at_y]);
      at_y += m_ - i - 2;
    }
    // i > y: both rows; absorbed clusters there are +∞ on both sides and stay so.
    if (y + 1 < m_) blend_rows(d_.data() + row_start(y), d_.data() + row_x + (y - x), m_ - y - 1, nx, ny);
    size_[y] += size_[x];
    size_[x] = 0;
  }

  // Drops the absorbed slots once they are half of all, so that later scans stride less. Slots
  // keep their order; `chain` is renumbered.
  void compact(std::vector<std::size_t>& chain) {
    std::vector<std::size_t> alive;
    for (std::size_t s = 0; s < m_; ++s) {
      if (size_[s] != 0) alive.push_back(s);
    }
    const std::size_t m = alive.size();
    // Every entry moves to a position no later than its own, so a forward copy is safe.
    std::size_t out = 0;
    for (std::size_t a = 0; a < m; ++a) {
      const std::size_t base = row_start(alive[a]) - alive[a] - 1;
      for (std::size_t b = a + 1; b < m; ++b) d_[out++] = d_[base + alive[b]];
    }
    std::vector<std::size_t> renumber(m_, 0);
    for (std::size_t a = 0; a < m; ++a) {
      renumber[alive[a]] = a;
      origin_[a] = origin_[alive[a]];
      size_[a] = size_[alive[a]];
    }
    for (auto& c : chain) c = renumber[c];
    m_ = m;
    origin_.resize(m);
    size_.resize(m);
  }

 private:
  std::vector<float> d_;
  std::size_t m_;
  std::vector<std::size_t> origin_;
  std::vector<std::uint64_t> size_;
};

}  // namespace

void reserve_condensed(std::vector<float>& condensed, std::size_t n) {
  const std::size_t count = n < 2 ? 0 : n * (n - 1) / 2;
  condensed.reserve(count);
  // The chain's column scans jump a row apart: large pages keep those jumps out of the TLB.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (count * sizeof(float) < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(condensed.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(condensed.data() + count)) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::vector<LinkageStep> average_linkage(std::vector<float> d, std::size_t n) {
  std::vector<LinkageStep> steps;
  if (n < 2) return steps;
  steps.reserve(n - 1);
  Condensed matrix(std::move(d), n);
  std::vector<std::size_t> chain;
  chain.reserve(n);
  std::size_t alive = n;

  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (chain.empty()) {
      for (std::size_t i = 0; i < matrix.slots(); ++i) {
        if (matrix.size(i) > 0) {
          chain.push_back(i);
          break;
        }
      }
    }
    std::size_t x = 0;
    std::size_t y = 0;
    float current = kFar;
    for (;;) {
      x = chain.back();
      if (chain.size() > 1) {
        y = chain[chain.size() - 2];
        current = x < y ? matrix.at(x, y) : matrix.at(y, x);
      } else {
        current = kFar;
      }
      // Scanning every living cluster in slot order and keeping the first strictly smaller
      // distance picks the previous chain element unless another is strictly nearer.
      const Nearest nearest = matrix.nearest(x);
      if (nearest.distance < current) {
        current = nearest.distance;
        y = nearest.index;
      }
      if (chain.size() > 1 && y == chain[chain.size() - 2]) break;
      chain.push_back(y);
    }
    chain.pop_back();
    chain.pop_back();
    if (x > y) std::swap(x, y);
    const std::uint64_t nx = matrix.size(x);
    const std::uint64_t ny = matrix.size(y);
    steps.push_back({matrix.origin(x), matrix.origin(y), current, nx + ny});
    matrix.merge(x, y);
    --alive;
    if (alive >= 256 && 2 * alive <= matrix.slots()) matrix.compact(chain);
  }

  std::stable_sort(steps.begin(), steps.end(),
                   [](const LinkageStep& a, const LinkageStep& b) { return a.distance < b.distance; });
  UnionFind uf(n);
  for (auto& step : steps) {
    const std::uint64_t a = uf.find(step.first);
    const std::uint64_t b = uf.find(step.second);
    step.first = std::min(a, b);
    step.second = std::max(a, b);
    uf.merge(a, b);
  }
  return steps;
}

}  // namespace brevo::transcribe
