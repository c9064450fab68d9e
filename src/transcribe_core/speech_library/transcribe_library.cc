/*
 * Opens the speech library at run time and gathers its exported C functions into one table of
 * pointers. The file is checked and opened, the handle passes to the table, and then each name is
 * looked up; one missing name fails the whole load, so a caller that receives a table can use its
 * function pointers without null checks.
 */
#include "transcribe_core/speech_library/transcribe_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace brevo::transcribe {

std::string TranscribeApi::describe(std::string_view operation, int status) const {
  // Works on a table whose pointers are still null, and when the library has no text for the
  // status.
  const char* text = status_string ? status_string(status) : nullptr;
  return fmt::format("{} failed: {} (status {})", operation, text ? text : "unknown status", status);
}

std::expected<std::shared_ptr<const TranscribeApi>, std::string> load_transcribe_library(
    const std::filesystem::path& dir) {
  const auto path = dir / kTranscribeLibrary;
  std::error_code ec;
  // With an error code the check does not throw; a folder that cannot be examined is reported as a
  // missing library.
  if (!std::filesystem::exists(path, ec)) return std::unexpected("缺少语音识别运行库: " + path.string());
  // RTLD_NOW makes unresolved function references fail here instead of in the middle of a later
  // call; RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded
  // afterwards.
  void* raw = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (raw == nullptr) {
    // Reading dlerror clears it, so the text is fetched once and kept.
    const char* why = dlerror();
    return std::unexpected(std::string("语音识别运行库无法加载: ") + (why ? why : path.string()));
  }
  auto api = std::make_shared<TranscribeApi>();
  // The table owns the handle before any lookup, so the early return below also closes the
  // library.
  api->handle = std::shared_ptr<void>(raw, [](void* h) { dlclose(h); });
  std::string missing;
  // The cast takes its type from the slot, so the compiler cannot notice a name paired with the
  // wrong slot. Only the first missing name is kept for the message.
  auto resolve = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(raw, name));
    if (slot == nullptr && missing.empty()) missing = name;
  };
  resolve(api->log_set, "transcribe_log_set");
  resolve(api->backend_init_params_init, "transcribe_backend_init_params_init");
  resolve(api->init_backends_ex, "transcribe_init_backends_ex");
  resolve(api->init_backends_default, "transcribe_init_backends_default");
  resolve(api->device_count, "transcribe_device_count");
  resolve(api->device_get, "transcribe_device_get");
  resolve(api->device_info_init, "transcribe_device_info_init");
  resolve(api->device_get_info, "transcribe_device_get_info");
  resolve(api->model_load_params_init, "transcribe_model_load_params_init");
  resolve(api->model_load_file, "transcribe_model_load_file");
  resolve(api->model_arch_string, "transcribe_model_arch_string");
  resolve(api->model_backend, "transcribe_model_backend");
  resolve(api->model_device, "transcribe_model_device");
  resolve(api->model_free, "transcribe_model_free");
  resolve(api->session_params_init, "transcribe_session_params_init");
  resolve(api->session_init, "transcribe_session_init");
  resolve(api->set_abort_callback, "transcribe_set_abort_callback");
  resolve(api->session_limits_init, "transcribe_session_limits_init");
  resolve(api->session_get_limits, "transcribe_session_get_limits");
  resolve(api->session_free, "transcribe_session_free");
  resolve(api->run_params_init, "transcribe_run_params_init");
  resolve(api->run, "transcribe_run");
  resolve(api->full_text, "transcribe_full_text");
  resolve(api->status_string, "transcribe_status_string");
  if (!missing.empty()) return std::unexpected("语音识别运行库无法加载: missing " + missing);
  return std::shared_ptr<const TranscribeApi>(std::move(api));
}

}  // namespace brevo::transcribe
