#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transcribe_core/speech_error.h"
#include "transcribe_core/speech_library/device_choice.h"
#include "transcribe_core/speech_library/gpu_probe.h"
#include "transcribe_core/speech_library/transcribe_library.h"

namespace brevo::transcribe {

// What get_transcribe_runtime_state answers.
struct TranscribeRuntimeState {
  struct Device {
    std::string name;
    std::string description;
    std::string kind;  // the back-end name
    bool operator==(const Device&) const = default;
  };
  bool initialized = false;
  std::vector<Device> devices;
  std::optional<std::string> loaded_backend;
  std::optional<std::string> loaded_device;

  bool operator==(const TranscribeRuntimeState&) const = default;
};

// A model loaded into the registry: its number and its input limit in samples.
struct LoadedTranscribeModelInfo {
  std::uint64_t model_id = 0;
  std::optional<std::size_t> max_input_samples;
};

// The speech library of the process: its one-time back-end start-up after a GPU probe in a
// child process, and the registry of loaded models under one lock, so every load and run of the
// library is serialised and closing the application can stop a run and free every model in one
// place. One per process in the application (process()); tests make their own.
class SpeechLibrary : public std::enable_shared_from_this<SpeechLibrary> {
 public:
  struct Settings {
    std::filesystem::path library_dir;       // where libtranscribe.so is
    std::filesystem::path probe_executable;  // run with --probe-gpu-backends
    GpuProbeLimits probe_limits;
    std::chrono::milliseconds shutdown_notice{3000};
    std::chrono::milliseconds shutdown_limit{5000};  // the exit never waits longer
  };

  static std::shared_ptr<SpeechLibrary> create(Settings settings);
  // The process's library: beside the running executable, probed with the executable itself.
  static const std::shared_ptr<SpeechLibrary>& process();

  // The back-end option passed (−1 or 1), or "语音识别后端初始化失败". The first call probes and
  // initialises; concurrent first calls wait for it; later calls answer the stored result.
  std::expected<int, SpeechError> ensure_backends_initialized();
  // True when the probe failed (read after ensure_backends_initialized).
  bool gpu_fallback() const { return gpu_fallback_.load(); }

  // Loads a model file into the registry. Blocking: run it on the blocking pool.
  std::expected<LoadedTranscribeModelInfo, SpeechError> load_model(const std::filesystem::path& path, bool cpu_only);
  // Recognises one segment with a loaded model. Blocking.
  std::expected<std::string, SpeechError> run_segment(std::uint64_t model_id, std::vector<float> samples,
                                                      std::string_view language);
  // Frees the model; forgets it as the loaded one when it was.
  void release(std::uint64_t model_id);

  std::optional<TranscribeDevice> select_gpu_device();
  // Never starts the back-end initialisation.
  TranscribeRuntimeState runtime_state();
  // Stops a run in progress, frees every model and closes the registry for good. Waits at most
  // `shutdown_limit`; a library that does not let go by then is left behind.
  void shutdown();

  // Called at most once per process, on the first load after a failed probe that may use a
  // graphics device. The first installation wins.
  void install_gpu_fallback_notifier(std::function<void()> notifier);

  std::size_t loaded_model_count();

 private:
  struct LoadedModel {
    std::shared_ptr<const TranscribeApi> api;
    transcribe_model* model = nullptr;
    transcribe_session* session = nullptr;
    LoadedModel() = default;
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;
    ~LoadedModel();
  };
  struct LoadedModelRecord {
    std::string backend;
    std::uint64_t model_id = 0;
    std::optional<std::string> device;
  };

  explicit SpeechLibrary(Settings settings);
  void initialize_backends();
  std::expected<std::unique_ptr<LoadedModel>, SpeechError> load_model_locked(const std::filesystem::path& path,
                                                                             bool cpu_only, std::uint64_t model_id,
                                                                             std::optional<std::size_t>& limit);
  std::optional<std::string> device_name(const TranscribeApi& api, transcribe_device* device);
  void close_registry();

  Settings settings_;
  std::shared_ptr<const TranscribeApi> api_;  // set by the initialisation when the library loaded

  std::once_flag init_once_;
  std::atomic<bool> init_done_{false};
  std::expected<int, SpeechError> init_state_{0};
  std::atomic<bool> gpu_fallback_{false};

  std::atomic<std::uint64_t> next_model_id_{1};
  std::shared_ptr<std::atomic<bool>> abort_flag_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex registry_mutex_;  // held across a whole load, run, release and the shutdown's clearing
  std::map<std::uint64_t, std::unique_ptr<LoadedModel>> models_;

  std::mutex state_mutex_;  // taken after the registry lock, never before it
  std::optional<LoadedModelRecord> loaded_;

  std::mutex notifier_mutex_;
  std::function<void()> notifier_;
  std::atomic<bool> fallback_notified_{false};
};

// The language code the library takes: nothing for "auto".
std::optional<std::string> transcribe_language_code(std::string_view language);

}  // namespace brevo::transcribe
