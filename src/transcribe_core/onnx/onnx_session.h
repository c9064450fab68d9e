#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "transcribe_core/onnx/session_options.h"
#include "transcribe_core/onnx/tensor.h"

namespace Ort {
struct Session;
}

namespace brevo::onnx {

// Where creating a session failed; each engine words the message itself.
struct SessionError {
  enum class Stage { Builder, Threads, Load };
  Stage stage;
  std::string text;  // the runtime's error text
};

// Where a run failed: building input `input_index`, or the run itself.
struct RunError {
  enum class Stage { Input, Run };
  Stage stage;
  std::size_t input_index = 0;
  std::string text;
};

// The outputs of one run, by name, copied out of the runtime.
class RunOutputs {
 public:
  explicit RunOutputs(std::vector<NamedTensor> outputs) : outputs_(std::move(outputs)) {}
  // The output, or null when the model has no output of that name.
  const Tensor* find(std::string_view name) const;
  std::vector<NamedTensor>& all() { return outputs_; }

 private:
  std::vector<NamedTensor> outputs_;
};

// One ONNX model loaded into the runtime, with its input and output names. The runtime must
// have been initialised (init_onnx_runtime) before a session is created.
class OnnxSession {
 public:
  // A session with `options` and nothing else set. Options that do not validate fail at the
  // Threads stage with the validation text.
  static std::expected<OnnxSession, SessionError> load(const std::filesystem::path& model_path,
                                                       const SessionOptions& options);
  ~OnnxSession();
  OnnxSession(OnnxSession&&) noexcept;
  OnnxSession& operator=(OnnxSession&&) noexcept;

  const std::vector<std::string>& input_names() const { return input_names_; }
  const std::vector<std::string>& output_names() const { return output_names_; }

  // Runs with the inputs given by name and returns every output of the model. Output tensors
  // of element types other than float, int32 and int64 are left out.
  std::expected<RunOutputs, RunError> run(std::span<const NamedTensor> inputs);

 private:
  OnnxSession() = default;
  std::unique_ptr<Ort::Session> session_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
};

// A session shared between callers: one run at a time, the lock taken on the blocking pool.
class SharedSession {
 public:
  explicit SharedSession(OnnxSession session) : session_(std::move(session)) {}

  template <class F>
  auto with_session(F&& f) -> decltype(f(std::declval<OnnxSession&>())) {
    std::lock_guard lock(mutex_);
    return f(session_);
  }

 private:
  std::mutex mutex_;
  OnnxSession session_;
};

}  // namespace brevo::onnx
