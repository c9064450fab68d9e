#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transcribe_core/speech_library/transcribe_library.h"

namespace brevo::transcribe {

// One entry of the speech library's device list.
struct TranscribeDevice {
  transcribe_device* handle = nullptr;
  std::string name;
  std::string description;
  std::string backend;              // "vulkan", "cpu", …
  std::uint64_t memory = 0;         // the first memory figure, bytes
  std::uint64_t memory_second = 0;  // reported, not used
  int type = 0;                     // codes above 4 count as 4

  bool operator==(const TranscribeDevice&) const = default;
};

// The library's devices in list order; an index without a device handle is left out.
std::vector<TranscribeDevice> list_devices(const TranscribeApi& api);

// Of the Vulkan devices of type 1 with memory, the one with the most (the later on a tie).
std::optional<TranscribeDevice> choose_gpu_device(const std::vector<TranscribeDevice>& devices);
std::optional<TranscribeDevice> select_gpu_device(const TranscribeApi& api);

}  // namespace brevo::transcribe
