#include "transcribe_core/speaker_diarization/average_linkage.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace brevo::transcribe {

namespace {

std::size_t condensed_index(std::size_t n, std::size_t i, std::size_t j) {
  if (i > j) std::swap(i, j);
  return n * i - (i * (i + 1)) / 2 + (j - i - 1);
}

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

}  // namespace

std::vector<LinkageStep> average_linkage(std::vector<float> d, std::size_t n) {
  std::vector<LinkageStep> steps;
  if (n < 2) return steps;
  steps.reserve(n - 1);
  // size[i] == 0 marks a slot whose cluster was absorbed; the merged cluster lives in slot y.
  std::vector<std::uint64_t> size(n, 1);
  std::vector<std::size_t> chain;
  chain.reserve(n);
  constexpr float kInf = std::numeric_limits<float>::infinity();

  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (chain.empty()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (size[i] > 0) {
          chain.push_back(i);
          break;
        }
      }
    }
    std::size_t x = 0;
    std::size_t y = 0;
    float current = kInf;
    for (;;) {
      x = chain.back();
      if (chain.size() > 1) {
        y = chain[chain.size() - 2];
        current = d[condensed_index(n, x, y)];
      } else {
        current = kInf;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (size[i] == 0 || i == x) continue;
        const float dist = d[condensed_index(n, x, i)];
        if (dist < current) {
          current = dist;
          y = i;
        }
      }
      if (chain.size() > 1 && y == chain[chain.size() - 2]) break;
      chain.push_back(y);
    }
    chain.pop_back();
    chain.pop_back();
    if (x > y) std::swap(x, y);
    const std::uint64_t nx = size[x];
    const std::uint64_t ny = size[y];
    steps.push_back({x, y, current, nx + ny});
    size[x] = 0;
    size[y] = nx + ny;
    for (std::size_t i = 0; i < n; ++i) {
      if (size[i] == 0 || i == y) continue;
      float& target = d[condensed_index(n, i, y)];
      target = static_cast<float>(
          (static_cast<double>(nx) * d[condensed_index(n, i, x)] + static_cast<double>(ny) * target) /
          static_cast<double>(nx + ny));
    }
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
