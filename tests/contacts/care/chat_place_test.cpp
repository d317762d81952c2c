// Chat placement and deletion over a real container database.
#include "care_kit.h"

namespace velmo::contacts::test {
namespace {

class ChatPlaceTest : public CareTest {
 protected:
  void SetUp() override {
    CareTest::SetUp();
    hellos = std::make_shared<CareHelloOutFake>();
    hellos->day = day;
    fake = std::make_shared<CarePlaceFake>();
    fake->current = db::Session::plain(day);
    fake->sender = std::make_shared<HelloSender>(hellos);
    place = std::make_unique<ChatPlace>(fake);
  }
  std::int64_t column(const std::string& id, const std::string& col) {
    auto row = run(day->getContact(id));
    return row ? (*row)[col].intOr(-1) : -2;
  }
  void viaDev(const std::string& id) {
    db::SaveMessage o;
    o.viaDev = true;
    run(day->saveMessage(id, "in", "hi", std::nullopt, now(), o));
  }

  std::shared_ptr<CareHelloOutFake> hellos;
  std::shared_ptr<CarePlaceFake> fake;
  std::unique_ptr<ChatPlace> place;
};

TEST_F(ChatPlaceTest, ArchiveAndMuteSetTheirMarksAndReloadTheList) {
  run(day->upsertContact("alice", "onion", hexKey('a'), 1));
  run(place->archive("alice"));
  EXPECT_EQ(column("alice", "archived"), 1);
  run(place->mute("alice"));
  EXPECT_EQ(column("alice", "muted"), 1);
  run(place->unarchive("alice"));
  run(place->unmute("alice"));
  EXPECT_EQ(column("alice", "archived"), 0);
  EXPECT_EQ(column("alice", "muted"), 0);
  EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "contacts"), 4);
}

TEST_F(ChatPlaceTest, WhichChatsMoveToTheSupportInbox) {
  run(day->upsertContact("dev", "onion", hexKey('d'), 1));
  run(day->upsertContact("alice", "onion", hexKey('a'), 1));
  run(day->upsertContact("asker", "onion", hexKey('b'), 0));
  run(day->upsertContact("plain", "onion", hexKey('c'), 1));
  run(day->upsertContact("before", "onion", hexKey('e'), 1));
  for (const char* id : {"dev", "alice", "asker"}) viaDev(id);
  fake->filedBefore = {"before"};
  struct Case {
    std::string id;
    bool dev, movable;
  };
  const Case cases[] = {
      {"alice", true, true},    {"alice", false, false},  // developer mode off
      {"dev", true, false},                                // the developers' chat
      {"asker", true, false},                              // a request not yet accepted
      {"plain", true, false},                              // nothing came through the lane
      {"before", true, true},                              // filed there before
      {"nobody", true, false},
  };
  for (const Case& c : cases) {
    fake->dev = c.dev;
    EXPECT_EQ(run(place->movableToInbox(c.id)), c.movable) << c.id << " dev " << c.dev;
  }
  fake->dev = true;
  fake->inbox = {"before"};
  EXPECT_FALSE(run(place->movableToInbox("before")));  // already in the inbox

  fake->calls.clear();
  run(place->moveToInbox("plain"));
  EXPECT_TRUE(fake->calls.empty());  // not movable: nothing filed, nothing cleared
  run(place->moveToInbox("alice"));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"file:alice", "clear:alice", "contacts"}));
}

TEST_F(ChatPlaceTest, DeletingAConversationKeepsTheRowAndLeavesNoHelloRows) {
  const std::string x = hexKey('a'), s = hexKey('1');
  run(day->upsertContact("alice", "onion", x, 1));
  hellos->storeKeys["alice"] = s;
  run(day->setMuted("alice", true));
  run(day->saveMessage("alice", "in", "hi", std::nullopt, now(), db::SaveMessage{}));
  hello("want", ikeyOf(x), db::kNoInviteId, now());
  hello("out", ikeyOf(s), std::string(32, '5'), now());
  hello("out", ikeyOf(hexKey('f')), std::string(32, '6'), now());  // someone else's
  run(place->deleteConversation("alice"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE peer IN (?, ?)", {ikeyOf(x), ikeyOf(s)}), 0);
  EXPECT_EQ(helloRows(), 1);
  EXPECT_EQ(hellos->spentOpened, std::vector<std::string>{"0:" + std::string(32, '5')});
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages WHERE peer_id = 'alice'"), 0);
  EXPECT_EQ(column("alice", "accepted"), 0);
  EXPECT_EQ(column("alice", "archived"), 1);
  EXPECT_EQ(column("alice", "muted"), 0);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"draft:alice", "devForget:alice", "photoSweep", "pairSeen:alice",
                                                   "contacts", "notify", "ownPass"}));
}

TEST_F(ChatPlaceTest, HiddenWhileShutOnlyWhileTheVaultIsShut) {
  fake->cards = {"hidden"};
  fake->shut = false;
  EXPECT_FALSE(place->hiddenWhileShut("hidden"));
  EXPECT_FALSE(place->hiddenWhileShut("other"));
  fake->shut = true;
  EXPECT_TRUE(place->hiddenWhileShut("hidden"));
  EXPECT_FALSE(place->hiddenWhileShut("other"));
}

}  // namespace
}  // namespace velmo::contacts::test
