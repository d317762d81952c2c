// The seeded pairs the network engine finds after the boot: read from the real
// everyday database and from the vault's while it is open beside it; once the
// vault shuts its pairs are gone, and a list taken before the shut refuses
// instead of reading the closed vault.
#include <filesystem>
#include <unistd.h>

#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/pair_dbs.h"
#include "core_fixture.h"
#include "engine/pair_args.h"

namespace coretest {

namespace {

std::string hexOf(std::uint8_t b) {
  static const char* d = "0123456789abcdef";
  std::string one{d[b >> 4], d[b & 15]};
  std::string out;
  for (int i = 0; i < 32; ++i) out += one;
  return out;
}

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

std::string refusalOf(const rt::Task<std::string>& t) {
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(30));
  try {
    t.get();
  } catch (const engine::PairRefusal& r) {
    return r.reason();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "not refused";
}

}  // namespace

class PairDbsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-pairs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    engine::setPairDbs(nullptr);
  }
  void TearDown() override {
    engine::setPairDbs(nullptr);
    db::setCurrentSession(db::Session::plain(db::liveDb()));
    if (vault) wait(vault->close());
    wait(db::liveDb()->close());
    CoreTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A contact of the key under an identity, and a seeded pair row when a seed byte is given.
  static void seed(db::WremDb& d, const std::string& id, const std::string& key, std::int64_t ident,
                   std::optional<std::uint8_t> seedByte) {
    db::Db conn = wait(d.open());
    db::Args contact{id, id + ".onion", key, std::int64_t(0), std::int64_t(0), ident, "05" + key};
    wait(conn->execute(
        "INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, ident, ikey) VALUES (?, ?, ?, ?, ?, ?, ?)",
        contact));
    if (!seedByte) return;
    db::Args pair{ident, "05" + key, db::Blob(32, *seedByte)};
    wait(conn->execute("INSERT INTO pairs (ident, peer, their_device, my_device, conv, seed) VALUES (?, ?, 1, 1, 4, ?)",
                       pair));
  }

  std::filesystem::path dir;
  std::shared_ptr<db::WremDb> vault;
  const std::string everydayKey = std::string(64, 'a');
  const std::string vaultKey = std::string(64, 'b');
  const std::string otherKey = std::string(64, 'c');
};

TEST_F(PairDbsTest, TheBootHandsBothDatabasesToTheEngineAndTheVaultGoesWhenItShuts) {
  EXPECT_TRUE(engine::_pairDbs().empty());
  finish(app->boot());
  ASSERT_TRUE(app->booted);

  seed(*db::liveDb(), "alpha-beta-gamma", everydayKey, 0, 0x11);
  seed(*db::liveDb(), "delta-echo-fox", otherKey, 2, std::nullopt);
  vault = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, '7')));
  seed(*vault, "hidden-one-peer", vaultKey, 0, 0x22);
  db::setCurrentSession(wait(db::Session::withVault(db::liveDb(), vault)));

  EXPECT_EQ(engine::_pairDbs().size(), 2u);
  struct Case {
    const char* what;
    std::int32_t ident;
    std::string key, arg;
  } found[] = {
      {"the everyday pair, key given in upper case", 0, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       everydayKey + "." + hexOf(0x11)},
      {"the vault's pair", 0, vaultKey, vaultKey + "." + hexOf(0x22)},
      {"a contact of identity 2 without a pair row", 2, otherKey, otherKey},
  };
  for (const auto& c : found) EXPECT_EQ(wait(engine::pairArgOf(c.ident, c.key)), c.arg) << c.what;
  EXPECT_EQ(refusalOf(engine::pairArgOf(0, otherKey)), "another identity");

  // A list taken while the vault was open, and reads already made of it.
  const std::vector<engine::PairDb> before = engine::_pairDbs();
  ASSERT_EQ(before.size(), 2u);
  engine::PairDbReads openReads = wait(before[1].open());

  db::setCurrentSession(db::Session::plain(db::liveDb()));
  wait(vault->close());

  EXPECT_EQ(engine::_pairDbs().size(), 1u);
  EXPECT_EQ(wait(engine::pairArgOf(0, vaultKey)), vaultKey);  // its seed went with the vault
  EXPECT_EQ(wait(engine::pairArgOf(0, everydayKey)), everydayKey + "." + hexOf(0x11));
  // Nothing reads the closed vault: the old list and the old reads refuse.
  EXPECT_EQ(refusalOf(engine::pairArgOf(0, vaultKey, before)), "container (VaultShut)");
  EXPECT_ANY_THROW(wait(openReads.pairRow(0, "05" + vaultKey)));
  EXPECT_ANY_THROW(wait(openReads.contactIdents(vaultKey, "05" + vaultKey)));
}

TEST_F(PairDbsTest, AVaultBesideAnotherPrimaryIsNotConsulted) {
  finish(app->boot());
  vault = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, '7')));
  seed(*vault, "hidden-one-peer", vaultKey, 0, 0x22);
  auto decoy = std::make_shared<db::WremDb>(db::WremContainer::quiet());
  wait(decoy->open());
  db::setCurrentSession(wait(db::Session::withVault(decoy, vault)));
  EXPECT_EQ(engine::_pairDbs().size(), 1u);
  EXPECT_EQ(wait(engine::pairArgOf(0, vaultKey)), vaultKey);
  db::setCurrentSession(db::Session::plain(db::liveDb()));
  wait(decoy->close());
}

}  // namespace coretest
