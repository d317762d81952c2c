#pragma once
// XEdDSA: Ed25519-form signatures made with an X25519 private key and checked
// against the X25519 public key. The public key's Edwards form is the point
// with y = (u − 1) / (u + 1) and sign bit 0; signing negates the private scalar
// when its point has sign bit 1, so both sides agree on that form.
#include "native/signal/vs_bytes.h"

namespace velmo::vs {

// A 64-byte signature R ‖ s over msg.
Key<64> xeddsaSign(const Key32& xPriv, View msg);
// True when sig is a valid signature of msg under the 32-byte X25519 key.
bool xeddsaVerify(View xPub32, View msg, View sig);

}  // namespace velmo::vs
