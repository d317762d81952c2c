// The keyring seal against a real Secret Service (gnome-keyring on a private
// session bus), and without one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/keyring.h"
#include "desktop/vault.h"
#include "../desktop_test_util.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(60));
}

VaultId idOf(std::uint8_t seed) {
  VaultId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = std::uint8_t(seed + i);
  return id;
}

bool noService() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return !bus || std::string(bus).find("nonexistent") != std::string::npos;
}

TEST(KeyringSealTest, CallsNeverRunOnTheInterfaceThread) {
  EXPECT_THROW(FfiSecretApi().there(KeyringSeal::probeAttributes()), std::logic_error);
  EXPECT_EQ(KeyringSeal::hexOf(idOf(0xf0)).substr(0, 4), "f0f1");
}

TEST(KeyringSealTest, KeepFetchForget) {
  if (noService()) GTEST_SKIP() << "no session bus";
  KeyringSeal seal;
  if (!wait(seal.works())) GTEST_SKIP() << "no Secret Service answers here";
  const VaultId id = idOf(1);
  rt::SecureBytes key = rt::randomSecret(32);
  SealedSecret s = wait(seal.keep(id, key));
  EXPECT_EQ(s.kind, 1);
  EXPECT_TRUE(s.extra.empty());
  EXPECT_EQ(wait(seal.fetch(id, 1)), key);
  rt::SecureBytes again = rt::randomSecret(32);
  wait(seal.keep(id, again));  // replaces the item's secret
  EXPECT_EQ(wait(seal.fetch(id, 1)), again);
  try {
    wait(seal.fetch(id, 2));
    ADD_FAILURE();
  } catch (const SealError& e) {
    EXPECT_EQ(e.fail(), SealFail::missing);
    EXPECT_STREQ(e.what(), "SealError(SealFail.missing)");
  }
  EXPECT_TRUE(wait(seal.forget(idOf(99)))) << "nothing to remove";
  EXPECT_TRUE(wait(seal.forget(id)));
  try {
    wait(seal.fetch(id, 1));
    ADD_FAILURE();
  } catch (const SealError& e) {
    EXPECT_EQ(e.fail(), SealFail::missing);
  }
  EXPECT_EQ(wait(seal.rehearse(id, false)), std::nullopt);
  EXPECT_EQ(wait(seal.rehearse(id, true))->kind, 1);
}

TEST(KeyringSealTest, AKeyringLockedVault) {
  if (noService()) GTEST_SKIP() << "no session bus";
  KeyringSeal seal;
  if (!wait(seal.works())) GTEST_SKIP() << "no Secret Service answers here";
  testing::TempDir dir;
  DesktopVault v(dir / "vault.kv");
  wait(v.createSealed(seal));
  wait(v.write("k", rt::SecureString("v")));
  v.close();
  DesktopVault w(dir / "vault.kv");
  EXPECT_EQ(wait(w.openSealed(seal)), SealedOpen::opened);
  EXPECT_EQ(w.read("k")->view(), "v");
  w.destroy();
  wait(w.forgetSystem(seal));
  DesktopVault x(dir / "vault.kv");
  EXPECT_FALSE(x.exists());
}

TEST(KeyringSealTest, NoSecretService) {
  if (!noService()) GTEST_SKIP() << "a session bus is here";
  KeyringSeal seal;
  EXPECT_FALSE(wait(seal.works()));
  auto fails = [](auto task, SealFail want) {
    try {
      wait(task);
      ADD_FAILURE() << "no failure";
    } catch (const SealError& e) {
      EXPECT_EQ(e.fail(), want);
    }
  };
  fails(seal.keep(idOf(1), rt::randomSecret(32)), SealFail::refused);
  fails(seal.fetch(idOf(1), 1), SealFail::unreachable);
  fails(seal.rehearse(idOf(1), true), SealFail::refused);
  EXPECT_FALSE(wait(seal.forget(idOf(1))));
  EXPECT_EQ(wait(seal.rehearse(idOf(1), false)), std::nullopt);
}

}  // namespace
}  // namespace velmo::desktop
