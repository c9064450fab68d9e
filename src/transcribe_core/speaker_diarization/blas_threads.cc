#include "transcribe_core/speaker_diarization/blas_threads.h"

#include <string_view>

// OpenBLAS's own entry points: weak, since another BLAS may be the one loaded.
extern "C" {
void openblas_set_num_threads(int threads) __attribute__((weak));
char* openblas_get_config() __attribute__((weak));
}

namespace brevo::transcribe {

void keep_blas_on_calling_thread() {
  if (openblas_set_num_threads != nullptr) openblas_set_num_threads(1);
}

bool blas_allows_concurrent_calls() {
  static const bool allowed = [] {
    if (openblas_get_config == nullptr) return false;  // not known to be safe
    const char* config = openblas_get_config();
    return config != nullptr && std::string_view(config).find("SINGLE_THREADED") == std::string_view::npos;
  }();
  return allowed;
}

}  // namespace brevo::transcribe
