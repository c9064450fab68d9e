#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevo::transcribe {
class SpeechLibrary;
}

namespace brevo::model {

// What the first default-model choice looks at. The speech library's side (GPU-disabled state,
// its best discrete Vulkan device, back end 3) comes from the recognition module when present.
struct HardwareFacts {
  std::function<std::uint64_t()> installed_memory_bytes;
  std::function<bool()> gpu_disabled;
  std::function<std::optional<std::uint64_t>()> discrete_vulkan_memory_bytes;
  std::function<bool()> backend3_available;

  // Installed memory from sysinfo(2); the GPU side from the speech library, whose back ends the
  // first question starts (after its GPU probe). A library that cannot start counts as no GPU.
  static HardwareFacts of_this_machine(std::shared_ptr<transcribe::SpeechLibrary> library);
};

// "sensevoice-small" for shipped models or a small machine; "qwen3-asr-0.6b-q6-k" with at least
// 16,000,000,000 bytes of memory and a discrete Vulkan GPU with at least 6,000,000,000 bytes.
std::string recommend_default_model(bool models_shipped, const HardwareFacts& facts);

}  // namespace brevo::model
