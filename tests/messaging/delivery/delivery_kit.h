#pragma once
// A fake core for the delivery layer: plain fields for what it shares with the
// application state, scripted Tor control answers (or held ones the test
// answers by hand), a scripted catch-up state, and a log of every call. Tests
// run on a virtual clock with in-memory preferences.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messaging/delivery/delivery.h"
#include "runtime/clock.h"
#include "runtime/stores.h"

namespace velmo::messaging::delivery::test {

class DeliveryFakeCore final : public DeliveryHost {
 public:
  // fields
  bool isDesktop = false;
  DeliveryMode modeNow = DeliveryMode::always;
  bool front = false;
  bool asleep = false;
  std::string folder = "/engine";
  std::string onion = "old.onion";
  bool wiping = false;
  bool inQuiet = false;
  bool vaultIsOpen = true;
  int notified = 0;
  std::vector<std::string> traces;
  std::vector<std::string> calls;  // the core and neighbour calls, in order

  // scripted answers
  bool platformTakes = true;
  std::optional<std::int64_t> bootedAt = 0;
  std::deque<std::string> torAnswers;  // next answers of torControl ("ok" once empty)
  bool holdTor = false;                // torControl answers only when answerTor is called
  std::deque<rt::Completer<std::string>> heldTor;
  std::string listenerAnswer = "new.onion";
  bool paused = false;
  bool ready = true;
  std::string route = "private";
  // The catch-up state at a virtual time (ms since the kit began).
  std::function<std::pair<std::int64_t, std::int64_t>(std::int64_t)> catchup = [](std::int64_t) {
    return std::pair<std::int64_t, std::int64_t>{0, 0};
  };
  nlohmann::json transport = nlohmann::json::object();
  std::int64_t pending = 0;
  bool sendingMedia = false;
  bool decoyMark = false;
  bool linked = false;
  HelperSyncResult syncAnswer{};
  int forgetAnswer = 0;
  int forgetsQueued = 0;  // forgets left; each forget round takes one
  bool refused = false;
  std::int64_t startMono = 0;

  void answerTor(const std::string& text) {
    auto c = heldTor.front();
    heldTor.pop_front();
    c.complete(text);
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }

  bool desktop() override { return isDesktop; }
  DeliveryMode mode() override { return modeNow; }
  void setMode(DeliveryMode m) override { modeNow = m; }
  bool inFront() override { return front; }
  void setInFront(bool f) override { front = f; }
  bool torAsleep() override { return asleep; }
  void setTorAsleep(bool a) override { asleep = a; }
  std::string engineFolder() override { return folder; }
  void setMyOnion(std::string o) override { onion = std::move(o); }
  bool wipeBegun() override { return wiping; }
  bool quiet() override { return inQuiet; }
  bool vaultOpen() override { return vaultIsOpen; }
  void notify() override { ++notified; }
  void trace(const std::string& line) override { traces.push_back(line); }

  Task<void> applyDeliveryMode() override {
    calls.push_back("applyDeliveryMode");
    if (!platformTakes) return rt::failedWith<void>(std::runtime_error("no host"));
    return rt::ready();
  }
  Task<std::optional<std::int64_t>> bootedAtMs() override { return rt::ready(bootedAt); }
  Task<std::string> torControl(std::string name) override {
    calls.push_back(name);
    if (holdTor) {
      rt::Completer<std::string> c;
      heldTor.push_back(c);
      return c.task();
    }
    std::string answer = "ok";
    if (!torAnswers.empty()) {
      answer = torAnswers.front();
      torAnswers.pop_front();
    }
    return rt::ready(answer);
  }
  Task<std::string> startListener(std::string f) override {
    calls.push_back("startListener " + f);
    return rt::ready(listenerAnswer);
  }
  bool torPaused() override { return paused; }
  bool torReady() override { return ready; }
  std::string routeMode() override { return route; }
  void checkInWindow(bool open, std::int64_t ago) override {
    calls.push_back(open ? "window " + std::to_string(ago) : "window closed");
  }
  std::pair<std::int64_t, std::int64_t> catchupState() override {
    return catchup(rt::appClock().monoMs() - startMono);
  }
  std::string nostrKick() override {
    calls.push_back("kick");
    return "ok";
  }
  nlohmann::json transportState() override { return transport; }
  std::int64_t outboxPending() override { return pending; }
  bool mediaSending() override { return sendingMedia; }
  bool outboxDecoyMark() override { return decoyMark; }
  void needRouteUp() override { calls.push_back("needRouteUp"); }
  Task<void> listenedFirst(std::int64_t) override { return rt::ready(); }
  Task<void> askMissingSlices() override {
    calls.push_back("askMissingSlices");
    return rt::ready();
  }
  void frontMoved(bool f, DeliveryMode) override { calls.push_back(f ? "front" : "back"); }
  void retryStuckAuto() override { calls.push_back("retryStuckAuto"); }
  void backInFront() override { calls.push_back("backInFront"); }
  bool linkedComputer() override { return linked; }
  rt::SerialChain& helperChain() override { return chain; }
  void helperOff(DeliveryMode old) override { calls.push_back("helperOff " + storedName(old)); }
  void knockAgain() override { calls.push_back("knockAgain"); }
  Task<HelperSyncResult> helperSync() override {
    calls.push_back("sync");
    return rt::ready(syncAnswer);
  }
  Task<int> helperForgetRound() override {
    calls.push_back("forget");
    if (forgetsQueued > 0) --forgetsQueued;
    return rt::ready(forgetAnswer);
  }
  Task<bool> helperForgetsLeft() override { return rt::ready(forgetsQueued > 0); }
  Task<bool> helperRefusedLasting() override { return rt::ready(refused); }
  std::uint32_t random(std::uint32_t) override { return 0; }
  Task<void> refreshPreviews() override {
    calls.push_back("refreshPreviews");
    return rt::ready();
  }
  Task<void> renameNoticeChannel() override {
    calls.push_back("renameNoticeChannel");
    return rt::failedWith<void>(std::runtime_error("no channel"));
  }

 private:
  rt::SerialChain chain;
};

// Counts the writes of each preference key on top of the in-memory store.
class DeliveryCountingPrefs final : public rt::PreferencesStore {
 public:
  Task<rt::PrefMap> getAll() override { return inner.getAll(); }
  Task<bool> setValue(std::string key, rt::PrefValue v) override {
    ++writes[key];
    return inner.setValue(std::move(key), std::move(v));
  }
  Task<bool> remove(std::string key) override { return inner.remove(std::move(key)); }
  Task<bool> clear() override { return inner.clear(); }
  rt::MemoryPreferencesStore inner;
  std::map<std::string, int> writes;
};

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::Preferences::installStore(prefs);
    core->startMono = clock->monoMs();
  }
  void TearDown() override { rt::Preferences::installStore(nullptr); }

  // Writes a preference as a stored one (before the state reads it).
  void store(const std::string& key, rt::PrefValue v) { prefs->inner.raw()[rt::Preferences::kPrefix + key] = v; }
  rt::Preferences& preferences() { return *rt::Preferences::instance().get(); }
  std::int64_t now() { return clock->nowMs(); }
  void advance(std::int64_t ms) { clock->advance(ms); }
  int writesOf(const std::string& key) { return prefs->writes[rt::Preferences::kPrefix + key]; }

  rt::ScopedVirtualClock clock;
  std::shared_ptr<DeliveryCountingPrefs> prefs = std::make_shared<DeliveryCountingPrefs>();
  std::shared_ptr<DeliveryFakeCore> core = std::make_shared<DeliveryFakeCore>();
  DeliveryState delivery{core};
};

}  // namespace velmo::messaging::delivery::test
