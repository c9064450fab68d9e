#pragma once

#include <onnxruntime_cxx_api.h>

namespace brevo::onnx {

// The process's environment, or null before init_onnx_runtime succeeded. Internal to the layer.
Ort::Env* ort_environment();

}  // namespace brevo::onnx
