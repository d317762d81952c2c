// Opening a chat from a tapped notification: after the unlock, the payload's
// tag leads to the chat, the ring row of the id to the message, and the chat
// key to what opens; taps while locked open once.
#include <gtest/gtest.h>

#include "tests/messaging/notify/notify_kit.h"

namespace velmo::messaging::notify::test {
namespace {

db::Row contactRow(const std::string& id, std::optional<std::int64_t> blocked, std::optional<std::int64_t> archived,
                   std::optional<std::int64_t> accepted) {
  db::Row r;
  r.set("wrem_id", db::Value(id));
  auto opt = [&](const char* col, std::optional<std::int64_t> v) {
    if (v) r.set(col, db::Value(*v));
  };
  opt("blocked", blocked);
  opt("archived", archived);
  opt("accepted", accepted);
  return r;
}

class OpeningTest : public NoticesTest {
 protected:
  void SetUp() override {
    NoticesTest::SetUp();
    rows->chats[tagOf("ana")] = "ana";
    rows->listed["ana"] = contactRow("ana", std::nullopt, std::nullopt, 1);
    rows->rings[{notifIdFor(tagOf("ana")), "ana"}] = "first-uid";
  }
  void tap(std::optional<std::string> payload, std::optional<std::int64_t> id = std::nullopt) {
    auto t = notices().openChatForNotif(std::move(payload), id);
    (void)t;
  }
};

TEST_F(OpeningTest, ATapResolvesTagChatRingAndMessageAfterTheUnlock) {
  lock->locked = true;
  const std::int64_t id = notifIdFor(tagOf("ana"));
  tap(tagOf("ana"), id);
  tap(tagOf("ana"), id);  // the same notification again while locked
  EXPECT_TRUE(screens->opened.empty());
  lock->unlock();
  EXPECT_EQ(screens->opened, std::vector<std::string>{"chat ana @first-uid"});

  // Open now: at once, but not again within its key's two seconds.
  tap(tagOf("ana"), id);
  EXPECT_EQ(screens->opened.size(), 1u);
  clock->advance(vault::kJustRanMs + 1);
  tap(tagOf("ana"));  // without an id: the chat's usual place
  EXPECT_EQ(screens->opened.back(), "chat ana @-");
}

TEST_F(OpeningTest, PayloadsAndWhereTheyLead) {
  rows->chats[tagOf("grp")] = "group:g1";
  rows->groups.insert("g1");
  rows->chats[tagOf("gone")] = "group:g2";
  rows->chats[tagOf("req")] = "req";
  rows->contacts["req"] = contactRow("req", 0, std::nullopt, 0);
  rows->chats[tagOf("blk")] = "blk";
  rows->contacts["blk"] = contactRow("blk", 1, std::nullopt, 0);
  rows->chats[tagOf("arc")] = "arc";
  rows->contacts["arc"] = contactRow("arc", std::nullopt, 1, std::nullopt);
  rows->chats[tagOf("dev")] = "dev:team";
  struct Case {
    std::optional<std::string> payload;
    std::vector<std::string> opened;
  } cases[] = {
      {std::nullopt, {}},
      {std::string(), {}},
      {std::string("l"), {"list"}},
      {std::string("support:"), {"support "}},
      {tagOf("grp"), {"group group:g1 @-"}},
      {tagOf("gone"), {}},  // the group no longer exists
      {tagOf("req"), {"requests req @-"}},
      {tagOf("blk"), {}},
      {tagOf("arc"), {}},
      {tagOf("dev"), {"dev dev:team @-"}},
      {std::string("unknown-tag"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.value_or("(none)"));
    screens->opened.clear();
    clock->advance(vault::kJustRanMs + 1);
    tap(c.payload);
    EXPECT_EQ(screens->opened, c.opened);
  }
}

TEST_F(OpeningTest, TheChatOnScreenOrNoNavigatorOpensNothing) {
  screens->onScreen = "ana";
  tap(tagOf("ana"), notifIdFor(tagOf("ana")));
  EXPECT_TRUE(screens->opened.empty());
  screens->onScreen.reset();
  screens->navigator = false;
  clock->advance(vault::kJustRanMs + 1);
  tap(tagOf("ana"));
  tap(std::string("l"));
  EXPECT_TRUE(screens->opened.empty());
}

TEST_F(OpeningTest, ATappedNotificationFromTheRealFlowOpensItsChat) {
  showContent();
  const auto id = ring("ana", "u1");
  ASSERT_TRUE(id);
  const auto shown = shade->shows().back();
  lock->locked = true;
  shade->tap(shown.payload, shown.id);
  lock->unlock();
  EXPECT_EQ(screens->opened, std::vector<std::string>{"chat ana @first-uid"});
}

}  // namespace
}  // namespace velmo::messaging::notify::test
