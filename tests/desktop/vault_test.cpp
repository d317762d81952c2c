// The desktop vault file, its operations and the stores kept in it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "desktop/sealed_format.h"
#include "desktop/vault.h"
#include "desktop/vault_stores.h"
#include "desktop_test_util.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {
using testing::rawRead;
using testing::rawWrite;

#ifdef VELMO_TEST_HOOKS
// These tests are about the vault file and its operations, not the passphrase
// derivation (the core's tests cover it): every derivation of the program takes
// the lowest cost, set before any test derives.
const bool kCheapKeyDerivation = [] {
  setVaultKeyCostForTesting(kMinVaultCost);
  return true;
}();
#endif

rt::SecureString pass(const char* s) { return rt::SecureString(s); }
const char* kPass = "correct horse battery staple";

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(60));
}

// The keyring stand-in: keys in memory, with a switch for an unreachable keyring.
class MemorySeal final : public SystemSeal {
 public:
  bool unreachable = false;
  bool refuse = false;
  int forgets = 0;
  std::map<std::string, rt::SecureBytes> items;

  rt::Task<bool> works() override { co_return !unreachable; }
  rt::Task<SealedSecret> keep(VaultId id, rt::SecureBytes key) override {
    if (refuse || unreachable) throw SealError(SealFail::refused);
    items[KeyringSeal::hexOf(id)] = std::move(key);
    co_return SealedSecret{1, {}};
  }
  rt::Task<rt::SecureBytes> fetch(VaultId id, int kind) override {
    if (kind != 1) throw SealError(SealFail::missing);
    if (unreachable) throw SealError(SealFail::unreachable);
    auto it = items.find(KeyringSeal::hexOf(id));
    if (it == items.end()) throw SealError(SealFail::missing);
    co_return it->second;
  }
  rt::Task<bool> forget(VaultId id) override {
    ++forgets;
    if (unreachable) co_return false;
    items.erase(KeyringSeal::hexOf(id));
    co_return true;
  }
  rt::Task<std::optional<SealedSecret>> rehearse(VaultId, bool probe) override {
    if (probe && unreachable) throw SealError(SealFail::refused);
    if (!probe) co_return std::nullopt;
    co_return SealedSecret{1, {}};
  }
};

// Counts key derivations.
class CountingCrypto final : public VaultCrypto {
 public:
  mutable int derivations = 0;
  EngineVaultCrypto inner;
  rt::SecureBytes seal(std::span<const std::uint8_t> k, std::span<const std::uint8_t> b) const override {
    return inner.seal(k, b);
  }
  std::optional<rt::SecureBytes> open(std::span<const std::uint8_t> k, std::span<const std::uint8_t> b) const override {
    return inner.open(k, b);
  }
  rt::Task<std::optional<rt::SecureBytes>> keyOf(rt::SecureString p, std::array<std::uint8_t, 16> s,
                                                 int cost) const override {
    ++derivations;
    return inner.keyOf(std::move(p), s, cost);
  }
};

// A disk that can be told to fail, before or after it has written the ".new" file.
// Its switches are read on the vault's writer thread.
class SwitchDisk final : public VaultDisk {
 public:
  std::atomic<bool> fail = false;
  std::atomic<bool> failAfterNew = false;
  RealVaultDisk real;
  void replace(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (fail) throw rt::FileSystemError("disk full", path, 28);
    if (failAfterNew) {
      rawWrite(path + ".new", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      throw std::runtime_error("killed before the rename");
    }
    real.replace(path, bytes);
  }
};

// A disk whose writes wait at a gate until the test opens it; it counts the
// writes it has begun and finished.
class GateDisk final : public VaultDisk {
 public:
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  std::atomic<int> begun = 0;
  std::atomic<int> finished = 0;
  std::atomic<bool> onInterfaceThread = false;
  std::thread::id interfaceThread = std::this_thread::get_id();
  RealVaultDisk real;
  void replace(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (std::this_thread::get_id() == interfaceThread) onInterfaceThread = true;
    ++begun;
    {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return open; });
    }
    real.replace(path, bytes);
    ++finished;
  }
  void setOpen(bool on) {
    {
      std::lock_guard<std::mutex> l(mu);
      open = on;
    }
    cv.notify_all();
  }
};

class VaultTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir / "vault.kv";
  std::shared_ptr<CountingCrypto> crypto = std::make_shared<CountingCrypto>();
  std::shared_ptr<SwitchDisk> disk = std::make_shared<SwitchDisk>();
  MemorySeal seal;

  std::unique_ptr<DesktopVault> make() { return std::make_unique<DesktopVault>(path, crypto, disk); }
  std::unique_ptr<DesktopVault> created() {
    auto v = make();
    wait(v->create(pass(kPass)));
    return v;
  }
  bool opens(const char* p = kPass) {
    auto v = make();
    return wait(v->open(pass(p), seal));
  }
};

TEST_F(VaultTest, AnEmptyVaultIsOneStepAndEveryWriteIsNew) {
  auto v = created();
  EXPECT_TRUE(v->isOpen());
  auto first = rawRead(path);
  EXPECT_EQ(first.size(), 16384u);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "VELV");
  EXPECT_EQ(first[4], 4);
  EXPECT_EQ(v->lockKind(), VaultLockKind::passphrase);
  wait(v->write("a", pass("1")));
  auto a = rawRead(path);
  wait(v->write("a", pass("1")));
  auto b = rawRead(path);
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  EXPECT_FALSE(rt::plainFileSystem()->file(path + ".new")->exists());
  // A large entry takes further steps.
  wait(v->write("big", rt::SecureString(std::string(40000, 'x'))));
  EXPECT_EQ(rawRead(path).size(), 16384u * 3);
  v->close();
  EXPECT_TRUE(opens());
  EXPECT_FALSE(opens("correct horse battery stapler"));
  auto r = make();
  EXPECT_TRUE(wait(r->open(pass(kPass), seal)));
  EXPECT_EQ(r->read("a")->view(), "1");
  EXPECT_EQ(r->read("big")->size(), 40000u);
}

TEST_F(VaultTest, PaddingEndsOnAStep) {
  const std::int64_t reserve = 138 + 16;
  for (std::size_t n : {std::size_t(0), std::size_t(16384 - 4 - 154), std::size_t(16384 - 4 - 154 + 1)}) {
    std::vector<std::uint8_t> text(n, 'a');
    auto p = vaultfile::padded(text, reserve);
    EXPECT_EQ((p.size() + reserve) % 16384, 0u);
    EXPECT_EQ(p.size() + reserve, n <= 16384 - 4 - 154 ? 16384u : 32768u) << n;
    EXPECT_EQ(vaultfile::unpadded(p.span()).size(), n);
  }
  std::vector<std::uint8_t> bad{0, 0, 1, 0, 1, 2};
  EXPECT_THROW(vaultfile::unpadded(bad), std::runtime_error);
  EXPECT_THROW(vaultfile::unpadded(std::vector<std::uint8_t>{0, 0}), std::runtime_error);
}

TEST_F(VaultTest, AnyChangedHeaderByteFailsAndHostileCostsAreNotTried) {
  created()->close();
  const auto good = rawRead(path);
  auto head = vaultfile::headOf(good);
  ASSERT_TRUE(head);
  ASSERT_EQ(head->end, 138);
  // id, slot kind, length, salt, nonce, wrapped key, mix, body.
  for (std::size_t at : {std::size_t(5), std::size_t(20), std::size_t(23), std::size_t(30), std::size_t(50),
                         std::size_t(90), std::size_t(110), std::size_t(137), std::size_t(200), good.size() - 1}) {
    auto bent = good;
    bent[at] ^= 0x01;
    rawWrite(path, bent);
    EXPECT_FALSE(opens()) << "byte " << at;
  }
  // The slot's cost byte (offset 25): out of range is refused without a derivation.
  for (int cost : {0, 9, 19, 255}) {
    auto bent = good;
    bent[25] = std::uint8_t(cost);
    rawWrite(path, bent);
    const int before = crypto->derivations;
    EXPECT_FALSE(opens()) << cost;
    EXPECT_EQ(crypto->derivations, before) << cost;
  }
  // A slot length that runs past the end reads as another version.
  auto cut = good;
  cut[23] = 0xff;
  cut[24] = 0xff;
  rawWrite(path, cut);
  auto v = make();
  EXPECT_FALSE(wait(v->open(pass(kPass), seal)));
  EXPECT_TRUE(v->sawOtherVersion());
  EXPECT_EQ(v->lockKind(), VaultLockKind::otherVersion);
  EXPECT_EQ(wait(v->openSealed(seal)), SealedOpen::otherVersion);
  auto v9 = good;
  v9[4] = 9;
  rawWrite(path, v9);
  EXPECT_EQ(make()->lockKind(), VaultLockKind::otherVersion);
  rawWrite(path, good);
  EXPECT_TRUE(opens());
}

// Builds an older vault file the way the older versions wrote it.
std::vector<std::uint8_t> olderFile(int version, int cost, const std::string& json) {
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 32> mix{};
  rt::randomFill(salt.data(), 16);
  rt::randomFill(mix.data(), 32);
  auto kek = EngineVaultCrypto::deriveNow(rt::SecureString(kPass), salt, cost);
  std::uint8_t bk[32];
  hmacSha256(kek->span(), {mix}, bk);
  std::vector<std::uint8_t> text(json.begin(), json.end());
  rt::SecureBytes body = version == 3 ? vaultfile::padded(text, 54 + 16) : rt::SecureBytes(text.data(), text.size());
  auto sealed = EngineVaultCrypto().seal({bk, 32}, body.span());
  std::vector<std::uint8_t> out{'V', 'E', 'L', 'V', std::uint8_t(version)};
  if (version != 1) out.push_back(std::uint8_t(cost));
  out.insert(out.end(), salt.begin(), salt.end());
  out.insert(out.end(), mix.begin(), mix.end());
  out.insert(out.end(), sealed.data(), sealed.data() + sealed.size());
  return out;
}

TEST_F(VaultTest, OlderVersionsOpenAndAreRewritten) {
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    rawWrite(path, olderFile(version, version == 1 ? 15 : 12, R"({"k":"v","n":5,"o":{}})"));
    EXPECT_EQ(make()->lockKind(), VaultLockKind::passphrase);
    EXPECT_FALSE(opens("wrong passphrase here"));
    auto v = make();
    ASSERT_TRUE(wait(v->open(pass(kPass), seal)));
    EXPECT_EQ(v->read("k")->view(), "v");
    EXPECT_FALSE(v->read("n")) << "members of other kinds are dropped";
    auto now = rawRead(path);
    EXPECT_EQ(now[4], 4);
    EXPECT_EQ(now.size() % 16384, 0u);
    auto head = vaultfile::headOf(now);
    ASSERT_EQ(head->slots.size(), 1u);
    EXPECT_EQ(head->slots[0].bytes[0], 17) << "rewritten with cost 17";
    EXPECT_TRUE(opens());
  }
  // A hostile cost in an older file is refused without a derivation.
  auto hostile = olderFile(2, 12, "{}");
  hostile[5] = 250;
  rawWrite(path, hostile);
  const int before = crypto->derivations;
  EXPECT_FALSE(opens());
  EXPECT_EQ(crypto->derivations, before);
  rawWrite(path, std::vector<std::uint8_t>{'V', 'E', 'L', 'V', 2, 17});
  EXPECT_FALSE(opens());
}

TEST_F(VaultTest, ReadsSeeQueuedWritesAndFailuresRevert) {
  auto v = created();
  wait(v->write("k", pass("old")));
  disk->fail = true;
  auto w = v->write("k", pass("new"));
  EXPECT_EQ(v->read("k")->view(), "new") << "read your writes";
  EXPECT_THROW(wait(w), rt::FileSystemError);
  EXPECT_EQ(v->read("k")->view(), "old");
  disk->fail = false;
  // Later changes still run, in order.
  auto a = v->write("x", pass("1"));
  auto b = v->write("x", pass("2"));
  auto c = v->remove("k");
  wait(c);
  EXPECT_TRUE(a.done() && b.done());
  EXPECT_EQ(v->read("x")->view(), "2");
  EXPECT_FALSE(v->read("k"));
  // A kill between the ".new" file and the rename leaves the old file whole.
  const auto before = rawRead(path);
  disk->failAfterNew = true;
  EXPECT_ANY_THROW(wait(v->write("y", pass("3"))));
  disk->failAfterNew = false;
  EXPECT_EQ(rawRead(path), before);
  v->close();
  auto r = make();
  ASSERT_TRUE(wait(r->open(pass(kPass), seal)));
  EXPECT_EQ(r->read("x")->view(), "2");
  EXPECT_FALSE(r->read("y"));
}

TEST_F(VaultTest, WritesRunOffTheInterfaceThreadFoldAndAnswerWhenDurable) {
  auto gate = std::make_shared<GateDisk>();
  auto v = std::make_unique<DesktopVault>(path, crypto, gate);
  wait(v->create(pass(kPass)));
  gate->onInterfaceThread = false;  // creating writes in place; the writes below must not
  const int atStart = gate->finished;
  gate->setOpen(false);
  auto first = v->write("p0", pass("0"));
  ASSERT_TRUE(rt::pumpUntil([&] { return gate->begun > atStart; }, std::chrono::seconds(30)));
  // While the first write waits at the disk, the loop runs on and 99 more
  // changes queue up; none of them, nor the first, is answered yet.
  std::vector<rt::Task<void>> rest;
  for (int i = 1; i < 100; ++i) rest.push_back(v->write("p" + std::to_string(i), pass(std::to_string(i).c_str())));
  rest.push_back(v->remove("p0"));
  rt::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_FALSE(first.done());
  for (auto& t : rest) EXPECT_FALSE(t.done());
  EXPECT_EQ(v->read("p99")->view(), "99") << "reads see queued changes";
  EXPECT_FALSE(v->read("p0"));
  // Each answer comes only after the write that holds its change has finished.
  int finishedAtFirst = -1;
  first.onDone([&] { finishedAtFirst = gate->finished; });
  std::vector<int> finishedAtRest(rest.size(), -1);
  for (std::size_t i = 0; i < rest.size(); ++i) rest[i].onDone([&, i] { finishedAtRest[i] = gate->finished; });
  gate->setOpen(true);
  wait(first);
  for (auto& t : rest) wait(t);
  EXPECT_EQ(finishedAtFirst, atStart + 1);
  for (int n : finishedAtRest) EXPECT_EQ(n, atStart + 2);
  // The burst after the first change went to the disk as one write.
  EXPECT_EQ(gate->finished, atStart + 2);
  EXPECT_FALSE(gate->onInterfaceThread);
  v->close();
  auto r = make();
  ASSERT_TRUE(wait(r->open(pass(kPass), seal)));
  EXPECT_FALSE(r->read("p0"));
  for (int i = 1; i < 100; ++i) EXPECT_EQ(r->read("p" + std::to_string(i))->view(), std::to_string(i));
}

TEST_F(VaultTest, AFailedFoldedWriteFailsEveryChangeInItAndKeepsTheOldFile) {
  auto v = created();
  wait(v->write("kept", pass("1")));
  const auto before = rawRead(path);
  disk->failAfterNew = true;  // as if the program died between the ".new" file and the rename
  auto a = v->write("a", pass("1"));
  auto b = v->write("b", pass("2"));
  EXPECT_ANY_THROW(wait(a));
  EXPECT_ANY_THROW(wait(b));
  disk->failAfterNew = false;
  EXPECT_EQ(rawRead(path), before);
  EXPECT_FALSE(v->read("a"));
  EXPECT_FALSE(v->read("b"));
  v->close();
  auto r = make();
  ASSERT_TRUE(wait(r->open(pass(kPass), seal)));
  EXPECT_EQ(r->read("kept")->view(), "1");
  EXPECT_FALSE(r->read("a"));
}

TEST_F(VaultTest, ClosingFailsQueuedChanges) {
  auto v = created();
  wait(v->write("kept", pass("1")));
  const auto before = rawRead(path);
  auto a = v->write("a", pass("1"));
  auto b = v->write("b", pass("2"));
  v->close();
  EXPECT_THROW(wait(a), VaultLocked);
  EXPECT_THROW(wait(b), VaultLocked);
  EXPECT_EQ(rawRead(path), before);
  EXPECT_THROW(v->read("kept"), VaultLocked);
  EXPECT_THROW(wait(v->write("c", pass("3"))), VaultLocked);
  EXPECT_THROW(wait(v->rehearseRemove(seal)), VaultLocked);
}

TEST_F(VaultTest, PassphraseRules) {
  auto v = make();
  std::string emoji;
  for (int i = 0; i < 12; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string eleven = emoji.substr(0, 11 * 4);
  try {
    wait(v->create(rt::SecureString(eleven)));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "passphrase too short");
  }
  EXPECT_THROW(wait(v->create(rt::SecureString(std::string("abcdefghijkl\0mnop", 17)))), std::invalid_argument);
  EXPECT_FALSE(v->exists());
  wait(v->create(rt::SecureString(emoji)));
  v->close();
  EXPECT_TRUE(opens(emoji.c_str()));
  try {
    wait(make()->create(pass(kPass)));
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "a vault is already there");
  }
  auto w = make();
  ASSERT_TRUE(wait(w->open(rt::SecureString(emoji), seal)));
  EXPECT_THROW(wait(w->changePassphrase(pass("wrong"), pass("short"))), std::invalid_argument);
  const auto before = rawRead(path);
  EXPECT_FALSE(wait(w->changePassphrase(pass("wrong old passphrase"), pass(kPass))));
  EXPECT_EQ(rawRead(path), before);
  EXPECT_TRUE(wait(w->changePassphrase(rt::SecureString(emoji), pass(kPass))));
  EXPECT_TRUE(opens());
  EXPECT_FALSE(opens(emoji.c_str()));
}

TEST_F(VaultTest, KeyringLockedVaults) {
  auto v = make();
  wait(v->createSealed(seal));
  EXPECT_FALSE(v->hasPassphrase());
  wait(v->write("e", pass("1")));
  const VaultId id = *v->vaultId();
  v->close();
  EXPECT_EQ(make()->lockKind(), VaultLockKind::system);
  EXPECT_FALSE(opens()) << "a passphrase does not open a keyring vault";
  EXPECT_EQ(wait(make()->openSealed(seal)), SealedOpen::opened);
  seal.unreachable = true;
  EXPECT_EQ(wait(make()->openSealed(seal)), SealedOpen::unreachable);
  seal.unreachable = false;

  // Adding a passphrase: one passphrase slot and the owed removal, then the mark goes.
  auto o = make();
  ASSERT_EQ(wait(o->openSealed(seal)), SealedOpen::opened);
  seal.unreachable = true;
  wait(o->addPassphrase(pass(kPass), &seal));
  EXPECT_TRUE(o->read("velmo.vault.forget")) << "the keyring did not confirm";
  EXPECT_EQ(o->vaultId(), id);
  ASSERT_EQ(o->slots().size(), 1u);
  EXPECT_EQ(o->slots()[0].kind, 1);
  o->close();
  seal.unreachable = false;
  auto p = make();
  ASSERT_TRUE(wait(p->open(pass(kPass), seal)));
  rt::pumpUntil([&] { return !p->read("velmo.vault.forget"); }, std::chrono::seconds(10));
  EXPECT_FALSE(p->read("velmo.vault.forget")) << "the next open retried";
  EXPECT_TRUE(seal.items.empty());
  EXPECT_EQ(wait(p->openSealed(seal)), SealedOpen::missing);

  // Removing it again: a system slot under the same vault id.
  auto q = make();
  ASSERT_TRUE(wait(q->open(pass(kPass), seal)));
  EXPECT_FALSE(wait(q->removePassphrase(pass("not the passphrase"), seal)));
  EXPECT_TRUE(wait(q->removePassphrase(pass(kPass), seal)));
  EXPECT_EQ(q->vaultId(), id);
  q->close();
  EXPECT_EQ(wait(make()->openSealed(seal)), SealedOpen::opened);
  EXPECT_THROW(make()->read("e"), VaultLocked) << "a vault never opened is shut";
}

TEST_F(VaultTest, RehearsalsChangeNothing) {
  auto v = created();
  const auto before = rawRead(path);
  auto slot = wait(v->rehearseAdd(pass("another passphrase"), &seal));
  EXPECT_EQ(slot.size(), 81u);
  EXPECT_TRUE(wait(v->checkSlot(slot, pass("another passphrase"))));
  EXPECT_FALSE(wait(v->checkSlot(slot, pass("another passphrasf"))));
  wait(v->rehearseRemove(seal));
  EXPECT_EQ(rawRead(path), before);
  EXPECT_TRUE(seal.items.empty());
  EXPECT_TRUE(wait(v->isPassphrase(pass(kPass))));
}

TEST_F(VaultTest, DestroyAndForget) {
  auto v = make();
  wait(v->createSealed(seal));
  rawWrite(path + ".new", {1, 2, 3});
  v->destroy();
  EXPECT_FALSE(testing::rawExists(path));
  EXPECT_FALSE(testing::rawExists(path + ".new"));
  EXPECT_EQ(seal.items.size(), 1u);
  wait(v->forgetSystem(seal));
  EXPECT_TRUE(seal.items.empty());
}

TEST(VaultEntriesTest, JsonRoundTripKeepsOrderAndDropsOtherMembers) {
  VaultEntries e;
  e.set("z", rt::SecureString("1"));
  e.set("a", rt::SecureString("quote \" back \\ nl \n \x01 \xc3\xa9"));
  auto json = e.toJson();
  auto back = VaultEntries::fromJson(json.span());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
  EXPECT_EQ(back->items()[0].first, "z");
  std::string mixed = R"({"s":"x","n":1,"o":{"a":"b"},"l":["x"]})";
  auto m = VaultEntries::fromJson(rt::bytesOf(mixed));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 1u);
  for (std::string bad : {std::string("[]"), std::string("{"), std::string("\"x\""), std::string("{\"a\":\"\xff\"}")}) {
    EXPECT_FALSE(VaultEntries::fromJson(rt::bytesOf(bad))) << bad;
  }
}

// --- Stores ---------------------------------------------------------------------------------

TEST_F(VaultTest, PreferencesKeepTheirTypes) {
  auto v = created();
  VaultPrefs prefs(*v);
  EXPECT_TRUE(wait(prefs.setValue("options.count", std::int64_t(3))));
  EXPECT_TRUE(wait(prefs.setValue("options.ratio", 3.0)));
  EXPECT_TRUE(wait(prefs.setValue("options.on", true)));
  EXPECT_TRUE(wait(prefs.setValue("options.list", std::vector<std::string>{"a", "b"})));
  EXPECT_TRUE(wait(prefs.setValue("options.name", std::string("x"))));
  EXPECT_TRUE(wait(prefs.setValue("other.key", std::string("hidden"))));
  auto all = wait(prefs.getAll());
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(std::get<std::int64_t>(all.at("options.count")), 3);
  EXPECT_EQ(std::get<double>(all.at("options.ratio")), 3.0);
  EXPECT_EQ(std::get<bool>(all.at("options.on")), true);
  EXPECT_EQ(std::get<std::vector<std::string>>(all.at("options.list")).size(), 2u);
  EXPECT_FALSE(all.count("other.key"));
  // Two changes in a row both land.
  auto a = prefs.setValue("options.a", std::int64_t(1));
  auto b = prefs.setValue("options.b", std::int64_t(2));
  wait(b);
  wait(a);
  all = wait(prefs.getAll());
  EXPECT_TRUE(all.count("options.a") && all.count("options.b"));
  // Removing an absent key writes nothing; clear always writes.
  auto before = rawRead(path);
  EXPECT_TRUE(wait(prefs.remove("options.absent")));
  EXPECT_EQ(rawRead(path), before);
  EXPECT_TRUE(wait(prefs.clear()));
  EXPECT_NE(rawRead(path), before);
  EXPECT_TRUE(wait(prefs.getAll()).empty());
  EXPECT_EQ(std::get<std::string>(prefs.all().at("other.key")), "hidden") << "survives clear";
  // Through the preferences component.
  rt::Preferences::installStore(std::make_shared<VaultPrefs>(*v));
  auto* p = wait(rt::Preferences::instance());
  wait(p->setDouble("d", 2.5));
  wait(p->reload());
  EXPECT_EQ(p->getDouble("d"), 2.5);
  rt::Preferences::installStore(nullptr);
  // A malformed entry fails every read and write.
  wait(v->write("velmo.prefs", pass(R"({"options.x":["i","nope"]})")));
  EXPECT_ANY_THROW(wait(prefs.getAll()));
  EXPECT_ANY_THROW(wait(prefs.setValue("options.y", true)));
  v->close();
  EXPECT_THROW(wait(prefs.getAll()), VaultLocked);
  EXPECT_THROW(wait(prefs.setValue("options.y", true)), VaultLocked);
}

TEST_F(VaultTest, SecureStorageItems) {
  auto v = created();
  VaultStorage storage(*v);
  VaultPrefs prefs(*v);
  wait(storage.write("wrem.db.passphrase", pass("k1")));
  wait(storage.write("theme_light", pass("true")));
  wait(v->write("velmo.files", pass("AAAA")));
  wait(prefs.setValue("options.x", true));
  EXPECT_EQ(wait(storage.read("wrem.db.passphrase"))->view(), "k1");
  wait(storage.write("theme_light", std::nullopt));
  EXPECT_FALSE(wait(storage.read("theme_light")));
  wait(storage.deleteAll());
  EXPECT_FALSE(wait(storage.read("wrem.db.passphrase")));
  EXPECT_TRUE(v->read("velmo.files")) << "the sealed folders' key stays";
  EXPECT_EQ(wait(prefs.getAll()).size(), 1u) << "the preferences stay";
  wait(v->deleteAll());
  EXPECT_FALSE(v->read("velmo.files")) << "the full wipe empties everything";
  v->close();
  EXPECT_THROW(wait(storage.read("x")), VaultLocked);
  EXPECT_THROW(wait(storage.write("x", pass("1"))), VaultLocked);
}

}  // namespace
}  // namespace velmo::desktop
