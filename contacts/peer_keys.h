#pragma once
// Peer keys: the identity key the account binds to a peer, read from the
// Signal store or from the contact row (its xpub, else the identity inside its
// stored card), and the byte and text forms of identity keys. Keys as text are
// lower-case hex; an identity key is 33 bytes (type byte 5 and the 32-byte
// X25519 key), written as 64 hex digits without the type byte.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;
using KeyBytes = std::vector<std::uint8_t>;

// Each byte as two lower-case hex digits.
std::string hexOf(const KeyBytes& bytes);
// A 33-byte identity key from exactly 64 hex digits; none otherwise.
std::optional<KeyBytes> xIdentity(const std::string& hex);
// The "identityKey" of a base64 card (base64 of JSON); none on any fault.
std::optional<KeyBytes> bundleIdentity(const std::string& card);
// The identity a contact row binds: its xpub, else its card's identity. A
// damaged xpub or card gives the bytes of "x " or "b " and the text, which no
// identity key equals, so a damaged row never matches a real key.
std::optional<KeyBytes> rowIdentity(const std::optional<db::Row>& row);

// The Signal store of the identity that serves a peer, as the bound identity
// reads it.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The identity store's key for the peer, else the session's remote key.
  virtual Task<std::optional<KeyBytes>> storedIdentity(std::string peer) = 0;
};

// The identity bound to a contact: the store's key when a store is given and
// holds one (a failing read is logged and passed over), else the row's.
Task<std::optional<KeyBytes>> boundIdentity(std::string peer, std::optional<db::Row> row, KeyStore* store);

}  // namespace velmo::contacts
