#pragma once
// Helpers of the desktop start tests: waiting for tasks, a keyring stand-in, a
// channel host that answers "velmo/desktop" from a table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "desktop/keyring.h"
#include "desktop/vault.h"
#include "desktop_test_util.h"
#include "runtime/channels.h"
#include "runtime/loop.h"

namespace velmo::testing {

#ifdef VELMO_TEST_HOOKS
// The tests of this program are not about the key derivations: vault
// passphrases and database keys take their lowest cost (set once, before any
// test derives a key).
inline const bool kCheapKeyDerivation = [] {
  desktop::setVaultKeyCostForTesting(desktop::kMinVaultCost);
  db::setKeyDerivationRoundsForTesting(1);
  return true;
}();
#endif

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(60));
}

// Keys in memory instead of the system keyring.
class MemorySeal final : public desktop::SystemSeal {
 public:
  std::map<std::string, rt::SecureBytes> items;
  rt::Task<bool> works() override { co_return true; }
  rt::Task<desktop::SealedSecret> keep(desktop::VaultId id, rt::SecureBytes key) override {
    items[desktop::KeyringSeal::hexOf(id)] = std::move(key);
    co_return desktop::SealedSecret{1, {}};
  }
  rt::Task<rt::SecureBytes> fetch(desktop::VaultId id, int) override {
    auto it = items.find(desktop::KeyringSeal::hexOf(id));
    if (it == items.end()) throw desktop::SealError(desktop::SealFail::missing);
    co_return it->second;
  }
  rt::Task<bool> forget(desktop::VaultId id) override {
    items.erase(desktop::KeyringSeal::hexOf(id));
    co_return true;
  }
  rt::Task<std::optional<desktop::SealedSecret>> rehearse(desktop::VaultId, bool probe) override {
    if (!probe) co_return std::nullopt;
    co_return desktop::SealedSecret{1, {}};
  }
};

// A messenger whose host answers methods of "velmo/desktop" from handlers and
// records every call.
struct FakeRunner {
  rt::Messenger messenger;
  std::vector<std::pair<std::string, codec::Value>> calls;
  std::map<std::string, std::function<codec::Value(const codec::Value&)>> answers;

  FakeRunner() {
    messenger.setHost([this](const std::string& channel, rt::Bytes message) -> rt::Task<rt::Reply> {
      if (channel != "velmo/desktop") co_return std::nullopt;
      auto call = codec::decodeMethodCall(message);
      calls.emplace_back(call.method, call.arguments);
      auto it = answers.find(call.method);
      if (it == answers.end()) co_return std::nullopt;
      co_return codec::encodeSuccess(it->second(call.arguments));
    });
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.first);
    return out;
  }
};

}  // namespace velmo::testing
