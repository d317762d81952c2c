// The desktop vault file's readers over any bytes: the header with its key
// slots, the passphrase slot's parts, the key unwrapping, the sealed body with
// its padding and the entry map, under a fixed key encryption key and master
// key so that the generated seeds open all the way.
#include <cstdlib>

#include "desktop/vault_file.h"
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/fuzz_crypto.h"

using namespace velmo;
namespace vf = velmo::desktop::vaultfile;

namespace {
const std::uint8_t kKek[32] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                               9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
const std::uint8_t kMaster[32] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                  7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
const fuzz::FuzzVaultCrypto& crypto() {
  static const fuzz::FuzzVaultCrypto c;
  return c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  vf::isOlder(file);
  try {
    vf::unpadded(file);
  } catch (const std::runtime_error&) {
  }
  desktop::VaultEntries::fromJson(file);
  auto head = vf::headOf(file);
  if (!head) return 0;
  if (head->end > static_cast<std::int64_t>(size)) std::abort();
  for (const auto& slot : head->slots) {
    std::span<const std::uint8_t> nonce;
    std::span<const std::uint8_t> wrappedKey;
    if (slot.kind == 1) {
      auto parts = vf::passSlotParts(slot.bytes);
      if (!parts) continue;
      nonce = parts->nonce;
      wrappedKey = parts->wrappedKey;
    } else if (slot.bytes.size() >= 1 + 16 + 48) {
      nonce = std::span<const std::uint8_t>(slot.bytes).subspan(1, 16);
      wrappedKey = std::span<const std::uint8_t>(slot.bytes).subspan(17, 48);
    } else {
      continue;
    }
    auto master = vf::unwrap(crypto(), kKek, nonce, wrappedKey);
    if (master) vf::openBody(crypto(), file, *head, master->span());
  }
  if (auto entries = vf::openBody(crypto(), file, *head, kMaster)) {
    // What opened writes back to a file that opens to the same entries.
    auto again = vf::fileOf(crypto(), head->vaultId, *entries, head->slots, kMaster);
    auto head2 = vf::headOf(again);
    if (!head2) std::abort();
    auto back = vf::openBody(crypto(), again, *head2, kMaster);
    if (!back || !(*back == *entries)) std::abort();
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  desktop::VaultEntries entries;
  entries.set("db.key", rt::SecureString("c2VjcmV0"));
  entries.set("name", rt::SecureString("\xc3\xa9t\xc3\xa9"));
  std::array<std::uint8_t, 16> salt{};
  salt.fill(3);
  desktop::VaultId id{};
  id.fill(0x11);
  auto pass = vf::passSlot(crypto(), kKek, salt, kMaster);
  auto system = vf::systemSlot(crypto(), desktop::SealedSecret{1, {1, 2, 3}}, kKek, kMaster);
  writeSeed(dir, "pass_slot", bytesOf(vf::fileOf(crypto(), id, entries, {pass}, kMaster)));
  writeSeed(dir, "system_slot_empty", bytesOf(vf::fileOf(crypto(), id, {}, {system}, kMaster)));
  writeSeed(dir, "older_version", std::string("VELV\x02", 5) + std::string(40, 'x'));
  writeSeed(dir, "entries_json", R"({"a":"b","n":1,"c":"d"})");
}
