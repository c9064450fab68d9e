/* A stand-in for the speech library: its back-end initialisation answers the status found in
   BREVO_STANDIN_INIT_STATUS (0 when unset), and it reports two devices. */
#include <stdint.h>
#include <stdlib.h>

int transcribe_init_backends_default(void) {
  const char* status = getenv("BREVO_STANDIN_INIT_STATUS");
  return status != NULL ? atoi(status) : 0;
}

int32_t transcribe_device_count(void) { return 2; }

void* transcribe_device_get(int32_t index) {
  static int devices[2];
  return index >= 0 && index < 2 ? &devices[index] : NULL;
}
