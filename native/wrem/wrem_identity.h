#pragma once
// Identity and key exports of libwrem. Keys cross as hex texts (64 digits for a
// 32-byte key, upper or lower case accepted, lower case answered); every answer
// is a text that begins "error" on failure. How each key is derived is told in
// native/wrem/identity_keys.h. All exports may be called from many threads.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// Makes a new identity (an Ed25519 and an X25519 key pair), installs it and
// answers its id: three words of 1 to 16 lower-case letters joined by "-".
WREM_EXPORT char* WremGenerateIdentity(void);
// Installs the identity of the two private keys that WremMyEdPrivkey and
// WremMyXPrivkey gave, and answers its id.
WREM_EXPORT char* WremRestoreIdentity(const char* edPriv, const char* xPriv);
// The installed identity: its id, public keys (64 hex) and private keys (the
// Ed25519 one as opaque text for WremRestoreIdentity, the X25519 one as 64 hex).
WREM_EXPORT char* WremMyId(void);
WREM_EXPORT char* WremMyEdPubkey(void);
WREM_EXPORT char* WremMyXPubkey(void);
WREM_EXPORT char* WremMyEdPrivkey(void);
WREM_EXPORT char* WremMyXPrivkey(void);
// The id of an Ed25519 public key (64 hex): the same function as the ids above.
WREM_EXPORT char* WremIdFromEdPub(const char* edPubHex);
// The v3 onion address ("<56 base32 letters>.onion") of an Ed25519 public key.
WREM_EXPORT char* WremOnionOfKey(const char* edPubHex);
// An Ed25519 signature (128 hex) of the given bytes (hex) by the installed identity.
WREM_EXPORT char* WremFaceSign(const char* bytesHex);

// Further identities: keeps the X25519 private key of identity number ident (not 0).
WREM_EXPORT char* WremIdentityPut(int32_t ident, const char* xPrivHex);
// The first-contact public key of an identity (0: the installed one) for a counter.
WREM_EXPORT char* WremFirstContactPk(int32_t ident, int32_t counter);
// The first-contact public key that belongs to an invite's first-contact secret.
WREM_EXPORT char* WremFcKeyPk(const char* secretHex);
// The hello seal key between identity ident and a peer's X25519 key (64 hex).
// Both sides compute the same key, each from its own private key.
WREM_EXPORT char* WremHelloSealPk(int32_t ident, const char* peerXPubHex);
// Boxes a text for a peer's X25519 key from identity ident (base64 answer), and
// opens such a box from a peer.
WREM_EXPORT char* WremEncryptFor(int32_t ident, const char* peerXPubHex, const char* plain);
WREM_EXPORT char* WremDecryptFrom(int32_t ident, const char* peerXPubHex, const char* boxB64);

// Rooms: a new key pair as "priv:pub" (64 hex each), and the first-contact (door)
// public key of a room's private key.
WREM_EXPORT char* WremRoomKeygen(void);
WREM_EXPORT char* WremRoomFcPk(const char* roomPrivHex);

#ifdef __cplusplus
}
#endif
