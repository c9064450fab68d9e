/*
 * Loads the speech library in a process started just to try its back ends, and reports the outcome
 * as an exit status. The switch handler checks the arguments, takes the folder of the running
 * executable and passes it to the probe. Once the switch is matched, control does not return to
 * the caller.
 */
#include "app/probe/gpu_probe.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/core/app_paths.h"

namespace brevo {

namespace {

struct LibraryCloser {
  // The owning unique_ptr skips its deleter for a null handle, so a failed dlopen closes nothing.
  void operator()(void* handle) const { dlclose(handle); }
};

using InitBackendsDefault = int (*)();
using DeviceCount = std::int32_t (*)();
using DeviceGet = void* (*)(std::int32_t);

}  // namespace

bool is_gpu_probe_invocation(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kProbeSwitch;
}

int run_gpu_probe(const std::filesystem::path& app_dir) {
  std::filesystem::path library = app_dir / "libtranscribe.so";
  std::unique_ptr<void, LibraryCloser> handle(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) return 1;
  auto init = reinterpret_cast<InitBackendsDefault>(dlsym(handle.get(), "transcribe_init_backends_default"));
  if (init == nullptr) return 1;
  bool initialised = init() == 0;
  // Walking the devices only exercises the driver; the choice itself is not needed here.
  auto count = reinterpret_cast<DeviceCount>(dlsym(handle.get(), "transcribe_device_count"));
  auto get = reinterpret_cast<DeviceGet>(dlsym(handle.get(), "transcribe_device_get"));
  // Both device entry points are optional: without them the walk is skipped and the status rests
  // on init() alone.
  if (initialised && count != nullptr && get != nullptr) {
    for (std::int32_t i = 0, n = count(); i < n; ++i) (void)get(i);
  }
  return initialised ? 0 : 1;
}

void handle_gpu_probe_switch(int argc, const char* const* argv) {
  if (!is_gpu_probe_invocation(argc, argv)) return;
  auto exe = executable_path();
  int status = exe ? run_gpu_probe(exe->parent_path()) : 1;
  std::_Exit(status);
}

}  // namespace brevo
