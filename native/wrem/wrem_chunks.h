#pragma once
// Chunk keys, chunk sealing and the vault key derivation of libwrem.
//
// A chunk key is a 32-byte key handed to the library once and then named by a
// handle. Sealing authenticates and encrypts one chunk under (key, chunk index,
// domain byte) and adds exactly 16 bytes; opening answers the plain bytes only
// for the same key, index and domain byte and for unaltered input. A handle seals
// each (index, domain) pair once: the callers derive a fresh key for every write.
#include <stdint.h>

#include "native/wrem/wrem.h"

#ifdef __cplusplus
extern "C" {
#endif

// Takes 32 key bytes (copied; the caller may wipe its buffer at once). Answers a
// handle of 1 or more, or 0 when the key is refused (null, or not 32 bytes).
WREM_EXPORT int64_t WremChunkKeyOpen(const uint8_t* key, int32_t keyLen);
// Wipes and forgets a handle; unknown handles are ignored.
WREM_EXPORT void WremChunkKeyDrop(int64_t handle);
// Seals inLen bytes into out (room for inLen + 16). Answers inLen + 16, or a
// negative number on failure (unknown handle, bad lengths).
WREM_EXPORT int32_t WremSealChunk(int64_t handle, uint64_t index, uint8_t domain, const uint8_t* in,
                                  int32_t inLen, uint8_t* out);
// Opens inLen sealed bytes into out (room for inLen bytes). Answers inLen - 16,
// or a negative number when the key, index, domain or bytes do not match.
WREM_EXPORT int32_t WremOpenChunk(int64_t handle, uint64_t index, uint8_t domain, const uint8_t* in,
                                  int32_t inLen, uint8_t* out);
// Derives the 32-byte key-encryption key of a vault slot from a passphrase
// (NUL-terminated UTF-8), 16 salt bytes and a cost (10 to 20; each step doubles
// the memory and the time). Answers 64 lower-case hex digits (a secret: release
// it with WremFree, which zeroes it) or "error: ..." for a refused argument.
WREM_EXPORT char* WremVaultKey(const char* passphrase, const uint8_t* salt, int32_t cost);

#ifdef __cplusplus
}
#endif
