// The key derivations of the network's services (documented in identity_keys.h).
#include <sodium.h>

#include "native/wrem/identity_keys.h"

namespace velmo::wrem {

bool dropSecret(Key32& out) {
  auto me = identityX(0);
  if (!me) return false;
  kdf("wrem/drops/v1", me->priv.span(), {}, out);
  return true;
}

std::string dropIdOf(const Key32& secret, std::string_view uid) {
  Key32 k;
  kdf("wrem/drop-id/v1", secret.span(),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(uid.data()), uid.size()), k);
  return toHex(std::span<const std::uint8_t>(k.data(), 16));
}

Key32 dropOwnOf(const Key32& secret, std::span<const std::uint8_t> id) {
  Key32 k;
  kdf("wrem/drop-own/v1", secret.span(), id, k);
  return k;
}

Key32 dropHostSealKey(std::span<const std::uint8_t> id) {
  Key32 k;
  kdf("wrem/drop-host-seal/v1", id, {}, k);
  return k;
}

std::optional<Key32> knockAddressSeed(std::int32_t ident, std::string_view laneTag) {
  auto me = identityX(ident);
  if (!me) return std::nullopt;
  Key32 k;
  kdf("wrem/knock-address/v1", me->priv.span(),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(laneTag.data()), laneTag.size()), k);
  return k;
}

Key32 knockSlotSeed(const Key32& slotKey) {
  Key32 k;
  kdf("wrem/knock-slot/v1", slotKey.span(), {}, k);
  return k;
}

}  // namespace velmo::wrem
