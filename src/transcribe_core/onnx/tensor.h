#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brevo::onnx {

// A tensor owned on our side: inputs are copied into the runtime for a run and outputs are
// copied back out, so no runtime memory outlives a call.
struct Tensor {
  std::vector<std::int64_t> shape;
  std::variant<std::vector<float>, std::vector<std::int32_t>, std::vector<std::int64_t>> data;

  static Tensor f32(std::vector<std::int64_t> shape, std::vector<float> values) {
    return {std::move(shape), std::move(values)};
  }
  static Tensor i32(std::vector<std::int64_t> shape, std::vector<std::int32_t> values) {
    return {std::move(shape), std::move(values)};
  }
  static Tensor i64(std::vector<std::int64_t> shape, std::vector<std::int64_t> values) {
    return {std::move(shape), std::move(values)};
  }

  const std::vector<float>* as_f32() const { return std::get_if<std::vector<float>>(&data); }
  const std::vector<std::int32_t>* as_i32() const { return std::get_if<std::vector<std::int32_t>>(&data); }
  const std::vector<std::int64_t>* as_i64() const { return std::get_if<std::vector<std::int64_t>>(&data); }
  std::vector<float>* as_f32() { return std::get_if<std::vector<float>>(&data); }
};

struct NamedTensor {
  std::string name;
  Tensor tensor;
};

// "[1, 20, 248]"
std::string shape_debug(const std::vector<std::int64_t>& shape);

}  // namespace brevo::onnx
