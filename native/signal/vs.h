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

// The operations. Fields in and out, in order (u32 and u64 fields are
// little-endian; "opt" fields may be empty):
//   identity_generate () -> key pair, public key (33)
//   identity_from_private (private key 32) -> key pair, public key
//   prekey_generate (id) -> record, public key
//   signed_prekey_generate (key pair, id, time u64) -> record, public key, signature
//   kyber_prekey_generate (key pair, id, time u64) -> record, public key (1569), signature
//   prekey_public (kind 0/1/2, record) -> id, public key, signature (empty for kind 0)
//   verify (public key, message, signature) -> nothing; 2 or 3 when it does not hold
//   verify_ctx (public key, context, message, signature) -> nothing; likewise
//   sign (key pair, context, message) -> signature (64)
//   bundle_build (registration id, device id, opt pre-key id, opt pre-key, signed id,
//     signed key, signed signature, kyber id, kyber key, kyber signature, identity) -> bundle
//   bundle_parse (bundle) -> the eleven fields of bundle_build
//   session_from_bundle (key pair, registration id, opt record, bundle, time u64,
//     opt expected identity) -> record, the peer's identity key
//   encrypt (key pair, registration id, record, plaintext, time u64, opt expected identity)
//     -> kind (3 opener, 2 message), ciphertext, record
//   prekey_message_info (message) -> version, registration id, opt pre-key id, signed id,
//     opt kyber id, base key, identity key
//   decrypt_prekey (key pair, registration id, opt record, message, opt one-time record,
//     opt signed record, opt kyber record, opt expected identity)
//     -> plaintext, record, opt used pre-key id, opt used kyber id, sender identity
//   decrypt_signal (key pair, registration id, record, message, opt expected identity)
//     -> plaintext, record, sender identity
//   session_info (record) -> has current, version, spqr, base key, remote identity,
//     local registration id, remote registration id, n, then n × (version, base key)
//   session_promote (record, earlier record) -> record
//   session_drop_below (record, version) -> record, count dropped
//   parse (format, bytes, opt expected identity) -> the fields of that format
VS_EXPORT int32_t vs_identity_generate(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_identity_from_private(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_prekey_generate(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_signed_prekey_generate(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_kyber_prekey_generate(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_prekey_public(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_verify(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_verify_ctx(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_sign(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_bundle_build(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_bundle_parse(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_session_from_bundle(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_encrypt(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_prekey_message_info(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_decrypt_prekey(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_decrypt_signal(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_session_info(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_session_promote(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_session_drop_below(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
VS_EXPORT int32_t vs_parse(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);

#ifdef VELMO_TEST_HOOKS
// Test builds only: a classic (version 3) session between two identities.
//   (key pair A, registration id A, key pair B, registration id B, answered 0/1)
//   -> record of A, record of B (empty when not answered: A's opener is classic)
VS_EXPORT int32_t vs_test_classic_session(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len);
#endif

#ifdef __cplusplus
}
#endif
