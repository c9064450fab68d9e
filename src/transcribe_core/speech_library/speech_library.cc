/*
 * Runs speech recognition through a library loaded at run time, keeping each loaded model with its
 * session in a map under a number. The first load starts the back ends once, after a child process
 * has probed them; a failed probe makes that start fall back to the CPU. Loads, runs and releases
 * take turns on registry_mutex_. The record of the last loaded model has its own state_mutex_, so
 * runtime_state need not wait for a run. Shutdown raises abort_flag_, which both the methods and
 * the library's abort callback read, and then clears the map.
 */
#include "transcribe_core/speech_library/speech_library.h"

#include <future>
#include <thread>

#include "base/core/app_paths.h"
#include "base/core/process_values.h"
#include "base/log/log.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kArchitecture = "qwen3_asr";

std::uint64_t ms_since(Clock::time_point t) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The library calls this with the pointer given to set_abort_callback; a null pointer means no
// abort.
bool abort_requested(void* data) { return data != nullptr && static_cast<std::atomic<bool>*>(data)->load(); }

void library_log(std::int32_t level, const char* text, void*) {
  if (text == nullptr) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto lvl = level >= 4 ? log::Level::Error : level == 3 ? log::Level::Warn : log::Level::Info;
  log::write(lvl, logs::kTranscribeCppLibrary, line);
}

}  // namespace

// No value means no fixed language: run_segment then hands the library a null language pointer.
std::optional<std::string> transcribe_language_code(std::string_view language) {
  if (language.empty() || language == "auto") return std::nullopt;
  return std::string(language);
}

// The session was made from the model, so it is freed first. Either may be null when a load
// stopped half-way.
SpeechLibrary::LoadedModel::~LoadedModel() {
  if (session != nullptr) api->session_free(session);
  if (model != nullptr) api->model_free(model);
}

SpeechLibrary::SpeechLibrary(Settings settings) : settings_(std::move(settings)) {}

std::shared_ptr<SpeechLibrary> SpeechLibrary::create(Settings settings) {
  // shutdown calls shared_from_this, so an instance must be owned by a shared_ptr.
  return std::shared_ptr<SpeechLibrary>(new SpeechLibrary(std::move(settings)));
}

const std::shared_ptr<SpeechLibrary>& SpeechLibrary::process() {
  static const std::shared_ptr<SpeechLibrary> library = [] {
    Settings settings;
    if (auto exe = executable_path()) {
      settings.library_dir = exe->parent_path();
      settings.probe_executable = *exe;
    }
    auto created = create(std::move(settings));
    // The application's notifier (installed during set-up) is told once per process.
    created->install_gpu_fallback_notifier([] { notify_gpu_fallback_once(); });
    return created;
  }();
  return library;
}

void SpeechLibrary::initialize_backends() {
  auto api = load_transcribe_library(settings_.library_dir);
  // Set before the back ends start, so that what the library reports while starting reaches the
  // log.
  if (api) (*api)->log_set(&library_log, nullptr);

  GpuProbeOutcome probe;
  if (settings_.probe_executable.empty()) {
    probe.reason = "current_exe:the running executable cannot be found";
  } else {
    // The probe must come before init_backends_ex below, as its result decides the option passed
    // there. It runs even if the library failed to load above; that failure is reported
    // afterwards.
    probe = run_gpu_probe(settings_.probe_executable, settings_.probe_limits);
  }
  int option = -1;
  if (probe.passed) {
    log::info(logs::kGpuProbe, "[transcribe][core] gpu_probe_passed duration_ms={}", probe.duration_ms);
  } else {
    log::warn(logs::kGpuProbe, "[transcribe][core] gpu_probe_failed reason={} duration_ms={} fallback=cpu",
              probe.reason, probe.duration_ms);
    // Remembered for load_model_locked, which tells the user at the first load that asked for the
    // GPU.
    gpu_fallback_.store(true);
    option = 1;
  }
  if (!api) {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] backend_init_failed detail={}", api.error());
    init_state_ = std::unexpected(SpeechError::general("语音识别后端初始化失败"));
    return;
  }
  transcribe_backend_init_params params{};
  (*api)->backend_init_params_init(&params);
  params.reserved = nullptr;
  params.backend_option = option;
  const int status = (*api)->init_backends_ex(&params);
  if (status != 0) {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] backend_init_failed detail={}",
              (*api)->describe("transcribe_init_backends_ex", status));
    init_state_ = std::unexpected(SpeechError::general("语音识别后端初始化失败"));
    return;
  }
  // Set only after a successful start, so a non-empty api_ means the back ends are ready.
  api_ = std::move(*api);
  init_state_ = option;
}

std::expected<int, SpeechError> SpeechLibrary::ensure_backends_initialized() {
  // A failure is kept too: later calls get the same error without another attempt. init_done_ is
  // set last, so whoever reads it as true may read init_state_ and api_ without going through
  // call_once.
  std::call_once(init_once_, [this] {
    initialize_backends();
    init_done_.store(true);
  });
  return init_state_;
}

std::optional<TranscribeDevice> SpeechLibrary::select_gpu_device() {
  // Does not start the back ends itself; before the first load there is no answer.
  if (!init_done_.load() || !api_) return std::nullopt;
  return transcribe::select_gpu_device(*api_);
}

std::optional<std::string> SpeechLibrary::device_name(const TranscribeApi& api, transcribe_device* device) {
  if (device == nullptr) return std::nullopt;
  transcribe_device_info info{};
  api.device_info_init(&info);
  if (api.device_get_info(device, &info) != 0 || info.name == nullptr) return std::nullopt;
  return std::string(info.name);
}

// The caller must hold registry_mutex_. Every early return destroys `loaded`, whose destructor
// frees what had been created by then. `limit` is written only once the session's limits have been
// read.
std::expected<std::unique_ptr<SpeechLibrary::LoadedModel>, SpeechError> SpeechLibrary::load_model_locked(
    const std::filesystem::path& path, bool cpu_only, std::uint64_t model_id, std::optional<std::size_t>& limit) {
  if (auto init = ensure_backends_initialized(); !init) return std::unexpected(init.error());
  const TranscribeApi& api = *api_;
  const auto device = cpu_only ? std::nullopt : transcribe::select_gpu_device(api);
  const auto started = Clock::now();

  auto loaded = std::make_unique<LoadedModel>();
  loaded->api = api_;
  transcribe_model_load_params params{};
  api.model_load_params_init(&params);
  params.placement = cpu_only ? 1 : 0;
  params.device = device ? device->handle : nullptr;
  params.flag = false;
  const std::string utf8 = path.string();
  // c_str() would end at an embedded NUL and name another file, so such a path fails without
  // calling the library.
  int status = utf8.find('\0') != std::string::npos ? -1 : api.model_load_file(utf8.c_str(), &params, &loaded->model);
  if (status != 0 || loaded->model == nullptr) {
    // Keeps the destructor from passing a handle from a failed load to model_free.
    loaded->model = nullptr;
    log::warn(logs::kTranscribeCpp, "[transcribe][core] model_load_failed detail={}",
              api.describe("transcribe_model_load_file", status));
    return std::unexpected(SpeechError::general("语音识别模型加载失败"));
  }
  const char* arch = api.model_arch_string(loaded->model);
  if (arch == nullptr || std::string_view(arch) != kArchitecture)
    return std::unexpected(SpeechError::general("语音识别模型格式不匹配"));

  transcribe_session_params session_params{};
  api.session_params_init(&session_params);
  status = api.session_init(loaded->model, &session_params, &loaded->session);
  if (status != 0 || loaded->session == nullptr) {
    loaded->session = nullptr;
    log::warn(logs::kTranscribeCpp, "[transcribe][core] session_create_failed detail={}",
              api.describe("transcribe_session_init", status));
    return std::unexpected(SpeechError::general("语音识别模型加载失败"));
  }
  // The callback gets a bare pointer to the flag, so the flag must outlive the session.
  api.set_abort_callback(loaded->session, &abort_requested, abort_flag_.get());
  transcribe_session_limits limits{};
  api.session_limits_init(&limits);
  status = api.session_get_limits(loaded->session, &limits);
  if (status != 0) {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] session_limits_failed detail={}",
              api.describe("transcribe_session_get_limits", status));
    return std::unexpected(SpeechError::general("语音识别模型加载失败"));
  }
  // Milliseconds become samples at 16 kHz: 1500 ms gives 1500 * 16000 / 1000 = 24000. Zero or less
  // means no limit is reported.
  limit = limits.max_audio_ms > 0
              ? std::optional<std::size_t>(static_cast<std::size_t>(limits.max_audio_ms * 16000 / 1000))
              : std::nullopt;
  const char* backend_text = api.model_backend(loaded->model);
  const std::string backend = backend_text ? backend_text : "";
  const auto device_text = device_name(api, api.model_device(loaded->model));
  log::info(logs::kTranscribeCpp, "[transcribe][core] model_loaded backend={} device={} max_audio_ms={} duration_ms={}",
            backend, device_text.value_or(""), limits.max_audio_ms, ms_since(started));

  // The exchange stands last so that a CPU-only load does not use up the single notice; a later
  // GPU load still gives it.
  if (!cpu_only && gpu_fallback_.load() && !fallback_notified_.exchange(true)) {
    std::function<void()> notifier;
    {
      std::lock_guard lock(notifier_mutex_);
      // Copied so that the notifier runs without notifier_mutex_. load_model still holds
      // registry_mutex_ then, so the notifier must not call methods that take it.
      notifier = notifier_;
    }
    if (notifier) notifier();
  }
  std::lock_guard state(state_mutex_);
  loaded_ = LoadedModelRecord{backend, model_id, device_text};
  return loaded;
}

std::expected<LoadedTranscribeModelInfo, SpeechError> SpeechLibrary::load_model(const std::filesystem::path& path,
                                                                                bool cpu_only) {
  // Taken before the load, so a failed load uses up its number and no later model gets it.
  const std::uint64_t model_id = next_model_id_.fetch_add(1);
  std::lock_guard lock(registry_mutex_);
  if (abort_flag_->load()) return std::unexpected(SpeechError::general("语音识别引擎已关闭"));
  std::optional<std::size_t> limit;
  auto loaded = load_model_locked(path, cpu_only, model_id, limit);
  if (!loaded) return std::unexpected(loaded.error());
  // Catches a shutdown that began during the load, before the model enters the map.
  if (abort_flag_->load()) return std::unexpected(SpeechError::general("语音识别引擎已关闭"));  // frees the new model
  models_.emplace(model_id, std::move(*loaded));
  return LoadedTranscribeModelInfo{model_id, limit};
}

std::expected<std::string, SpeechError> SpeechLibrary::run_segment(std::uint64_t model_id, std::vector<float> samples,
                                                                   std::string_view language) {
  // Held for the whole run: segments go one at a time, and release cannot free the session while
  // it is in use.
  std::lock_guard lock(registry_mutex_);
  if (abort_flag_->load()) return std::unexpected(SpeechError::general("语音识别引擎已关闭"));
  auto it = models_.find(model_id);
  if (it == models_.end()) return std::unexpected(SpeechError::general("语音识别模型未加载"));
  const LoadedModel& loaded = *it->second;
  const TranscribeApi& api = *loaded.api;

  // params.language points into this string, so it must live until the run has returned.
  const auto code = transcribe_language_code(language);
  const char* const* no_texts = nullptr;
  transcribe_run_params params{};
  api.run_params_init(&params);
  params.texts = no_texts;
  params.n_texts = 0;
  params.language = code ? code->c_str() : nullptr;
  params.option_text_1 = nullptr;
  params.option_text_2 = nullptr;
  params.option_text_3 = nullptr;
  params.option_setting = nullptr;
  params.int_setting = -1;
  for (int i = 0; i < 5; ++i) params.flags[i] = 0;
  params.flags[5] = 1;

  const int status = api.run(loaded.session, samples.data(), static_cast<std::int32_t>(samples.size()), &params);
  std::expected<std::string, SpeechError> result;
  if (status == 0) {
    const char* text = api.full_text(loaded.session);
    result = std::string(text ? text : "");
  } else if (status == TRANSCRIBE_STATUS_REPETITION) {
    const char* text = api.full_text(loaded.session);
    std::string partial(text ? text : "");
    log::warn(logs::kTranscribeCpp, "[transcribe][core] segment_repetition_stopped text_len={}", partial.size());
    result = std::move(partial);
  } else {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] segment_failed detail={}",
              api.describe("transcribe_run", status));
    result = std::unexpected(SpeechError::general("语音片段识别失败"));
  }
  // A shutdown during the run overrides its result, even a finished text, so callers see the
  // closing and not a failed segment.
  if (abort_flag_->load()) return std::unexpected(SpeechError::general("语音识别引擎已关闭"));
  return result;
}

void SpeechLibrary::release(std::uint64_t model_id) {
  {
    // Waits for a run in progress. An unknown number erases nothing.
    std::lock_guard lock(registry_mutex_);
    models_.erase(model_id);
  }
  std::lock_guard state(state_mutex_);
  // The record describes the last model loaded: after loading 1 and then 2, releasing 1 leaves it,
  // and releasing 2 clears it.
  if (loaded_ && loaded_->model_id == model_id) loaded_.reset();
}

TranscribeRuntimeState SpeechLibrary::runtime_state() {
  TranscribeRuntimeState state;
  // init_done_ must be tested first, since init_state_ may still be being written until it is
  // true. Nothing is started here.
  if (init_done_.load() && init_state_.has_value() && api_) {
    state.initialized = true;
    for (auto& d : list_devices(*api_)) state.devices.push_back({d.name, d.description, d.backend});
  }
  std::lock_guard lock(state_mutex_);
  if (loaded_) {
    state.loaded_backend = loaded_->backend;
    state.loaded_device = loaded_->device;
  }
  return state;
}

void SpeechLibrary::close_registry() {
  {
    // Clearing the map runs each model's destructor, which frees its session and model.
    std::lock_guard lock(registry_mutex_);
    models_.clear();
  }
  std::lock_guard state(state_mutex_);
  loaded_.reset();
}

void SpeechLibrary::shutdown() {
  const auto started = Clock::now();
  log::info(logs::kTranscribeCpp, "[transcribe][core] shutdown_started");
  abort_flag_->store(true);  // a run in progress sees it through the abort callback
  // The clearing waits for a load or run to let go of the registry; the exit must not wait on a
  // library that never does, so it runs on its own thread and is abandoned after the limit.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The thread may outlast this call, so it holds its own references to the library object and the
  // promise.
  std::thread([self = shared_from_this(), done] {
    self->close_registry();
    done->set_value();
  }).detach();
  if (finished.wait_for(settings_.shutdown_notice) == std::future_status::timeout) {
    log::warn(logs::kTranscribeCpp, "[transcribe][core] shutdown_waiting elapsed_ms={} action=continue_waiting",
              settings_.shutdown_notice.count());
    // The limit counts from the start and includes the notice time: a notice at 2 s and a limit of
    // 5 s leave 3 s here.
    const auto rest = settings_.shutdown_limit - settings_.shutdown_notice;
    if (finished.wait_for(rest) == std::future_status::timeout) {
      log::warn(logs::kTranscribeCpp, "[transcribe][core] shutdown_abandoned elapsed_ms={} action=exit",
                ms_since(started));
      return;
    }
  }
  log::info(logs::kTranscribeCpp, "[transcribe][core] shutdown_completed duration_ms={}", ms_since(started));
}

void SpeechLibrary::install_gpu_fallback_notifier(std::function<void()> notifier) {
  std::lock_guard lock(notifier_mutex_);
  // The first notifier stays. For the shared instance that is the one process() installs, so later
  // ones are ignored.
  if (!notifier_) notifier_ = std::move(notifier);
}

std::size_t SpeechLibrary::loaded_model_count() {
  // Waits for a load or run in progress, unlike runtime_state.
  std::lock_guard lock(registry_mutex_);
  return models_.size();
}

}  // namespace brevo::transcribe
