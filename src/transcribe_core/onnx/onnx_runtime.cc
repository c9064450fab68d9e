/*
 * Loads the ONNX Runtime shared library by hand, checks that it is new enough, connects the C++
 * wrappers to it and creates the one environment that sessions are built on. The handle, version
 * and environment sit in one shared state behind a mutex, which set-up fills and the small
 * accessors read. Set-up has to succeed first: until then the environment accessor yields null and
 * the version is empty. A second set-up after a success is refused rather than repeated.
 */
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/log_channels.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "base/log/log.h"
#include "transcribe_core/onnx/ort_environment.h"

namespace brevo::onnx {

namespace {

// Process-wide: the library handle stays loaded for the life of the process.
struct RuntimeState {
  std::mutex mutex;
  void* library = nullptr;
  std::string version;
  std::unique_ptr<Ort::Env> env;
};

// Never destroyed: the environment must outlive every session, and tearing it down during exit
// would race the runtime library's own teardown.
RuntimeState& state() {
  static RuntimeState* s = new RuntimeState();
  return *s;
}

// Splits on dots and reads the leading digits of each piece, so "1.22.0" gives {1, 22, 0} and
// "22-dev" counts as 22. A piece that is no number, or too large for a long, counts as 0 instead
// of failing.
std::vector<long> version_parts(const std::string& text) {
  std::vector<long> parts;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, '.')) {
    try {
      parts.push_back(std::stol(piece));
    } catch (...) {
      parts.push_back(0);
    }
  }
  return parts;
}

OnnxRuntimeError binding(std::string message) { return {OnnxRuntimeError::Kind::Binding, std::move(message)}; }

}  // namespace

// Compares the parts as numbers from the left, after padding the shorter list with zeros. Thus
// "1.9" is below "1.22", although a plain text comparison would put it above, and "1.22" equals
// "1.22.0".
bool version_at_least(const std::string& version, const std::string& minimum) {
  auto have = version_parts(version);
  auto need = version_parts(minimum);
  const std::size_t n = std::max(have.size(), need.size());
  have.resize(n, 0);
  need.resize(n, 0);
  return have >= need;
}

std::expected<void, OnnxRuntimeError> init_onnx_runtime(const std::filesystem::path& app_dir) {
  if (app_dir.empty()) return std::unexpected(OnnxRuntimeError{OnnxRuntimeError::Kind::NotFound, "无法解析应用目录"});
  const std::filesystem::path library = app_dir / kOnnxRuntimeLibrary;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(library, ec)) {
    log::error(transcribe::logs::kRuntime, "[transcribe][runtime] missing path={}", library.string());
    return std::unexpected(OnnxRuntimeError{OnnxRuntimeError::Kind::NotFound, "缺少 ONNX Runtime 运行库"});
  }

  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The lock is held from this check until the state is filled, so two concurrent callers cannot
  // both create an environment.
  if (s.env) {
    return std::unexpected(
        OnnxRuntimeError{OnnxRuntimeError::Kind::AlreadyExists, "ONNX Runtime 已在显式初始化之前被使用"});
  }
  // RTLD_NOW resolves the library's functions at load time, so an unresolved one fails here and
  // not in the middle of a model run. RTLD_LOCAL keeps its symbols out of global lookup, which is
  // why the entry point is fetched with dlsym.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return std::unexpected(binding(std::string("无法加载 ONNX Runtime: ") + (why ? why : "unknown error")));
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto get_api_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
  if (get_api_base == nullptr) {
    dlclose(handle);
    return std::unexpected(binding("ONNX Runtime 缺少 OrtGetApiBase"));
  }
  const OrtApiBase* base = get_api_base();
  const std::string version = base != nullptr ? base->GetVersionString() : "";
  if (!version_at_least(version, kMinimumVersion)) {
    dlclose(handle);
    return std::unexpected(binding("ONNX Runtime 版本过低: " + version + " (需要 >= " + kMinimumVersion + ")"));
  }
  // Returns null when the library does not offer the API version of the headers this code was
  // built with.
  const OrtApi* api = base->GetApi(ORT_API_VERSION);
  if (api == nullptr) {
    dlclose(handle);
    return std::unexpected(binding("ONNX Runtime 不支持 API 版本 " + std::to_string(ORT_API_VERSION)));
  }
  // The C++ wrappers call through this table, so it must be set before the first Ort object is
  // made. From here on they point into the library, and closing the handle would leave them
  // dangling.
  Ort::InitApi(api);
  try {
    s.env = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "default");
  } catch (const Ort::Exception& e) {
    return std::unexpected(binding(e.what()));
  }
  s.library = handle;
  s.version = version;
  log::info(transcribe::logs::kRuntime, "[transcribe][runtime] initialized provider=cpu path={}", library.string());
  return {};
}

bool onnx_runtime_ready() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.env != nullptr;
}

std::string onnx_runtime_version() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.version;
}

// The pointer stays valid after the lock is released, because the environment is set once and
// neither replaced nor destroyed.
Ort::Env* ort_environment() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.env.get();
}

}  // namespace brevo::onnx
