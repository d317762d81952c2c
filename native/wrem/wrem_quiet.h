#pragma once
// The quiet (decoy) identity exports of libwrem. The quiet identity is a second
// identity of the same shape as the installed one: an Ed25519 key pair from a
// seed, an independent X25519 key pair, and an onion service key of its own. Its
// id and onion address are derived exactly as the installed identity's
// (native/wrem/identity_keys.h). Private keys cross as 64 hex digits; the onion
// key as hex of the onion service key text ("ED25519-V3:" and the base64 of the
// 64-byte expanded secret key), or as hex of a 32-byte seed.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// A new quiet identity: {"id", "ed_priv", "x_priv", "onion_key"}. Nothing is
// installed; the application keeps the keys.
WREM_EXPORT char* WremQuietIdentity(void);
// Describes a quiet identity from its keys: {"id", "ed_pub", "x_pub", "onion"}.
WREM_EXPORT char* WremQuietDescribe(const char* edPriv, const char* xPriv, const char* onionKey);
// The quiet identity's first-contact public key for a counter (the derivation of
// the installed identity's first-contact keys, from the given X25519 key).
WREM_EXPORT char* WremQuietFirstContactPk(const char* xPriv, int32_t counter);
// A new lane for the decoy identity's traffic: 32 hex digits naming it.
WREM_EXPORT char* WremDecoyLaneNew(void);

#ifdef __cplusplus
}
#endif
