#pragma once
// The fixture of the application core's tests: a virtual clock, in-memory
// secure storage and preferences, and a fresh AppState over fake ports whose
// slots tests change where they look (fake_ports.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/appearance.h"
#include "app/entry.h"
#include "app/ports.h"
#include "app/root_screen.h"
#include "app/watchdog.h"
#include "desktop/mode_hooks.h"
#include "fake_ports.h"
#include "l10n/desk_words.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace coretest {

using namespace velmo;
using namespace velmo::app;

inline constexpr const char* kEdHex = "1111111111111111111111111111111111111111111111111111111111111111";
inline constexpr const char* kXHex = "2222222222222222222222222222222222222222222222222222222222222222";
inline constexpr const char* kXPubHex = "3333333333333333333333333333333333333333333333333333333333333333";

// Answers a method of a channel in process (the platform's side).
inline void answerChannel(const std::string& channel,
                          std::function<codec::Value(const std::string& method, const codec::Value& args)> fn) {
  rt::messenger().setAnswer(channel, rt::MethodChannel::answerer([fn](const codec::MethodCall& call) {
    return rt::ready(fn(call.method, call.arguments));
  }));
}

class CoreTest : public testing::Test {
 protected:
  void SetUp() override {
    log.clear();
    slots_ = std::make_unique<FakeSlots>();
    resetAutoRestartForTesting();
    resetSplashDeadlineForTesting();
    resetAppearanceForTesting();
    resetEntryForTesting();
    rt::messenger().clear();
    lifecycle().resetForTesting();
    desktop::deskMode = false;
    loc::setDesktopFlag(false);
    store = std::make_shared<rt::MemorySecureStorage>();
    rt::installSecureStorage(store);
    prefs = std::make_shared<rt::MemoryPreferencesStore>();
    rt::Preferences::installStore(prefs);
    fakeEngine();
    app = std::make_unique<AppState>(ports());
  }

  void TearDown() override {
    settle();
    app.reset();
    rt::messenger().clear();
    desktop::deskMode = false;
    loc::setDesktopFlag(false);
  }

  // The slots of the fakes, and ports over them (for an AppState or the entry).
  FakeSlots& fakes() { return *slots_; }
  AppPorts ports() { return fakePorts(*slots_); }

  // Every call of a fake is recorded by name, in order.
  void note(const std::string& what) { log.push_back(what); }
  int count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
  bool saw(const std::string& what) const { return count(what) > 0; }
  // The position of the first record (or -1).
  int at(const std::string& what) const {
    auto it = std::find(log.begin(), log.end(), what);
    return it == log.end() ? -1 : int(it - log.begin());
  }

  void fakeEngine() {
    auto& s = fakes();
    s.generateIdentity = [this] {
      note("generateIdentity");
      return std::string("wrem-new");
    };
    s.myEdPrivkey = [] { return rt::SecureString(kEdHex); };
    s.myXPrivkey = [] { return rt::SecureString(kXHex); };
    s.restoreIdentity = [this](const rt::SecureString&, const rt::SecureString&) {
      note("restoreIdentity");
      return std::string("wrem-restored");
    };
    s.myXPubkey = [] { return std::string(kXPubHex); };
    s.saveIdentity = [this](std::string, rt::SecureString, rt::SecureString) {
      note("saveIdentity");
      return rt::ready();
    };
    s.startListener = [this](std::string) {
      note("startListener");
      return rt::ready(std::string(listenerAnswer));
    };
    s.torControl = [this](std::string name) {
      note(name);
      return rt::ready(std::string("ok"));
    };
  }

  // Runs the due timers and the posted work.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      clock->flush();
      rt::drainPosted();
    }
  }
  void advance(std::int64_t ms) { clock->advance(ms); }

  // Runs the clock on in small steps (at most 2 s) until the task is done.
  template <class T>
  auto finish(const rt::Task<T>& t) {
    settle();
    for (int i = 0; i < 400 && !t.done(); ++i) advance(5);
    EXPECT_TRUE(t.done()) << "the task did not finish";
    return t.get();
  }

  void storeOnboarded() { rt::waitFor(store->write("onboarding_done", rt::SecureString("true"))); }

  // Declared first: the clock outlives everything that may hold its timers.
  rt::ScopedVirtualClock clock;
  // The slots outlive the states whose fake ports forward to them.
  std::unique_ptr<FakeSlots> slots_;
  std::shared_ptr<rt::MemorySecureStorage> store;
  std::shared_ptr<rt::MemoryPreferencesStore> prefs;
  std::vector<std::string> log;
  std::string listenerAnswer = "abcdefghij.onion";
  std::unique_ptr<AppState> app;
};

}  // namespace coretest
