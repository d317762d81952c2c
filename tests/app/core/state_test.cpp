// AppState's own helpers and the small texts of the boot.
#include <type_traits>

#include "core_fixture.h"

namespace coretest {

using StateTest = CoreTest;

TEST_F(StateTest, JsonOfAnswersOnlyForJsonTexts) {
  EXPECT_FALSE(AppState::_jsonOf(std::nullopt));
  EXPECT_FALSE(AppState::_jsonOf(std::string("{")));
  auto j = AppState::_jsonOf(std::string(R"({"a":1})"));
  ASSERT_TRUE(j);
  EXPECT_EQ(j->size(), 1u);
  EXPECT_EQ((*j)["a"], 1);
}

TEST_F(StateTest, FullKeyIsContainerSpaceKey) {
  EXPECT_EQ(AppState::_fullKey(kEverydayDb, "room-7"), std::string(kEverydayDb) + " room-7");
}

TEST_F(StateTest, ShelfPlaceOnlyForPlainMessagesWithNewMedia) {
  UnwrappedMessage plain;
  plain.mediaId = "m1";
  EXPECT_FALSE(AppState::wantsShelfPlace(plain, {"m1"}));
  EXPECT_TRUE(AppState::wantsShelfPlace(plain, {"m2"}));
  UnwrappedMessage reaction;
  reaction.reaction = messaging::ReactionFrame{};
  EXPECT_FALSE(AppState::wantsShelfPlace(reaction, {}));
  UnwrappedMessage group;
  group.groupId = "g";
  EXPECT_FALSE(AppState::wantsShelfPlace(group, {}));
}

TEST(StateProcess, HiddenSendPeerIsFalseBeforeTheStateExists) {
  ASSERT_EQ(currentAppState(), nullptr);
  EXPECT_FALSE(hiddenSendPeer("k"));
  FakeSlots slots;  // a vault router that hides no key
  {
    AppState s(fakePorts(slots));
    EXPECT_EQ(currentAppState(), &s);
    s.hiddenListens.insert("k");
    EXPECT_TRUE(hiddenSendPeer("k"));
    EXPECT_FALSE(hiddenSendPeer("other"));
  }
  EXPECT_EQ(currentAppState(), nullptr);
  EXPECT_FALSE(hiddenSendPeer("k"));
}

TEST_F(StateTest, MainKeysAreSecureBytes) {
  static_assert(std::is_same_v<decltype(MainKeys::edHex), rt::SecureBytes>);
  static_assert(std::is_same_v<decltype(MainKeys::xHex), rt::SecureBytes>);
}

TEST_F(StateTest, HexDecodeIgnoresATrailingCharacterAndRefusesNonHex) {
  auto b = _hexDecode("0aFf1");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], 0x0a);
  EXPECT_EQ(b[1], 0xff);
  EXPECT_EQ(_hexDecode("").size(), 0u);
  EXPECT_THROW(_hexDecode("zz"), std::invalid_argument);
}

TEST_F(StateTest, OnionOfStart) {
  EXPECT_EQ(onionOfStart("client"), "");
  EXPECT_EQ(onionOfStart("abc.onion"), "abc.onion");
}

TEST_F(StateTest, FailureTextNeverCarriesKeyMaterial) {
  auto e = std::make_exception_ptr(std::runtime_error(std::string("bad key ") + kEdHex + " and secret-x"));
  const std::string text = bootFailureText(e, {"secret-x"});
  EXPECT_EQ(text.find(kEdHex), std::string::npos);
  EXPECT_EQ(text.find("secret-x"), std::string::npos);
  EXPECT_NE(text.find("bad key"), std::string::npos);
  // Short hex words (codes, counts) stay.
  auto plain = std::make_exception_ptr(std::runtime_error("code 0xdead at 12"));
  EXPECT_EQ(bootFailureText(plain), "code 0xdead at 12");
}

}  // namespace coretest
