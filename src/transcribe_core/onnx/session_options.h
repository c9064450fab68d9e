#pragma once

#include <expected>
#include <optional>
#include <string>

namespace brevo::onnx {

// How one model session is set up. Engines state the thread count they want; leaving it empty
// keeps the runtime's own default (no intra-operation setting at all).
struct SessionOptions {
  std::optional<int> intra_op_threads;

  // A negative thread count is refused; 0 lets the runtime choose, as the runtime itself does.
  std::expected<void, std::string> validate() const;
  // "SessionOptions(intra_op_threads=2)"; "default" when unset.
  std::string to_string() const;
};

}  // namespace brevo::onnx
