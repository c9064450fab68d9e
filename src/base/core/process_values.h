#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace brevo {

// Values set once per process during set-up; the first setting wins, later ones are dropped.

// The folder "recordings" inside the application data folder: source files under it belong to
// the program and may be removed with their transcript.
bool set_owned_recordings_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> owned_recordings_dir();

// Emits "transcription://gpu-fallback"; called by recognition when the GPU probe failed.
using GpuFallbackNotifier = std::function<void()>;
bool set_gpu_fallback_notifier(GpuFallbackNotifier notifier);
// Calls the stored notifier at most once per process; nothing happens when none is stored.
void notify_gpu_fallback_once();

}  // namespace brevo
