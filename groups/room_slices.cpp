// The slice digest of a sliced room file, kept apart from the room link and
// frame readers (it is the one coroutine among them).
#include <sodium.h>

#include <array>

#include "groups/room_links.h"
#include "runtime/encoding.h"
#include "runtime/utf8.h"

namespace velmo::groups {

rt::Task<std::string> roomSliceDigest(std::int64_t count,
                                      std::function<rt::Task<std::optional<std::string>>(std::int64_t)> slice) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  auto feed = [&state](std::string_view s) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  for (std::int64_t i = 0; i < count; ++i) {
    const std::optional<std::string> text = co_await slice(i);
    if (!text) {
      feed("-1:");
      continue;
    }
    feed(std::to_string(rt::utf16Length(*text)) + ":");
    feed(*text);
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  co_return rt::toHex(digest);
}

}  // namespace velmo::groups
