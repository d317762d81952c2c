#pragma once
// The C interface of libvelmo_signal. Every operation has one signature: request
// bytes in (a frame of fields, each a u32 little-endian length and its bytes),
// a result frame out through the two slots, a status back (0 success). Results
// are released with vs_free.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VS_EXPORT __attribute__((visibility("default")))

typedef int32_t (*vs_op)(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);

// The version of this interface; the application accepts exactly 4.
VS_EXPORT uint32_t vs_abi_version(void);
// Releases a result (zeroed first). Null is ignored.
VS_EXPORT void vs_free(uint8_t* p, size_t len);
// Two fields: the source identifiers of the protocol code and of the post-quantum ratchet.
VS_EXPORT int32_t vs_build_info(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);

#ifdef __cplusplus
}
#endif
