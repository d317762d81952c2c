#pragma once
// The relay author of hellos and first-contact frames between two identities
// (identity_keys.h tells the derivation): the key WremHelloSealPk gives each
// of the two for the other, which no third party can derive.
#include <cstdint>
#include <optional>

#include "native/wrem/identity_keys.h"
#include "native/wrem/net/nostr_event.h"

namespace velmo::wrem {

// The BIP-340 author key shared by identity `ident` and the peer's X25519
// key; none when the identity is unknown or the peer key is refused.
std::optional<net::SchnorrKey> helloSealAuthor(std::int32_t ident, const Key32& peerPub);

}  // namespace velmo::wrem
