/*
 * Turns the speech library's device list into plain records and picks from them the graphics
 * device to load a model on.
 */
#include "transcribe_core/speech_library/device_choice.h"

#include <algorithm>

namespace brevo::transcribe {

std::vector<TranscribeDevice> list_devices(const TranscribeApi& api) {
  std::vector<TranscribeDevice> devices;
  const std::int32_t count = api.device_count();
  for (std::int32_t i = 0; i < count; ++i) {
    transcribe_device* handle = api.device_get(i);
    if (handle == nullptr) continue;
    transcribe_device_info info{};
    api.device_info_init(&info);
    TranscribeDevice d;
    d.handle = handle;
    // If this call fails the device is still listed, but with memory 0 and type 0, so
    // choose_gpu_device passes over it.
    if (api.device_get_info(handle, &info) == 0) {
      d.name = info.name ? info.name : "";
      d.description = info.description ? info.description : "";
      d.backend = info.backend ? info.backend : "";
      d.memory = info.memory_free;
      d.memory_second = info.memory_total;
      d.type = std::min(info.type, 4);
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

std::optional<TranscribeDevice> choose_gpu_device(const std::vector<TranscribeDevice>& devices) {
  std::optional<TranscribeDevice> best;
  for (const auto& d : devices) {
    if (d.backend != "vulkan" || d.memory == 0 || d.type != 1) continue;
    // The >= lets the later of two equals win: free memory of 8, 12 and 12 GB gives the third
    // device.
    if (!best || d.memory >= best->memory) best = d;
  }
  return best;
}

std::optional<TranscribeDevice> select_gpu_device(const TranscribeApi& api) {
  return choose_gpu_device(list_devices(api));
}

}  // namespace brevo::transcribe
