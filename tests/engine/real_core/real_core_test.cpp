// The engine bound to our real core library: every export the engine binds is
// there with its name, and the identity operations work end to end.
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/wrem_engine.h"
#include "native/testkit/native_kit.h"
#include "runtime/native_text.h"

using namespace velmo;

namespace {

// The exports the engine looks up at each call or calls by name on its workers.
const std::vector<const char*> kByName = {
    "WremTraceCrash", "WremBuiltinBridges", "WremBridgeCache", "WremSetBridgeCache", "WremAutoMemory",
    "WremSetAutoMemory", "WremPushSeal", "WremRoomFcPk", "WremRoomKeygen", "WremSendTyping",
    "WremOwnHandleGetJSON", "WremHandleClaim", "WremHandleRelease", "WremHandleCheck", "WremDecoyHandleCheck",
    "WremHandleListing", "WremTorGetJSON", "WremTorPost", "WremDecoyTorGetJSON", "WremDecoyTorPost",
    "WremSearchPost", "WremGifPost", "WremGifGet", "WremGifGetFile", "WremFileSend", "WremFileFetch",
    "WremFileGot", "WremFileDrop", "WremFileValues", "WremDecoyPairLook", "WremKnockRegister",
    "WremKnockAddresses", "WremKnockCheck", "WremNostrSend", "WremNostrSendHidden", "WremSendTo",
    "WremNostrSendFirstContact", "WremNostrSendDeviceOpener", "WremNostrSendHello", "WremNostrSubscribeNew",
    "WremNostrSubscribeHidden", "WremNostrSubscribeHiddenNew", "WremNostrUnsubscribe", "WremNostrSubscribeFcKey",
    "WremNostrUnsubscribeFcKey", "WremNostrLetHeld", "WremRoomSubscribe", "WremRoomSend",
    "WremRoomSendFirstContact", "WremRoomUnsubscribe", "WremRoomForget", "WremNostrPinned", "WremNostrMarkHeld",
    "WremNostrFirstChats", "WremPairSeed", "WremTorGetStrict", "WremPairShare", "WremPairStep", "WremPairCancel",
    "WremRoomUnsubscribeMember", "WremRoomSubscribeFirstContact"};

bool isHex64(const std::string& s) {
  static const std::regex re("^[0-9a-f]{64}$");
  return std::regex_match(s, re);
}

}  // namespace

class RealCore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    lib_ = new testkit::NativeLibrary(testkit::libDir() + "/libwrem.so");
    setWremLibraryForTesting(lib_->handle());
  }
  static void TearDownTestSuite() {
    engine::forgetEngineForTesting();
    setWremLibraryForTesting(nullptr);
    delete lib_;
  }
  static testkit::NativeLibrary* lib_;
};
testkit::NativeLibrary* RealCore::lib_ = nullptr;

TEST_F(RealCore, EveryExportTheEngineBindsIsThere) {
  engine::WremEngine& e = engine::_engine();
  // The lazily bound exports of the network and key families.
  e.bound(e._nostrFirst);
  e.bound(e._startSteps);
  e.bound(e._startCaught);
  e.bound(e._warmHello);
  e.bound(e._catchupState);
  e.bound(e._lastReconnect);
  e.bound(e._setBridgeMode);
  e.bound(e._restoreBridgeMode);
  e.bound(e._bridgeStatus);
  e.bound(e._transportMode);
  e.bound(e._bridgeRetry);
  e.bound(e._lineChecks);
  e.bound(e._networkState);
  e.bound(e._connectivitySeen);
  e.bound(e._networkDetail);
  e.bound(e._checkInWindow);
  e.bound(e._fcKeyPk);
  e.bound(e._faceSign);
  e.bound(e._onionOfKey);
  e.bound(e._helloSealPk);
  e.bound(e._identityPut);
  e.bound(e._devicePairsOn);
  e.bound(e._pairJoin);
  e.bound(e._fcRelays);
  e.bound(e._fcSubscribe);
  e.bound(e._fileProgress);
  e.bound(e._fileCancel);
  e.bound(e._nostrAck);
  for (const char* name : kByName) EXPECT_TRUE(lib_->has(name)) << name;
}

TEST_F(RealCore, TheIdentityOperationsWorkEndToEnd) {
  engine::WremEngine& e = engine::_engine();
  const std::string id = e.generateIdentity();
  ASSERT_TRUE(std::regex_match(id, std::regex("^[a-z]{1,16}-[a-z]{1,16}-[a-z]{1,16}$"))) << id;
  const rt::SecureString edPriv = e.myEdPrivkey();
  const rt::SecureString xPriv = e.myXPrivkey();
  const std::string edPub = e.myEdPubkey();
  const std::string xPub = e.myXPubkey();
  e.generateIdentity();
  EXPECT_EQ(e.restoreIdentity(edPriv.view(), xPriv.view()), id);
  EXPECT_EQ(e.myXPubkey(), xPub);
  EXPECT_EQ(e.idFromEdPub(edPub), id);
  EXPECT_EQ(e.faceSign("00ff").size(), 128u);
  EXPECT_EQ(e.onionOfKey(edPub).size(), 56u + 6u);
  EXPECT_TRUE(isHex64(e.firstContactPk(0)));
  EXPECT_EQ(e.identityPut(3, xPriv.view()), "ok");
  EXPECT_TRUE(isHex64(e.helloSealPk(3, edPub)));
  EXPECT_TRUE(isHex64(e.fcKeyPk(std::string(64, 'a'))));
  auto room = e.roomKeygen();
  ASSERT_TRUE(room.has_value());
  EXPECT_TRUE(isHex64(room->pub));
  EXPECT_TRUE(isHex64(e.roomFcPk(room->priv.view())));
}
