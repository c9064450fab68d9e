#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo::onnx {

// Why the runtime could not be set up. The message is what set-up reports.
struct OnnxRuntimeError {
  enum class Kind { NotFound, AlreadyExists, Binding };
  Kind kind = Kind::Binding;
  std::string message;
};

// The name of the runtime library in the application folder.
inline constexpr const char* kOnnxRuntimeLibrary = "libonnxruntime.so.1";
inline constexpr const char* kMinimumVersion = "1.22";

// Loads <app_dir>/libonnxruntime.so.1 (version 1.22 or newer) and creates the process-wide
// environment "default" on the CPU. Called once during set-up, before any model is loaded.
std::expected<void, OnnxRuntimeError> init_onnx_runtime(const std::filesystem::path& app_dir);

// Whether init_onnx_runtime has succeeded in this process.
bool onnx_runtime_ready();

// The version text of the loaded runtime ("" before initialisation).
std::string onnx_runtime_version();

// True when `version` ("major.minor[.patch]") is at least `minimum`.
bool version_at_least(const std::string& version, const std::string& minimum);

}  // namespace brevo::onnx
