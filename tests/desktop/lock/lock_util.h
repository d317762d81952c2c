#pragma once
// Helpers of the lock screen tests: a quick key derivation, a keyring stand-in
// that can be slowed, refused or made unreachable, and a vault fixture.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "desktop/keyring.h"
#include "desktop/trace.h"
#include "desktop/vault.h"
#include "desktop_test_util.h"
#include "runtime/loop.h"
#include "ui/text_input.h"

namespace velmo::locktest {

using namespace velmo::desktop;

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(60));
}
inline bool pumpTill(const std::function<bool()>& done) { return rt::pumpUntil(done, std::chrono::seconds(30)); }

// The engine's sealing with a quick stand-in for the passphrase derivation.
class QuickCrypto final : public VaultCrypto {
 public:
  EngineVaultCrypto inner;
  // While set, the derivation waits for it (a slow computer).
  mutable std::optional<rt::Completer<void>> gate;
  rt::SecureBytes seal(std::span<const std::uint8_t> k, std::span<const std::uint8_t> b) const override {
    return inner.seal(k, b);
  }
  std::optional<rt::SecureBytes> open(std::span<const std::uint8_t> k, std::span<const std::uint8_t> b) const override {
    return inner.open(k, b);
  }
  rt::Task<std::optional<rt::SecureBytes>> keyOf(rt::SecureString p, std::array<std::uint8_t, 16> salt,
                                                 int) const override {
    if (gate) {
      auto waiting = gate->task();
      co_await waiting;
    }
    rt::SecureBytes k(32);
    std::uint32_t x = 2166136261u;
    for (char c : p.view()) x = (x ^ std::uint8_t(c)) * 16777619u;
    for (std::size_t i = 0; i < 32; ++i) {
      x = (x ^ salt[i % 16]) * 16777619u;
      k[i] = std::uint8_t(x >> 13);
    }
    co_return k;
  }
};

// Keys in memory instead of the system keyring.
class ScriptSeal final : public SystemSeal {
 public:
  bool works_ = true;
  bool worksThrows = false;
  bool refuse = false;
  bool unreachable = false;
  // While set, fetch waits for it.
  std::optional<rt::Completer<void>> gate;
  std::map<std::string, rt::SecureBytes> items;

  // While set, works waits for it.
  std::optional<rt::Completer<void>> worksGate;

  rt::Task<bool> works() override {
    if (worksGate) {
      auto waiting = worksGate->task();
      co_await waiting;
    }
    if (worksThrows) throw std::runtime_error("no session bus");
    co_return works_;
  }
  rt::Task<SealedSecret> keep(VaultId id, rt::SecureBytes key) override {
    if (refuse) throw SealError(SealFail::refused);
    items[KeyringSeal::hexOf(id)] = std::move(key);
    co_return SealedSecret{1, {}};
  }
  rt::Task<rt::SecureBytes> fetch(VaultId id, int) override {
    if (gate) {
      auto waiting = gate->task();
      co_await waiting;
    }
    if (unreachable) throw SealError(SealFail::unreachable);
    auto it = items.find(KeyringSeal::hexOf(id));
    if (it == items.end()) throw SealError(SealFail::missing);
    co_return it->second;
  }
  rt::Task<bool> forget(VaultId id) override {
    items.erase(KeyringSeal::hexOf(id));
    co_return true;
  }
  rt::Task<std::optional<SealedSecret>> rehearse(VaultId, bool probe) override {
    if (!probe) co_return std::nullopt;
    co_return SealedSecret{1, {}};
  }
};

// A disk that can be told to fail.
class SwitchDisk final : public VaultDisk {
 public:
  bool fail = false;
  RealVaultDisk real;
  void replace(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (fail) throw rt::FileSystemError("disk full", path, 28);
    real.replace(path, bytes);
  }
};

inline const char* kGood = "four random words here";

class VaultFixture : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir / "vault.kv";
  std::shared_ptr<QuickCrypto> crypto = std::make_shared<QuickCrypto>();
  std::shared_ptr<SwitchDisk> disk = std::make_shared<SwitchDisk>();
  ScriptSeal seal;

  std::unique_ptr<DesktopVault> vault() { return std::make_unique<DesktopVault>(path, crypto, disk); }
  // A vault file locked by the passphrase, then shut again.
  void makePassVault(const char* p = kGood) {
    auto v = vault();
    wait(v->create(rt::SecureString(p)));
  }
  void makeKeyringVault() {
    auto v = vault();
    wait(v->createSealed(seal));
  }
  void makeOtherVersion() {
    std::vector<std::uint8_t> bytes(16384, 0);
    bytes[0] = 'V', bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'V', bytes[4] = 9;
    testing::rawWrite(path, bytes);
  }
  std::vector<std::string> traced() {
    std::vector<std::string> lines;
    std::ifstream in(dir / "trace.txt");
    for (std::string l; std::getline(in, l);) {
      auto sp = l.find(' ');
      lines.push_back(sp == std::string::npos ? l : l.substr(sp + 1));
    }
    return lines;
  }
  void SetUp() override {
    resetTraceForTesting();
    traceTo(dir / "trace.txt");
  }
  void TearDown() override { resetTraceForTesting(); }
};

inline void type(ui::SecretEditingController& c, const std::string& s) { c.setText(s); }

}  // namespace velmo::locktest
