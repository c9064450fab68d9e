#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace brevo::transcribe {

// A row-major two-dimensional array of floats: one row per frame.
struct FeatureMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;  // rows × cols

  FeatureMatrix() = default;
  FeatureMatrix(std::size_t r, std::size_t c) : rows(r), cols(c), values(r * c, 0.0f) {}

  std::span<float> row(std::size_t r) { return {values.data() + r * cols, cols}; }
  std::span<const float> row(std::size_t r) const { return {values.data() + r * cols, cols}; }
  float at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

// A read-only view of consecutive rows of a FeatureMatrix (or any row-major block).
struct FeatureRowsView {
  const float* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;

  FeatureRowsView() = default;
  FeatureRowsView(const float* d, std::size_t r, std::size_t c) : data(d), rows(r), cols(c) {}
  explicit FeatureRowsView(const FeatureMatrix& m) : data(m.values.data()), rows(m.rows), cols(m.cols) {}
  std::span<const float> row(std::size_t r) const { return {data + r * cols, cols}; }
};

}  // namespace brevo::transcribe
