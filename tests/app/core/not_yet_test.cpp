// The NotYet stand-ins of the core's neighbours: each says so once, and each
// that decides safety refuses (a lock not known to be open counts as shut, a
// backup or wipe not known to be idle counts as running, a key not known to be
// shown counts as hidden, a screenshot rule not known counts as blocking, and
// what cannot be written or shredded fails instead of seeming done).
#include "runtime/not_yet.h"

#include "app/route_stack.h"
#include "core_fixture.h"
#include "messaging/messaging.h"

namespace coretest {

class NotYetTest : public CoreTest {
 protected:
  // The state over the fakes but for the ports the edit puts back to NotYet.
  void remake(const std::function<void(AppPorts&)>& edit) {
    AppPorts p = ports();
    edit(p);
    app = std::make_unique<AppState>(std::move(p));
  }
};

TEST_F(NotYetTest, ALockNotKnownCountsAsLockedAndHidesTheChatOnScreen) {
  app->messaging().openChats().claimChat("peer", kEverydayDb);
  EXPECT_EQ(currentChatPeer(), std::optional<std::string>("peer"));
  remake([](AppPorts& p) { p.lock = notYetAppLock(); });
  app->messaging().openChats().claimChat("peer", kEverydayDb);
  EXPECT_TRUE(app->windowSecure());
  EXPECT_TRUE(app->recentsHidden());
  EXPECT_EQ(currentChatPeer(), std::nullopt);
  bool ran = false;
  app->ports().lock->afterUnlock([&] { ran = true; });
  EXPECT_FALSE(ran);  // nothing runs "after the unlock" of a lock that is not known to be open
  EXPECT_THROW(rt::waitFor(app->ports().lock->sessionFor("pin", std::nullopt)), rt::NotYetError);
}

TEST_F(NotYetTest, ABackupNotKnownToBeIdleHoldsTheSweepsAndAWipeStopsTheLoops) {
  remake([](AppPorts& p) { p.flags = notYetDataFlags(); });
  finish(app->tidyAtStart(clock->nowMs()));
  settle();
  EXPECT_FALSE(saw(std::string("unnamedMedia ") + kEverydayDb));
  EXPECT_TRUE(app->ports().flags->wipeBegun());
  int drained = 0;
  fakes().drainInbox = [&] {
    ++drained;
    return std::vector<std::string>();
  };
  finish(app->onionDrainPass());
  EXPECT_EQ(drained, 0);
}

TEST_F(NotYetTest, TheDecoyIsLeftAloneWhileItIsNotKnownWhetherItsVaultIsOnDisk) {
  remake([](AppPorts& p) { p.containers = notYetContainers(); });
  finish(app->_sweepUnnamedMedia(0, kDecoyDb, false));
  EXPECT_FALSE(saw(std::string("unnamedMedia ") + kDecoyDb));
}

TEST_F(NotYetTest, AVaultRouterNotBuiltHidesEveryKey) {
  remake([](AppPorts& p) { p.containers = notYetContainers(); });
  EXPECT_TRUE(hiddenSendPeer("any-key"));
}

TEST_F(NotYetTest, AScreenshotRuleNotKnownBlocks) {
  remake([](AppPorts& p) { p.capture = notYetCaptureRules(); });
  EXPECT_TRUE(finish(app->_shotsBlock(kEverydayDb, "chat")));
}

TEST_F(NotYetTest, RelayFramesThatNobodyTookAreNotAcknowledged) {
  auto receiving = notYetReceiving();
  std::vector<engine::RelayMsg> frames(3);
  auto failed = rt::waitFor(receiving->receiveRelay(frames, nullptr, {}, {}));
  EXPECT_EQ(failed, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_F(NotYetTest, WritesAndShredsThatCannotBeMadeFail) {
  AppPorts p;  // all NotYet
  EXPECT_THROW(rt::waitFor(p.store->saveIdentity("id", rt::SecureString("e"), rt::SecureString("x"))), rt::NotYetError);
  EXPECT_THROW(rt::waitFor(p.store->everydayDb()), rt::NotYetError);
  EXPECT_THROW(rt::waitFor(p.platform->shredFile("/tmp/x")), rt::NotYetError);
  EXPECT_THROW(rt::waitFor(p.containers->wipeWrem()), rt::NotYetError);
  EXPECT_THROW(rt::waitFor(p.chatSettings->setVoiceDisguise("c", true, false)), rt::NotYetError);
  EXPECT_THROW(p.core->generateIdentity(), rt::NotYetError);
  EXPECT_THROW(p.core->myXPrivkey(), rt::NotYetError);
}

TEST_F(NotYetTest, EachCallSaysSoOnce) {
  rt::resetNotYetAsked();
  std::vector<std::string> lines;
  rt::setNotYetSink([&](const std::string& l) { lines.push_back(l); });
  AppPorts p;
  (void)p.lock->lockShut();
  (void)p.lock->lockShut();
  (void)p.devices->linkedDevice();
  rt::setNotYetSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"not yet: AppLock.lockShut", "not yet: Devices.linkedDevice"}));
  rt::resetNotYetAsked();
}

TEST_F(NotYetTest, ABootOverNotYetIdentityStoresFailsWithWhatIsMissing) {
  remake([](AppPorts& p) {
    p.core = notYetCoreLibrary();
    p.store = notYetStore();
  });
  auto boot = app->boot();
  finish(boot);
  EXPECT_FALSE(app->booted);
  ASSERT_TRUE(app->bootError);
  EXPECT_NE(app->bootError->find("not built yet"), std::string::npos) << *app->bootError;
}

}  // namespace coretest
