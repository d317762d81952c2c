#include "desktop/vault.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "desktop/paths.h"
#include "desktop/sealed_format.h"
#include "desktop/trace.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/utf8.h"

namespace velmo::desktop {

namespace {

constexpr const char* kForgetMark = "velmo.vault.forget";

// Lets the caller go on first: a queued change runs on a later turn of the loop.
rt::Task<void> nextTurn() {
  rt::Completer<void> c;
  rt::post([c] { c.complete(); });
  return c.task();
}

template <std::size_t N>
std::array<std::uint8_t, N> randomArray() {
  std::array<std::uint8_t, N> a{};
  rt::randomFill(a.data(), N);
  return a;
}

const VaultSlot* firstSlot(const std::vector<VaultSlot>& slots, int kind, std::size_t minLen, bool exact) {
  for (const auto& s : slots) {
    if (s.kind != kind) continue;
    if (exact ? s.bytes.size() == minLen : s.bytes.size() >= minLen) return &s;
    if (kind == 1) return nullptr;  // only the first passphrase slot is tried
  }
  return nullptr;
}

bool costInRange(int cost) { return cost >= kMinVaultCost && cost <= kMaxVaultCost; }

}  // namespace

void checkNewPassphrase(const rt::SecureString& passphrase) {
  const auto v = passphrase.view();
  std::size_t points = 0;
  for (unsigned char c : v) {
    if ((c & 0xC0) != 0x80) ++points;
  }
  if (!rt::isValidUtf8(v) || points < 12) throw std::invalid_argument("passphrase too short");
  if (v.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("a passphrase cannot hold a NUL character");
  }
}

void DesktopVault::Edit::applyTo(VaultEntries& e) const {
  if (clear) {
    e.clear();
    return;
  }
  if (keepPrefix) {
    e.keepOnly(*keepPrefix);
    return;
  }
  if (!key) return;
  if (value) {
    e.set(*key, value);
  } else {
    e.erase(*key);
  }
}

DesktopVault::DesktopVault(std::string path, std::shared_ptr<VaultCrypto> crypto, std::shared_ptr<VaultDisk> disk)
    : path_(std::move(path)), crypto_(std::move(crypto)), disk_(std::move(disk)) {}

DesktopVault::~DesktopVault() {
  *alive_ = false;
  close();
}

bool DesktopVault::exists() const { return rt::file(path_)->exists(); }

std::vector<std::uint8_t> DesktopVault::readFile() const { return rt::file(path_)->readAsBytes(); }

std::optional<VaultLockKind> DesktopVault::lockKind() const {
  std::vector<std::uint8_t> file;
  try {
    file = readFile();
  } catch (...) {
    return std::nullopt;
  }
  if (vaultfile::isOlder(file)) return VaultLockKind::passphrase;
  auto head = vaultfile::headOf(file);
  if (!head || head->end < 0) return VaultLockKind::otherVersion;
  for (const auto& s : head->slots) {
    if (s.kind == 1) return VaultLockKind::passphrase;
  }
  for (const auto& s : head->slots) {
    if (s.kind == 2) return VaultLockKind::system;
  }
  return VaultLockKind::otherVersion;
}

bool DesktopVault::hasPassphrase() const {
  for (const auto& s : slots_) {
    if (s.kind == 1) return true;
  }
  return false;
}

void DesktopVault::adopt(const VaultHead& head, rt::SecureBytes masterKey, VaultEntries entries) {
  vaultId_ = head.vaultId;
  slots_ = head.slots;
  masterKey_ = shareKey(std::move(masterKey));
  entries_ = std::make_shared<const VaultEntries>(std::move(entries));
}

rt::Task<std::optional<rt::SecureBytes>> DesktopVault::passKek(const VaultSlot& slot,
                                                               const rt::SecureString& passphrase) const {
  auto parts = vaultfile::passSlotParts(slot.bytes);
  if (!parts || !costInRange(parts->cost)) return rt::ready(std::optional<rt::SecureBytes>());
  return crypto_->keyOf(passphrase, parts->salt, parts->cost);
}

// --- Opening ---------------------------------------------------------------------------

rt::Task<bool> DesktopVault::open(rt::SecureString passphrase, SystemSeal& seal) {
  sawOtherVersion_ = false;
  sawDamage_ = false;
  auto file = readFile();
  if (vaultfile::isOlder(file)) {
    auto older = openOlder(std::move(file), std::move(passphrase));
    co_return co_await older;
  }
  auto head = vaultfile::headOf(file);
  if (!head || head->end < 0) {
    sawOtherVersion_ = true;
    co_return false;
  }
  const VaultSlot* slot = firstSlot(head->slots, 1, kPassSlotLen, true);
  if (!slot) co_return false;
  const VaultSlot chosen = *slot;
  auto deriving = passKek(chosen, passphrase);
  auto kek = co_await deriving;
  if (!kek) co_return false;
  auto parts = vaultfile::passSlotParts(chosen.bytes);
  auto mk = vaultfile::unwrap(*crypto_, kek->span(), parts->nonce, parts->wrappedKey);
  kek->clear();
  if (!mk) co_return false;
  auto entries = vaultfile::openBody(*crypto_, file, *head, mk->span());
  if (!entries) {
    // The wrapped key opened under this passphrase: it is the right one, and
    // the file itself is damaged.
    sawDamage_ = true;
    co_return false;
  }
  adopt(*head, std::move(*mk), std::move(*entries));
  rt::detach(forgetOwed(seal), "vault forget");
  co_return true;
}

rt::Task<SealedOpen> DesktopVault::openSealed(SystemSeal& seal) {
  sawOtherVersion_ = false;
  sawDamage_ = false;
  auto file = readFile();
  auto head = vaultfile::headOf(file);
  if (!head || head->end < 0) {
    sawOtherVersion_ = true;
    co_return SealedOpen::otherVersion;
  }
  const VaultSlot* found = firstSlot(head->slots, 2, kSystemSlotLen, false);
  if (!found) co_return SealedOpen::missing;
  const VaultSlot slot = *found;
  std::optional<rt::SecureBytes> kek;
  std::optional<SealFail> fail;
  try {
    auto fetching = seal.fetch(head->vaultId, slot.bytes[0]);
    kek = co_await fetching;
  } catch (const SealError& e) {
    fail = e.fail();
  }
  if (fail) {
    if (*fail == SealFail::silent) co_return SealedOpen::silent;
    co_return *fail == SealFail::unreachable ? SealedOpen::unreachable : SealedOpen::missing;
  }
  std::span<const std::uint8_t> bytes(slot.bytes);
  auto mk = vaultfile::unwrap(*crypto_, kek->span(), bytes.subspan(1, 16), bytes.subspan(17, 48));
  kek->clear();
  if (!mk) co_return SealedOpen::missing;
  auto entries = vaultfile::openBody(*crypto_, file, *head, mk->span());
  if (!entries) {
    sawDamage_ = true;
    co_return SealedOpen::damaged;
  }
  adopt(*head, std::move(*mk), std::move(*entries));
  co_return SealedOpen::opened;
}

rt::Task<bool> DesktopVault::openOlder(std::vector<std::uint8_t> file, rt::SecureString passphrase) {
  const int version = file[4];
  std::array<std::uint8_t, 16> salt{};
  std::span<const std::uint8_t> bytes(file);
  std::span<const std::uint8_t> mix, body;
  int cost = 15;
  if (version == 1) {
    if (file.size() < 69) co_return false;
    std::memcpy(salt.data(), file.data() + 5, 16);
    mix = bytes.subspan(21, 32);
    body = bytes.subspan(53);
  } else {
    if (file.size() < 70) co_return false;
    cost = file[5];
    std::memcpy(salt.data(), file.data() + 6, 16);
    mix = bytes.subspan(22, 32);
    body = bytes.subspan(54);
  }
  if (!costInRange(cost)) co_return false;
  auto deriving = crypto_->keyOf(passphrase, salt, cost);
  auto kek = co_await deriving;
  if (!kek) co_return false;
  std::uint8_t bk[32];
  hmacSha256(kek->span(), {mix}, bk);
  kek->clear();
  auto opened = crypto_->open({bk, 32}, body);
  rt::secureZero(bk, 32);
  if (!opened) co_return false;
  std::optional<VaultEntries> entries;
  if (version == 3) {
    try {
      auto text = vaultfile::unpadded(opened->span());
      entries = VaultEntries::fromJson(text.span());
    } catch (const std::runtime_error&) {
    }
  } else {
    entries = VaultEntries::fromJson(opened->span());
  }
  opened->clear();
  if (!entries) co_return false;

  // Migrate: a new salt, key, master key and vault id, written as version 4.
  const auto newSalt = randomArray<16>();
  auto deriving2 = crypto_->keyOf(passphrase, newSalt, kVaultCost);
  auto newKek = co_await deriving2;
  if (!newKek) co_return false;
  rt::SecureBytes mk = rt::randomSecret(32);
  VaultSlot slot = vaultfile::passSlot(*crypto_, newKek->span(), newSalt, mk.span());
  newKek->clear();
  vaultId_ = randomArray<16>();
  auto alive = alive_;
  auto key = shareKey(std::move(mk));
  Entries written;
  try {
    auto writing = writeOnWriter(std::make_shared<const VaultEntries>(std::move(*entries)), {}, {slot}, key);
    written = co_await writing;
  } catch (...) {
    if (*alive) close();
    throw;
  }
  if (!*alive) throw VaultLocked();
  masterKey_ = std::move(key);
  slots_ = {slot};
  entries_ = std::move(written);
  co_return true;
}

// --- Creating ----------------------------------------------------------------------------

rt::Task<void> DesktopVault::start(VaultId id, rt::SecureBytes masterKey, std::vector<VaultSlot> slots) {
  auto alive = alive_;
  vaultId_ = id;
  auto key = shareKey(std::move(masterKey));
  auto writing = writeOnWriter(std::make_shared<const VaultEntries>(), {}, slots, key);
  Entries written = co_await writing;
  if (!*alive) throw VaultLocked();
  masterKey_ = std::move(key);
  slots_ = std::move(slots);
  entries_ = std::move(written);
}

rt::Task<void> DesktopVault::create(rt::SecureString passphrase) {
  if (exists()) throw std::logic_error("a vault is already there");
  checkNewPassphrase(passphrase);
  const auto salt = randomArray<16>();
  auto deriving = crypto_->keyOf(passphrase, salt, kVaultCost);
  auto kek = co_await deriving;
  if (!kek) throw std::logic_error("no key from the engine");
  rt::SecureBytes mk = rt::randomSecret(32);
  VaultSlot slot = vaultfile::passSlot(*crypto_, kek->span(), salt, mk.span());
  kek->clear();
  const auto id = randomArray<16>();
  std::vector<VaultSlot> slots{slot};
  auto starting = start(id, std::move(mk), std::move(slots));
  co_await starting;
}

rt::Task<void> DesktopVault::createSealed(SystemSeal& seal) {
  if (exists()) throw std::logic_error("a vault is already there");
  const auto id = randomArray<16>();
  rt::SecureBytes kek = rt::randomSecret(32);
  rt::SecureBytes mk = rt::randomSecret(32);
  auto keeping = seal.keep(id, kek);
  SealedSecret secret = co_await keeping;
  std::exception_ptr err;
  try {
    VaultSlot slot = vaultfile::systemSlot(*crypto_, secret, kek.span(), mk.span());
    std::vector<VaultSlot> slots{slot};
    auto starting = start(id, std::move(mk), std::move(slots));
    co_await starting;
  } catch (...) {
    err = std::current_exception();
  }
  kek.clear();
  if (err) {
    try {
      auto forgetting = seal.forget(id);
      co_await forgetting;
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    std::rethrow_exception(err);
  }
}

// --- Entries ----------------------------------------------------------------------------

// Reads look through the queued changes, newest first, and then the entries on
// disk: no copy of the map, and only the value asked for is copied.
std::optional<rt::SecureString> DesktopVault::read(const std::string& key) const {
  if (!isOpen()) throw VaultLocked();
  auto look = [&](const Edit& e) -> std::optional<const rt::SecureString*> {
    if (e.clear) return nullptr;
    if (e.keepPrefix) return key.starts_with(*e.keepPrefix) ? std::nullopt : std::optional<const rt::SecureString*>(nullptr);
    if (e.key && *e.key == key) return e.value.get();
    return std::nullopt;
  };
  std::optional<const rt::SecureString*> found;
  for (auto it = pending_.rbegin(); !found && it != pending_.rend(); ++it) found = look(*(*it)->edit);
  for (auto it = writing_.rbegin(); !found && it != writing_.rend(); ++it) found = look(*(*it)->edit);
  const rt::SecureString* value = found ? *found : entries_->find(key);
  if (!value) return std::nullopt;
  return *value;
}

std::vector<std::string> DesktopVault::keysWith(const std::string& prefix) const {
  if (!isOpen()) throw VaultLocked();
  // The keys alone, in the map's order, with every queued change applied.
  std::vector<std::string> keys;
  keys.reserve(entries_->size());
  for (const auto& [k, v] : entries_->items()) keys.push_back(k);
  auto apply = [&](const Edit& e) {
    if (e.clear) {
      keys.clear();
    } else if (e.keepPrefix) {
      std::erase_if(keys, [&](const std::string& k) { return !k.starts_with(*e.keepPrefix); });
    } else if (e.key) {
      auto at = std::find(keys.begin(), keys.end(), *e.key);
      if (e.value && at == keys.end()) keys.push_back(*e.key);
      if (!e.value && at != keys.end()) keys.erase(at);
    }
  };
  for (const auto& c : writing_) apply(*c->edit);
  for (const auto& c : pending_) apply(*c->edit);
  std::erase_if(keys, [&](const std::string& k) { return !k.starts_with(prefix); });
  return keys;
}

void DesktopVault::link(const rt::Task<void>& s) {
  rt::Completer<void> ended;
  s.onDone([ended] { ended.complete(); });
  tail_ = ended.task();
}

rt::Task<DesktopVault::Entries> DesktopVault::writeOnWriter(Entries base, Edits edits, std::vector<VaultSlot> slots,
                                                            Key mk) {
  if (!vaultId_ || !mk) return rt::failedWith<Entries>(VaultLocked());
  return writer_->run([crypto = crypto_, disk = disk_, path = path_, id = *vaultId_, base = std::move(base),
                       edits = std::move(edits), slots = std::move(slots), mk = std::move(mk)]() -> Entries {
    Entries next = base;
    if (!edits.empty()) {
      // A copy of the map shares its values: only the keys are copied.
      auto built = std::make_shared<VaultEntries>(*base);
      for (const auto& e : edits) e->applyTo(*built);
      next = std::move(built);
    }
    auto bytes = vaultfile::fileOf(*crypto, id, *next, slots, mk->span());
    std::exception_ptr err;
    try {
      disk->replace(path, bytes);
    } catch (...) {
      err = std::current_exception();
    }
    rt::secureZero(bytes);
    if (err) std::rethrow_exception(err);
    return next;
  });
}

void DesktopVault::dropOnWriter(std::shared_ptr<const void> held) {
  auto dropping = writer_->run([held = std::move(held)]() mutable { held.reset(); });
  (void)dropping;
}

rt::Task<void> DesktopVault::queue(Edit edit) {
  if (!isOpen()) return rt::failedWith<void>(VaultLocked());
  auto ch = std::make_shared<Change>();
  ch->edit = std::make_shared<const Edit>(std::move(edit));
  pending_.push_back(ch);
  auto answer = ch->durable.task();
  if (!writeQueued_) {
    writeQueued_ = true;
    auto s = step(tail_);
    link(s);
  }
  return answer;
}

// One write: every change queued when it begins, folded into one new file on
// the writer. The interface thread only hands over the current map and the
// changes (shared, not copied) and, once the file is durable, takes the map the
// writer built.
rt::Task<void> DesktopVault::step(rt::Task<void> before) {
  auto alive = alive_;
  try {
    co_await before;
  } catch (...) {
    // The previous change reports its own failure to its caller; this one runs after it either way.
  }
  auto turn = nextTurn();
  co_await turn;
  if (!*alive) co_return;  // the destructor failed what was queued
  writeQueued_ = false;
  Batch batch(pending_.begin(), pending_.end());
  pending_.clear();
  if (batch.empty()) co_return;
  if (!isOpen()) {
    for (auto& c : batch) c->durable.failWith(VaultLocked());
    co_return;
  }
  auto edits = std::make_shared<Edits>();
  edits->reserve(batch.size());
  for (const auto& c : batch) edits->push_back(c->edit);
  writing_ = batch;
  const std::uint64_t generation = generation_;
  std::exception_ptr err;
  Entries next;
  try {
    auto writing = writeOnWriter(entries_, *edits, slots_, masterKey_);
    next = co_await writing;
  } catch (...) {
    err = std::current_exception();
  }
  if (*alive) {
    writing_.clear();
    if (!err && generation == generation_ && isOpen()) {
      // The writer is done with the map it built: it becomes the entries, and
      // the former map goes back to the writer to be freed.
      dropOnWriter(std::exchange(entries_, std::move(next)));
    }
    // The changes' values that no map holds any more (a key written twice in
    // one burst, a failed write) are freed on the writer too.
    for (auto& c : batch) c->edit.reset();
    dropOnWriter(std::move(edits));
    if (next) dropOnWriter(std::move(next));
  }
  // Answered only now: each change is on disk, or dropped with the error.
  for (auto& c : batch) {
    if (err) {
      c->durable.fail(err);
    } else {
      c->durable.complete();
    }
  }
}

rt::Task<void> DesktopVault::write(std::string key, rt::SecureString value) {
  Edit e;
  e.key = std::move(key);
  e.value = std::make_shared<const rt::SecureString>(std::move(value));
  return queue(std::move(e));
}

rt::Task<void> DesktopVault::remove(std::string key) {
  Edit e;
  e.key = std::move(key);
  return queue(std::move(e));
}

rt::Task<void> DesktopVault::deleteAll() {
  Edit e;
  e.clear = true;
  return queue(std::move(e));
}

rt::Task<void> DesktopVault::deleteAllExcept(std::string keepPrefix) {
  Edit e;
  e.keepPrefix = std::move(keepPrefix);
  return queue(std::move(e));
}

// --- Passphrases ------------------------------------------------------------------------

rt::Task<void> DesktopVault::rekey(std::function<VaultSlot(std::span<const std::uint8_t>)> builder, bool owe) {
  if (!entries_) return rt::failedWith<void>(VaultLocked());
  auto s = rekeyStep(tail_, std::move(builder), owe);
  link(s);
  return s;
}

rt::Task<void> DesktopVault::rekeyStep(rt::Task<void> before,
                                       std::function<VaultSlot(std::span<const std::uint8_t>)> builder, bool owe) {
  auto alive = alive_;
  try {
    co_await before;
  } catch (...) {
    // The previous change reports its own failure to its caller; this one runs after it either way.
  }
  auto turn = nextTurn();
  co_await turn;
  if (!*alive || !isOpen()) throw VaultLocked();
  Key mk = shareKey(rt::randomSecret(32));
  Edits edits;
  if (owe) {
    Edit mark;
    mark.key = kForgetMark;
    mark.value = std::make_shared<const rt::SecureString>("1");
    edits.push_back(std::make_shared<const Edit>(std::move(mark)));
  }
  std::vector<VaultSlot> slots{builder(mk->span())};
  const std::uint64_t generation = generation_;
  auto writing = writeOnWriter(entries_, std::move(edits), slots, mk);
  Entries next = co_await writing;
  if (!*alive || generation != generation_ || !isOpen()) throw VaultLocked();
  masterKey_ = std::move(mk);  // the old key is zeroed once no write holds it
  slots_ = std::move(slots);
  dropOnWriter(std::exchange(entries_, std::move(next)));
}

rt::Task<void> DesktopVault::addPassphrase(rt::SecureString passphrase, SystemSeal* seal) {
  checkNewPassphrase(passphrase);
  if (!masterKey_) throw VaultLocked();
  bool owe = false;
  for (const auto& s : slots_) owe = owe || s.kind == 2;
  const auto salt = randomArray<16>();
  auto deriving = crypto_->keyOf(passphrase, salt, kVaultCost);
  auto kek = co_await deriving;
  if (!kek) throw std::logic_error("no key from the engine");
  auto crypto = crypto_;
  auto shared = std::make_shared<rt::SecureBytes>(std::move(*kek));
  auto rekeying = rekey(
      [crypto, shared, salt](std::span<const std::uint8_t> mk) {
        return vaultfile::passSlot(*crypto, shared->span(), salt, mk);
      },
      owe);
  std::exception_ptr err;
  try {
    co_await rekeying;
  } catch (...) {
    err = std::current_exception();
  }
  shared->clear();
  if (err) std::rethrow_exception(err);
  if (seal) {
    auto forgetting = forgetOwed(*seal);
    co_await forgetting;
  }
}

rt::Task<bool> DesktopVault::changePassphrase(rt::SecureString oldPassphrase, rt::SecureString newPassphrase) {
  checkNewPassphrase(newPassphrase);
  auto testing = isPassphrase(std::move(oldPassphrase));
  if (!co_await testing) co_return false;
  auto adding = addPassphrase(std::move(newPassphrase), nullptr);
  co_await adding;
  co_return true;
}

rt::Task<bool> DesktopVault::removePassphrase(rt::SecureString passphrase, SystemSeal& seal) {
  auto testing = isPassphrase(std::move(passphrase));
  if (!co_await testing) co_return false;
  if (!masterKey_ || !vaultId_) throw VaultLocked();
  auto kek = std::make_shared<rt::SecureBytes>(rt::randomSecret(32));
  std::exception_ptr err;
  try {
    auto keeping = seal.keep(*vaultId_, *kek);
    SealedSecret secret = co_await keeping;
    auto crypto = crypto_;
    auto rekeying = rekey(
        [crypto, kek, secret](std::span<const std::uint8_t> mk) {
          return vaultfile::systemSlot(*crypto, secret, kek->span(), mk);
        },
        false);
    co_await rekeying;
  } catch (...) {
    err = std::current_exception();
  }
  kek->clear();
  if (err) std::rethrow_exception(err);
  co_return true;
}

rt::Task<bool> DesktopVault::isPassphrase(rt::SecureString passphrase) {
  if (!masterKey_) throw VaultLocked();
  const VaultSlot* found = nullptr;
  for (const auto& s : slots_) {
    if (s.kind == 1) {
      found = &s;
      break;
    }
  }
  if (!found) co_return false;
  const VaultSlot slot = *found;
  auto deriving = passKek(slot, passphrase);
  auto kek = co_await deriving;
  if (!kek) co_return false;
  auto parts = vaultfile::passSlotParts(slot.bytes);
  auto mk = vaultfile::unwrap(*crypto_, kek->span(), parts->nonce, parts->wrappedKey);
  kek->clear();
  if (!mk) co_return false;
  if (!masterKey_) throw VaultLocked();
  co_return rt::constantTimeEqual(mk->span(), masterKey_->span());
}

rt::Task<bool> DesktopVault::checkSlot(std::vector<std::uint8_t> slotBytes, rt::SecureString passphrase) {
  if (slotBytes.size() != kPassSlotLen) co_return false;
  VaultSlot slot{1, std::move(slotBytes)};
  auto deriving = passKek(slot, passphrase);
  auto kek = co_await deriving;
  if (!kek) co_return false;
  auto parts = vaultfile::passSlotParts(slot.bytes);
  auto mk = vaultfile::unwrap(*crypto_, kek->span(), parts->nonce, parts->wrappedKey);
  kek->clear();
  co_return mk.has_value();
}

rt::Task<void> DesktopVault::rehearseWrite(Key masterKey, std::vector<VaultSlot> slots) {
  if (!entries_) throw VaultLocked();
  auto alive = alive_;
  auto before = tail_;
  rt::Completer<void> ended;
  tail_ = ended.task();
  std::exception_ptr err;
  try {
    try {
      co_await before;
    } catch (...) {
      // The previous change reports its own failure to its caller; this one runs after it either way.
    }
    auto turn = nextTurn();
    co_await turn;
    if (!*alive || !isOpen()) throw VaultLocked();
    // Sealed on the writer, like a real write, and thrown away.
    auto sealing = writer_->run([crypto = crypto_, id = *vaultId_, entries = entries_, slots, masterKey] {
      auto bytes = vaultfile::fileOf(*crypto, id, *entries, slots, masterKey->span());
      rt::secureZero(bytes);
    });
    co_await sealing;
  } catch (...) {
    err = std::current_exception();
  }
  ended.complete();
  if (err) std::rethrow_exception(err);
}

rt::Task<std::vector<std::uint8_t>> DesktopVault::rehearseAdd(rt::SecureString passphrase, SystemSeal* seal) {
  checkNewPassphrase(passphrase);
  if (!masterKey_) throw VaultLocked();
  const auto salt = randomArray<16>();
  auto deriving = crypto_->keyOf(passphrase, salt, kVaultCost);
  auto kek = co_await deriving;
  if (!kek) throw std::logic_error("no key from the engine");
  Key mk = shareKey(rt::randomSecret(32));
  VaultSlot slot = vaultfile::passSlot(*crypto_, kek->span(), salt, mk->span());
  kek->clear();
  auto writing = rehearseWrite(mk, {slot});
  co_await writing;
  if (seal && vaultId_) {
    auto rehearsing = seal->rehearse(*vaultId_, false);
    co_await rehearsing;
    auto writing2 = rehearseWrite(mk, {slot});
    co_await writing2;
  }
  co_return slot.bytes;
}

rt::Task<void> DesktopVault::rehearseRemove(SystemSeal& seal) {
  if (!masterKey_ || !vaultId_) throw VaultLocked();
  rt::SecureBytes kek = rt::randomSecret(32);
  rt::SecureBytes mk = rt::randomSecret(32);
  auto rehearsing = seal.rehearse(*vaultId_, true);
  auto secret = co_await rehearsing;
  SealedSecret s = secret ? *secret : SealedSecret{1, {}};
  VaultSlot slot = vaultfile::systemSlot(*crypto_, s, kek.span(), mk.span());
  auto writing = rehearseWrite(shareKey(std::move(mk)), {slot});
  co_await writing;
}

// --- Ending ------------------------------------------------------------------------------

void DesktopVault::close() {
  masterKey_.reset();
  // Every entry is a secret of its own allocation: they are zeroed and freed on
  // the writer rather than here.
  if (entries_) dropOnWriter(std::exchange(entries_, nullptr));
  ++generation_;
  // Changes not yet written fail; the write under way answers its own.
  auto queued = std::move(pending_);
  pending_.clear();
  for (auto& c : queued) c->durable.failWith(VaultLocked());
}

void DesktopVault::destroy() {
  close();
  // A write under way ends first (one small file), so that no rename brings a
  // vault back after the overwrite below.
  writer_->stop();
  writer_ = std::make_unique<rt::SerialWorker>("vault writer");
  for (const std::string& p : {path_, path_ + ".new"}) {
    try {
      auto f = rt::file(p);
      if (!f->exists()) continue;
      const auto n = f->length();
      {
        auto out = f->open(rt::FileMode::append);
        std::exception_ptr err;
        try {
          out->setPosition(0);
          auto noise = rt::randomBytes(static_cast<std::size_t>(n));
          out->write(noise);
          out->flush();
        } catch (...) {
          err = std::current_exception();
        }
        try {
          out->close();
        } catch (...) {
          // Cleanup on a path that may already have failed: the first error is the one rethrown.
        }
        if (err) std::rethrow_exception(err);
      }
      f->remove();
    } catch (...) {
      // Best-effort overwrite and delete of a leftover file.
    }
  }
  syncFolder(rt::dirName(path_));
}

rt::Task<void> DesktopVault::forgetSystem(SystemSeal& seal) {
  if (!vaultId_) co_return;
  try {
    auto forgetting = seal.forget(*vaultId_);
    co_await forgetting;
  } catch (...) {
    traceError("vault forget", std::current_exception());
  }
}

rt::Task<void> DesktopVault::forgetOwed(SystemSeal& seal) {
  if (!vaultId_ || !entries_ || !entries_->find(kForgetMark)) co_return;
  auto alive = alive_;
  bool gone = false;
  try {
    auto forgetting = seal.forget(*vaultId_);
    gone = co_await forgetting;
  } catch (...) {
    co_return;
  }
  if (!*alive || !gone || !isOpen()) co_return;
  try {
    auto removing = remove(kForgetMark);
    co_await removing;
  } catch (...) {
    traceError("vault forget mark", std::current_exception());
  }
}

}  // namespace velmo::desktop
