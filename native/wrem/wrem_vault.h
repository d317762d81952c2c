#pragma once
// Vault sealing exports of libwrem: public-key sealing (libsodium sealed boxes
// over X25519) of the arrivals kept for a shut vault, opened only with the
// vault's private key. Keys cross as 64 hex digits; sealed texts as standard
// base64. Every answer is released through WremFree (zeroed first).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// A new vault key pair: {"pub": 64 hex, "priv": 64 hex}.
WREM_EXPORT char* WremVaultKeys(void);
// Seals a text to the vault's public key: standard base64 of the sealed box.
WREM_EXPORT char* WremVaultSeal(const char* pub, const char* plain);
// Opens a JSON list of sealed texts with the vault's private key: a JSON list of
// the same length, each item the opened text, or null for an item that does not
// open (not a text, not base64, sealed to another key, damaged, not UTF-8).
WREM_EXPORT char* WremVaultOpenMany(const char* priv, const char* sealedJson);

#ifdef __cplusplus
}
#endif
