#pragma once
// Fakes for the lock state's parts: a PIN engine that keeps PINs in its table
// text (fast, deterministic), a store that can refuse, a clock with a settable
// uptime and boot, and a biometric platform that records its calls.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "runtime/clock.h"
#include "vault/lock_state.h"

namespace velmo::vault::test {

class FakePinEngine final : public PinEngine {
 public:
  int checks = 0;
  int setups = 0;
  std::int64_t checkTakesMs = 0;
  std::optional<std::string> failCheckWith;  // a state error text

  static Json tableOf(const std::string& t) { return Json::parse(t); }
  Task<Json> calibrate() override { return rt::ready(Json{{"n", 8}}); }
  Task<std::string> newTable(int n) override {
    Json t = {{"v", 2}, {"n", n}, {"e", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})}};
    return rt::ready(t.dump());
  }
  Task<std::string> setup(rt::SecureString pin, std::string table, std::string, int slot, int kind,
                          std::string container, rt::SecureString wrapPlain, std::string, MacFn) override {
    ++setups;
    Json t = tableOf(table);
    for (int i = 0; i < 7; ++i) {
      if (i != slot && t["e"][i].is_object() && t["e"][i]["p"] == std::string(pin.view())) {
        return rt::failedWith<std::string>(PinCollision());
      }
    }
    t["e"][slot] = {{"k", kind}, {"c", container}, {"p", std::string(pin.view())}, {"u", std::string(wrapPlain.view())}};
    return rt::ready(t.dump());
  }
  Task<CheckAnswer> check(rt::SecureString pin, std::string table, std::string, std::string, MacFn) override {
    return doCheck(this, std::move(pin), std::move(table));
  }
  static Task<CheckAnswer> doCheck(FakePinEngine* self, rt::SecureString pin, std::string table) {
    if (pin.empty() || pin.view().find('\0') != std::string_view::npos) throw db::ArgumentError("not a pin");
    ++self->checks;
    if (self->checkTakesMs) co_await rt::sleepMs(self->checkTakesMs);
    if (self->failCheckWith) throw db::StateError(*self->failCheckWith);
    Json t = tableOf(table);
    CheckAnswer a;
    for (int i = 0; i < 7; ++i) {
      const auto& e = t["e"][i];
      if (e.is_object() && e["p"] == std::string(pin.view())) {
        a.kind = e["k"];
        a.slot = i;
        a.container = e["c"];
        if (a.kind == 4) a.key = rt::SecureString(e["u"].get<std::string>());
        break;
      }
    }
    co_return a;
  }
  Task<std::string> rewrap(rt::SecureString current, rt::SecureString next, std::string table, std::string, int slot,
                           std::string, MacFn) override {
    Json t = tableOf(table);
    if (!t["e"][slot].is_object() || t["e"][slot]["p"] != std::string(current.view())) {
      return rt::failedWith<std::string>(db::StateError("error: not this pin"));
    }
    for (int i = 0; i < 7; ++i) {
      if (i != slot && t["e"][i].is_object() && t["e"][i]["p"] == std::string(next.view())) {
        return rt::failedWith<std::string>(PinCollision());
      }
    }
    t["e"][slot]["p"] = std::string(next.view());
    return rt::ready(t.dump());
  }
  Task<std::string> clear(std::string table, int slot) override {
    Json t = tableOf(table);
    t["e"][slot] = nullptr;
    return rt::ready(t.dump());
  }
  Task<std::string> upgrade(std::string table) override {
    Json t = tableOf(table);
    t["v"] = 2;
    return rt::ready(t.dump());
  }
};

class FakeLockStore final : public LockStore {
 public:
  std::map<std::string, std::string> items;
  bool failReads = false;
  Task<std::optional<rt::SecureString>> read(std::string name) override {
    if (failReads) return rt::failedWith<std::optional<rt::SecureString>>(std::runtime_error("store down"));
    auto it = items.find(name);
    if (it == items.end()) return rt::ready(std::optional<rt::SecureString>());
    return rt::ready(std::optional<rt::SecureString>(rt::SecureString(it->second)));
  }
  Task<void> write(std::string name, rt::SecureString value) override {
    items[name] = std::string(value.view());
    return rt::ready();
  }
  Task<void> remove(std::string name) override {
    items.erase(name);
    return rt::ready();
  }
  std::string get(const std::string& k) const {
    auto it = items.find(k);
    return it == items.end() ? "<none>" : it->second;
  }
};

class FakeLockClock final : public LockClock {
 public:
  std::int64_t boot = -1;
  std::int64_t uptime = 3'600'000;
  Task<std::int64_t> bootCount() override { return rt::ready(boot); }
  Task<std::int64_t> uptimeMs() override { return rt::ready(uptime); }
};

class RecordingBio final : public LockBio {
 public:
  int calls = 0;
  bool readyAnswer = true;
  BioOpened nextUnlock;
  Task<std::optional<bool>> ready() override { return ask(readyAnswer); }
  Task<std::optional<std::string>> state() override {
    ++calls;
    return rt::ready(std::optional<std::string>("ok"));
  }
  Task<BioOpened> unlock(std::string, std::string, std::string) override {
    ++calls;
    return rt::ready(nextUnlock);
  }
  Task<std::optional<std::string>> seal(std::string opens) override {
    ++calls;
    return rt::ready(std::optional<std::string>("seal-for-" + opens));
  }
  Task<std::optional<bool>> disable() override { return ask(true); }
  Task<std::optional<bool>> canCheck() override { return ask(true); }
  Task<std::optional<bool>> enrolled() override { return ask(true); }
  Task<std::optional<bool>> supported() override { return ask(true); }

 private:
  Task<std::optional<bool>> ask(bool v) {
    ++calls;
    return rt::ready(std::optional<bool>(v));
  }
};

struct LockRig {
  std::shared_ptr<FakeLockStore> store = std::make_shared<FakeLockStore>();
  std::shared_ptr<FakePinEngine> engine = std::make_shared<FakePinEngine>();
  std::shared_ptr<FakeLockClock> clock = std::make_shared<FakeLockClock>();
  std::shared_ptr<LockBio> bio = std::make_shared<DesktopLockBio>();
  LockParts parts() {
    LockParts p;
    p.store = store;
    p.engine = engine;
    p.clock = clock;
    p.bio = bio;
    p.keystore = std::make_shared<PlatformPinKeystore>();
    return p;
  }
};

}  // namespace velmo::vault::test
