/*
 * Turns a model file into a session and runs it on named tensors. Loading takes the process
 * environment, applies the thread setting, opens the model and stores its input and output names.
 * A run wraps the caller's vectors as runtime values, asks for the stored output names and copies
 * the results into tensors of our own. Runtime exceptions from these steps become error values
 * that carry the stage of the failure. The input vectors must stay alive and unchanged until the
 * run returns.
 */
#include "transcribe_core/onnx/onnx_session.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <onnxruntime_cxx_api.h>

#include "transcribe_core/onnx/ort_environment.h"

namespace brevo::onnx {

std::string shape_debug(const std::vector<std::int64_t>& shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

// Searches in model output order and returns the first match. The pointer refers into this object,
// so it is good only while the object lives and its list is not changed through all().
const Tensor* RunOutputs::find(std::string_view name) const {
  for (const auto& o : outputs_) {
    if (o.name == name) return &o.tensor;
  }
  return nullptr;
}

// Defined here and not in the header, where Ort::Session is only declared: destroying the
// unique_ptr needs the complete type.
OnnxSession::~OnnxSession() = default;
OnnxSession::OnnxSession(OnnxSession&&) noexcept = default;
OnnxSession& OnnxSession::operator=(OnnxSession&&) noexcept = default;

std::expected<OnnxSession, SessionError> OnnxSession::load(const std::filesystem::path& model_path,
                                                           const SessionOptions& session_options) {
  Ort::Env* env = ort_environment();
  if (env == nullptr) return std::unexpected(SessionError{SessionError::Stage::Builder, "ONNX Runtime 尚未初始化"});
  std::unique_ptr<Ort::SessionOptions> options;
  try {
    options = std::make_unique<Ort::SessionOptions>();
  } catch (const Ort::Exception& e) {
    return std::unexpected(SessionError{SessionError::Stage::Builder, e.what()});
  }
  // Checked before the model is opened, so a bad thread count is reported at the Threads stage
  // even when the model file is missing too.
  if (auto valid = session_options.validate(); !valid) {
    return std::unexpected(SessionError{SessionError::Stage::Threads, valid.error()});
  }
  // An unset count makes no call at all, which leaves the runtime's default in force; 0 is passed
  // on like any other number.
  if (session_options.intra_op_threads) {
    try {
      options->SetIntraOpNumThreads(*session_options.intra_op_threads);
    } catch (const Ort::Exception& e) {
      return std::unexpected(SessionError{SessionError::Stage::Threads, e.what()});
    }
  }
  OnnxSession s;
  try {
    s.session_ = std::make_unique<Ort::Session>(*env, model_path.c_str(), *options);
    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t i = 0; i < s.session_->GetInputCount(); ++i) {
      // The allocated name is a temporary freed at the end of this statement, so its text is
      // copied into a string at once.
      s.input_names_.emplace_back(s.session_->GetInputNameAllocated(i, allocator).get());
    }
    for (std::size_t i = 0; i < s.session_->GetOutputCount(); ++i) {
      s.output_names_.emplace_back(s.session_->GetOutputNameAllocated(i, allocator).get());
    }
  } catch (const Ort::Exception& e) {
    return std::unexpected(SessionError{SessionError::Stage::Load, e.what()});
  }
  return s;
}

namespace {

// Checks that the shape's product equals the number of values, then wraps the vector without
// copying it. Shape [1, 20, 248] needs 4960 values, an empty shape needs one, and a shape with a
// zero dimension needs none. A mismatch is thrown as Ort::Exception so that run() reports it like
// the runtime's own input errors.
template <class T>
Ort::Value make_value(const Ort::MemoryInfo& memory, const std::vector<std::int64_t>& shape,
                      const std::vector<T>& values) {
  std::int64_t expected = 1;
  for (auto d : shape) expected *= d;
  if (expected < 0 || static_cast<std::size_t>(expected) != values.size()) {
    throw Ort::Exception(fmt::format("shape {} needs {} values, {} given", shape_debug(shape), expected, values.size()),
                         ORT_INVALID_ARGUMENT);
  }
  // The runtime only reads inputs; the const_cast satisfies the C API's signature.
  return Ort::Value::CreateTensor<T>(memory, const_cast<T*>(values.data()), values.size(), shape.data(), shape.size());
}

// Copies the elements out because the data pointer belongs to the runtime value and dies with it.
template <class T>
Tensor copy_out(Ort::Value& value, std::vector<std::int64_t> shape) {
  const std::size_t count = value.GetTensorTypeAndShapeInfo().GetElementCount();
  const T* data = value.GetTensorData<T>();
  return Tensor{std::move(shape), std::vector<T>(data, data + count)};
}

}  // namespace

std::expected<RunOutputs, RunError> OnnxSession::run(std::span<const NamedTensor> inputs) {
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::vector<Ort::Value> values;
  std::vector<const char*> input_names;
  values.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      const auto& t = inputs[i].tensor;
      // The visit picks make_value for the element type the variant holds, so the tensor's type
      // follows from its data.
      std::visit([&](const auto& data) { values.push_back(make_value(memory, t.shape, data)); }, t.data);
    } catch (const Ort::Exception& e) {
      return std::unexpected(RunError{RunError::Stage::Input, i, e.what()});
    }
    // Only pointers are kept, both to the names and to the data, so they depend on the caller's
    // span until Run returns.
    input_names.push_back(inputs[i].name.c_str());
  }
  std::vector<const char*> output_names;
  for (const auto& n : output_names_) output_names.push_back(n.c_str());

  std::vector<Ort::Value> results;
  try {
    results = session_->Run(Ort::RunOptions{nullptr}, input_names.data(), values.data(), values.size(),
                            output_names.data(), output_names.size());
  } catch (const Ort::Exception& e) {
    // The index 0 is a filler here; it identifies an input only at the Input stage.
    return std::unexpected(RunError{RunError::Stage::Run, 0, e.what()});
  }
  std::vector<NamedTensor> outputs;
  try {
    for (std::size_t i = 0; i < results.size(); ++i) {
      // Results come back in the order of the requested names, so position i belongs to
      // output_names_[i]. Skipped outputs leave that pairing intact because the name is looked up
      // by i and not by the count kept so far.
      auto& value = results[i];
      if (!value.IsTensor()) continue;
      auto info = value.GetTensorTypeAndShapeInfo();
      auto shape = info.GetShape();
      switch (info.GetElementType()) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
          outputs.push_back({output_names_[i], copy_out<float>(value, std::move(shape))});
          break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
          outputs.push_back({output_names_[i], copy_out<std::int32_t>(value, std::move(shape))});
          break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
          outputs.push_back({output_names_[i], copy_out<std::int64_t>(value, std::move(shape))});
          break;
        default:
          break;
      }
    }
  } catch (const Ort::Exception& e) {
    return std::unexpected(RunError{RunError::Stage::Run, 0, e.what()});
  }
  return RunOutputs(std::move(outputs));
}

}  // namespace brevo::onnx
