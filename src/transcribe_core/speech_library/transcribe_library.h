#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "transcribe_core/speech_library/transcribe.h"

namespace brevo::transcribe {

// The speech library's functions, resolved from libtranscribe.so. Immutable once loaded; the
// library stays loaded as long as the table lives.
struct TranscribeApi {
  decltype(&::transcribe_log_set) log_set = nullptr;
  decltype(&::transcribe_backend_init_params_init) backend_init_params_init = nullptr;
  decltype(&::transcribe_init_backends_ex) init_backends_ex = nullptr;
  decltype(&::transcribe_init_backends_default) init_backends_default = nullptr;
  decltype(&::transcribe_device_count) device_count = nullptr;
  decltype(&::transcribe_device_get) device_get = nullptr;
  decltype(&::transcribe_device_info_init) device_info_init = nullptr;
  decltype(&::transcribe_device_get_info) device_get_info = nullptr;
  decltype(&::transcribe_model_load_params_init) model_load_params_init = nullptr;
  decltype(&::transcribe_model_load_file) model_load_file = nullptr;
  decltype(&::transcribe_model_arch_string) model_arch_string = nullptr;
  decltype(&::transcribe_model_backend) model_backend = nullptr;
  decltype(&::transcribe_model_device) model_device = nullptr;
  decltype(&::transcribe_model_free) model_free = nullptr;
  decltype(&::transcribe_session_params_init) session_params_init = nullptr;
  decltype(&::transcribe_session_init) session_init = nullptr;
  decltype(&::transcribe_set_abort_callback) set_abort_callback = nullptr;
  decltype(&::transcribe_session_limits_init) session_limits_init = nullptr;
  decltype(&::transcribe_session_get_limits) session_get_limits = nullptr;
  decltype(&::transcribe_session_free) session_free = nullptr;
  decltype(&::transcribe_run_params_init) run_params_init = nullptr;
  decltype(&::transcribe_run) run = nullptr;
  decltype(&::transcribe_full_text) full_text = nullptr;
  decltype(&::transcribe_status_string) status_string = nullptr;

  // "<operation> failed: <status text> (status <n>)", the detail of log lines.
  std::string describe(std::string_view operation, int status) const;

  std::shared_ptr<void> handle;  // the dlopen handle, closed with the last copy
};

// The library file's name in the application folder.
inline constexpr const char* kTranscribeLibrary = "libtranscribe.so";

// Loads <dir>/libtranscribe.so and resolves every function. Errors: "缺少语音识别运行库: <path>"
// when the file is missing, "语音识别运行库无法加载: <loader text>" otherwise.
std::expected<std::shared_ptr<const TranscribeApi>, std::string> load_transcribe_library(
    const std::filesystem::path& dir);

}  // namespace brevo::transcribe
