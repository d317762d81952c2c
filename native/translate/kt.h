#pragma once
// The C interface of libvelmo_translate. Texts are NUL-terminated UTF-8; every
// text the engine puts into an output or error slot is released with kt_free.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KT_EXPORT __attribute__((visibility("default")))

typedef struct kt_model kt_model;

// Releases a text the engine returned (zeroed first). Null is ignored.
KT_EXPORT void kt_free(char* text);

// The model functions: open a model configuration, translate a batch, close.
// (kt_open answers null on failure and may set *err; kt_translate answers 0 on success.)
typedef kt_model* (*kt_open_fn)(const char* config, char** err);
typedef int32_t (*kt_translate_fn)(kt_model* model, const char** in, int32_t n, char** out, char** err);
typedef void (*kt_close_fn)(kt_model* model);

#ifdef __cplusplus
}
#endif
