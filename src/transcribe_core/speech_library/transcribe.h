/* The C interface of the speech library libtranscribe.so, as this program uses it.
 *
 * The library itself is closed and not built here: the program loads it at run time from its
 * own folder. Handles are opaque; every function that returns a status returns 0 on success.
 * Records are filled with their library defaults by the matching *_init function before the
 * program sets the fields it names. */
#ifndef BREVO_TRANSCRIBE_H
#define BREVO_TRANSCRIBE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct transcribe_model transcribe_model;
typedef struct transcribe_session transcribe_session;
typedef struct transcribe_device transcribe_device;

/* Run status: the output began repeating before its end; the partial text can still be read. */
#define TRANSCRIBE_STATUS_REPETITION 19

typedef void (*transcribe_log_callback)(int32_t level, const char* text, void* user_data);
typedef bool (*transcribe_abort_callback)(void* user_data);

typedef struct transcribe_backend_init_params {
  void* reserved;         /* set to NULL */
  int32_t backend_option; /* -1: graphics devices allowed; 1: processor fallback */
} transcribe_backend_init_params;

typedef struct transcribe_device_info {
  const char* name;
  const char* description;
  const char* backend; /* for instance "vulkan" */
  uint64_t memory_free;
  uint64_t memory_total;
  int32_t type; /* 1: a discrete graphics device */
} transcribe_device_info;

typedef struct transcribe_model_load_params {
  int32_t placement;         /* 0 normally, 1 for processor only */
  transcribe_device* device; /* NULL: the library chooses */
  bool flag;                 /* set to false */
} transcribe_model_load_params;

typedef struct transcribe_session_params {
  int32_t reserved;
} transcribe_session_params;

typedef struct transcribe_session_limits {
  int64_t max_audio_ms; /* 0 or less: no limit */
  int64_t reserved;
} transcribe_session_limits;

typedef struct transcribe_run_params {
  const char* const* texts; /* an empty list */
  int32_t n_texts;
  const char* language; /* NULL: detect */
  const char* option_text_1;
  const char* option_text_2;
  const char* option_text_3;
  const char* option_setting;
  int32_t int_setting; /* -1 */
  uint8_t flags[6];    /* 0, 0, 0, 0, 0, 1 */
} transcribe_run_params;

void transcribe_log_set(transcribe_log_callback callback, void* user_data);

void transcribe_backend_init_params_init(transcribe_backend_init_params* params);
int32_t transcribe_init_backends_ex(const transcribe_backend_init_params* params);
int32_t transcribe_init_backends_default(void);

int32_t transcribe_device_count(void);
transcribe_device* transcribe_device_get(int32_t index);
void transcribe_device_info_init(transcribe_device_info* info);
int32_t transcribe_device_get_info(transcribe_device* device, transcribe_device_info* info);

void transcribe_model_load_params_init(transcribe_model_load_params* params);
int32_t transcribe_model_load_file(const char* path, const transcribe_model_load_params* params,
                                   transcribe_model** out_model);
const char* transcribe_model_arch_string(const transcribe_model* model);
const char* transcribe_model_backend(const transcribe_model* model);
transcribe_device* transcribe_model_device(const transcribe_model* model);
void transcribe_model_free(transcribe_model* model);

void transcribe_session_params_init(transcribe_session_params* params);
int32_t transcribe_session_init(transcribe_model* model, const transcribe_session_params* params,
                                transcribe_session** out_session);
void transcribe_set_abort_callback(transcribe_session* session, transcribe_abort_callback callback, void* user_data);
void transcribe_session_limits_init(transcribe_session_limits* limits);
int32_t transcribe_session_get_limits(transcribe_session* session, transcribe_session_limits* limits);
void transcribe_session_free(transcribe_session* session);

void transcribe_run_params_init(transcribe_run_params* params);
int32_t transcribe_run(transcribe_session* session, const float* samples, int32_t n_samples,
                       const transcribe_run_params* params);
const char* transcribe_full_text(transcribe_session* session);

const char* transcribe_status_string(int32_t status);

#ifdef __cplusplus
}
#endif

#endif /* BREVO_TRANSCRIBE_H */
