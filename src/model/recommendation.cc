#include "model/recommendation.h"

#include <sys/sysinfo.h>

#include "model/log_channels.h"
#include "transcribe_core/speech_library/speech_library.h"

namespace brevo::model {

namespace {
constexpr std::string_view kSmall = "sensevoice-small";
constexpr std::string_view kQwen = "qwen3-asr-0.6b-q6-k";
}  // namespace

HardwareFacts HardwareFacts::of_this_machine(std::shared_ptr<transcribe::SpeechLibrary> library) {
  HardwareFacts facts;
  facts.installed_memory_bytes = [] {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  };
  if (!library) {
    facts.gpu_disabled = [] { return true; };
    return facts;
  }
  // GPU use is off for the process when the probe failed, and there is no device to ask when
  // the back ends could not start at all.
  facts.gpu_disabled = [library] { return !library->ensure_backends_initialized() || library->gpu_fallback(); };
  facts.discrete_vulkan_memory_bytes = [library]() -> std::optional<std::uint64_t> {
    auto device = library->select_gpu_device();
    if (!device) return std::nullopt;
    return device->memory;
  };
  // This build's speech library has no back-end availability query: the answer is only logged.
  facts.backend3_available = [] { return false; };
  return facts;
}

std::string recommend_default_model(bool models_shipped, const HardwareFacts& facts) {
  if (models_shipped) {
    log::info(logs::kRecommendation, "[model][service] initial_model_selected model={} reason=bundled", kSmall);
    return std::string(kSmall);
  }
  std::uint64_t memory = facts.installed_memory_bytes ? facts.installed_memory_bytes() : 0;
  std::uint64_t gpu = 0;
  bool backend = false;
  if (!(facts.gpu_disabled && facts.gpu_disabled())) {
    if (facts.discrete_vulkan_memory_bytes) gpu = facts.discrete_vulkan_memory_bytes().value_or(0);
    if (facts.backend3_available) backend = facts.backend3_available();
  }
  std::string_view chosen = memory >= 16'000'000'000ULL && gpu >= 6'000'000'000ULL ? kQwen : kSmall;
  log::info(logs::kRecommendation,
            "[model][service] initial_model_selected model={} system_memory_bytes={} metal_available={} "
            "discrete_vulkan_memory_bytes={}",
            chosen, memory, backend, gpu);
  return std::string(chosen);
}

}  // namespace brevo::model
