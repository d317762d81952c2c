// The chat on screen and the key the engine serves first, notifications
// through AppIo (quiet lock, rings), the identity key of a session, and the
// least form of the contact services over the contact rows.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "messaging/row_reach.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace {

// ---- the open-chat registry ---------------------------------------------------------------------

class OpenChatsTest : public OutboxTest {
 protected:
  OpenChats& chats() { return make().openChats(); }
  int traced(const std::string& line) const {
    return int(std::count(core->traced.begin(), core->traced.end(), line));
  }
};

TEST_F(OpenChatsTest, ALaterClaimStaysWhenTheEarlierChatIsReleased) {
  contact("A", true, "", "ka");
  contact("B", true, "", "kb");
  chats().claimChat("A", "everyday");
  chats().claimChat("B", "everyday");
  chats().releaseChat("A");
  EXPECT_EQ(chats().openChatId(), std::optional<std::string>("B"));
  EXPECT_EQ(chats().openChatContainer(), std::optional<std::string>("everyday"));
  EXPECT_EQ(io->told, (std::vector<std::string>{"ka", "kb"}));
  EXPECT_EQ(traced("chat open"), 2);
  EXPECT_EQ(traced("chat closed"), 0);

  // The same chat claimed again is no new opening and tells nothing new.
  chats().claimChat("B", "everyday");
  EXPECT_EQ(traced("chat open"), 2);
  EXPECT_EQ(io->told.size(), 2u);

  // Releasing the claimed chat tells the empty key.
  chats().releaseChat("B");
  EXPECT_FALSE(chats().openChatId());
  EXPECT_FALSE(chats().openChatContainer());
  EXPECT_EQ(io->told.back(), "");
  EXPECT_EQ(traced("chat closed"), 1);
}

TEST_F(OpenChatsTest, TheDevelopersChatTellsTheEmptyKey) {
  contact("A", true, "", "ka");
  reach->reaches["dev:team"] = reach->reaches["A"];  // even a reach record is not read for it
  chats().claimChat("A", "everyday");
  chats().claimChat(" DEV:team", "everyday");
  EXPECT_EQ(chats().openChatId(), std::optional<std::string>(" DEV:team"));
  EXPECT_FALSE(chats().firstChatId());
  EXPECT_EQ(io->told, (std::vector<std::string>{"ka", ""}));
}

TEST_F(OpenChatsTest, ANewerClaimWinsOverAReachReadStillRunning) {
  std::map<std::string, std::deque<rt::Completer<std::string>>> reads;
  OpenChats open(
      io, core,
      [&](std::string peer) {
        rt::Completer<std::string> c;
        reads[peer].push_back(c);
        return c.task();
      },
      nullptr);
  for (bool earlierFirst : {true, false}) {
    SCOPED_TRACE(earlierFirst ? "the earlier read answers first" : "the later read answers first");
    io->told.clear();
    open.releaseChat(open.openChatId().value_or(""));
    io->told.clear();
    open.claimChat("A", "everyday");
    open.claimChat("B", "everyday");
    auto a = reads["A"].front(), b = reads["B"].front();
    reads.clear();
    if (earlierFirst) {
      a.complete("ka");
      b.complete("kb");
    } else {
      b.complete("kb");
      a.complete("ka");
    }
    rt::pumpUntil([&] { return !io->told.empty(); }, std::chrono::seconds(5));
    EXPECT_EQ(io->told, (std::vector<std::string>{"kb"}));
    EXPECT_EQ(open.firstKeyTold(), std::optional<std::string>("kb"));
  }
}

TEST_F(OpenChatsTest, WithoutAKeyInTheRowTheTagMapsKeyIsTold) {
  OpenChats open(
      io, core, [](std::string peer) -> Task<std::string> {
        if (peer == "broken") throw std::runtime_error("no row");
        co_return std::string();
      },
      [](const std::string& peer) -> std::optional<std::string> {
        if (peer == "A" || peer == "broken") return "tag-" + peer;
        return std::nullopt;
      });
  open.claimChat("A", "everyday");
  open.claimChat("C", "everyday");
  open.claimChat("broken", "everyday");
  EXPECT_EQ(io->told, (std::vector<std::string>{"tag-A", "", "tag-broken"}));
}

// ---- notifications ----------------------------------------------------------------------------

struct FakeNotices final : NoticePoster {
  std::optional<std::int64_t> nextId = 7;
  std::int64_t sharedId = 99;
  std::set<std::string> ringsFull;  // chats whose fold holds two rings
  std::vector<MessageNotice> shown;
  std::vector<std::pair<std::string, std::set<std::string>>> cleared;
  Task<std::optional<std::int64_t>> showMessage(MessageNotice notice) override {
    shown.push_back(std::move(notice));
    co_return nextId;
  }
  bool isSharedId(std::int64_t id) override { return id == sharedId; }
  Task<bool> ringIsFirst(std::string chat) override { co_return ringsFull.count(chat) == 0; }
  Task<void> clearFor(std::string chat, std::set<std::string> tags) override {
    cleared.emplace_back(std::move(chat), std::move(tags));
    co_return;
  }
  Task<void> clearMessage(std::string) override { co_return; }
};

class NotifyTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    notices = std::make_shared<FakeNotices>();
    real = std::make_shared<AppIo>();
    real->bindPorts(containers, notices, core);
  }
  std::vector<std::pair<std::int64_t, std::string>> rings() {
    db::Db db = run(everyday->open());
    db::Args none;
    auto rows = run(db->query("SELECT id, msg_uid FROM notif_rings ORDER BY id", none));
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& r : rows) out.emplace_back(r["id"].intOr(0), r.textOf("msg_uid").value_or(""));
    return out;
  }
  void post(const std::string& chat, std::optional<std::string> uid = "u1") {
    run(real->notify("hello", std::nullopt, std::move(uid), everyday, chat, "Ann"));
  }
  std::shared_ptr<FakeNotices> notices;
  std::shared_ptr<AppIo> real;
};

TEST_F(NotifyTest, AQuietOrUnreadableLockStatePostsNothingAndKeepsNoRing) {
  // The stored lock state is read at each arrival: a decoy unlock's is quiet,
  // and one that cannot be read counts as quiet.
  for (std::optional<bool> stored : {std::optional<bool>(true), std::optional<bool>()}) {
    containers->storedQuiet = stored;
    post("A");
    EXPECT_TRUE(notices->shown.empty());
    EXPECT_TRUE(rings().empty());
  }
  containers->storedQuiet = false;
  post("A");
  EXPECT_EQ(notices->shown.size(), 1u);
}

TEST_F(NotifyTest, TheFirstMessageOfAFoldIsKeptAsItsRing) {
  post("A");
  ASSERT_EQ(notices->shown.size(), 1u);
  const MessageNotice& n = notices->shown[0];
  EXPECT_EQ(n.chat, "A");
  EXPECT_EQ(n.body, "hello");
  EXPECT_EQ(n.title, "Ann");
  EXPECT_FALSE(n.vault);
  ASSERT_TRUE(n.tag);
  EXPECT_EQ(*n.tag, run(everyday->notifTag("A")));
  EXPECT_EQ(rings(), (std::vector<std::pair<std::int64_t, std::string>>{{7, "u1"}}));
  EXPECT_EQ(std::count(core->traced.begin(), core->traced.end(), "toast ring kept"), 1);
}

TEST_F(NotifyTest, NoRingWithoutAFirstMessageToOpenAt) {
  struct Case {
    const char* name;
    std::function<void(FakeNotices&)> script;
    std::optional<std::string> uid;
  };
  const std::vector<Case> cases = {
      {"the fold holds two rings", [](FakeNotices& n) { n.ringsFull.insert("A"); }, "u1"},
      {"the shared notification", [](FakeNotices& n) { n.nextId = n.sharedId; }, "u1"},
      {"nothing was posted", [](FakeNotices& n) { n.nextId = std::nullopt; }, "u1"},
      {"no message uid", [](FakeNotices&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *notices = FakeNotices();
    c.script(*notices);
    post("A", c.uid);
    EXPECT_EQ(notices->shown.size(), 1u);
    EXPECT_TRUE(rings().empty());
  }
}

TEST_F(NotifyTest, AChatThatIsGoneIsClearedWithItsTags) {
  run(real->unnotifyGone("group:g", {"t1", "t2"}));
  ASSERT_EQ(notices->cleared.size(), 1u);
  EXPECT_EQ(notices->cleared[0].first, "group:g");
  EXPECT_EQ(notices->cleared[0].second, (std::set<std::string>{"t1", "t2"}));
}

// ---- the identity key of a session ------------------------------------------------------------

TEST(IdentityKeyHexTest, ATypedKeyLosesItsTypeByte) {
  std::vector<std::uint8_t> plain(32);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = std::uint8_t(0xA0 + i);
  std::vector<std::uint8_t> typed{0x05};
  typed.insert(typed.end(), plain.begin(), plain.end());
  const auto a = identityKeyHex(plain);
  const auto b = identityKeyHex(typed);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->substr(0, 6), "a0a1a2");
  EXPECT_FALSE(identityKeyHex({}));
}

// ---- the least form of the contact services --------------------------------------------------

class RowReachTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    vault = freshDb(db::WremContainer::vault(), 'b');
    run(vault->open());
  }
  RowContactReach rows(bool withVault, std::shared_ptr<Containers> router = nullptr) {
    auto primary = everyday;
    auto v = withVault ? vault : nullptr;
    return RowContactReach(
        [primary, v]() -> db::SessionPtr {
          auto s = db::Session::plain(primary);
          if (!v) return s;
          return run(db::Session::withVault(primary, v));
        },
        std::move(router));
  }
  std::shared_ptr<db::WremDb> vault;
};

TEST_F(RowReachTest, TheContactRowTellsHowAPeerIsReached) {
  run(everyday->upsertContact("A", "a.onion", "xa", 1));
  run(everyday->markBackPaired("A"));
  run(everyday->setPeerBundle("A", "bundle-a"));
  run(vault->upsertContact("H", "h.onion", "xh", 1));
  containers->cards["R"] = RouterCard{"R", "r.onion", "xr", "", false};
  RowContactReach r = rows(true, containers);

  auto a = run(r.reach("A"));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->backPaired);
  EXPECT_EQ(a->bundle, std::optional<std::string>("bundle-a"));
  EXPECT_EQ(a->on, everyday);
  EXPECT_EQ(a->onion, "a.onion");
  EXPECT_EQ(a->xpub, "xa");

  auto h = run(r.reach("H"));
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->backPaired);
  EXPECT_FALSE(h->bundle);
  EXPECT_EQ(h->on, vault);

  auto card = run(r.reach("R"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->on, nullptr);
  EXPECT_EQ(card->xpub, "xr");

  EXPECT_FALSE(run(r.reach("nobody")));
  EXPECT_FALSE(run(rows(false).reach("H")));  // the shut vault's rows are not read
}

TEST_F(RowReachTest, ABlockMarkAnywhereBlocksAndAFailedReadCountsAsBlocked) {
  run(everyday->upsertContact("A", "a.onion", "xa", 1));
  run(everyday->upsertContact("B", "b.onion", "xb", 1));
  run(everyday->setBlocked("B", true));
  run(vault->upsertContact("H", "h.onion", "xh", 1));
  run(vault->setBlocked("H", true));
  containers->blocks.insert("R");

  RowContactReach r = rows(true, containers);
  EXPECT_FALSE(run(r.blockedAnywhere("A")));
  EXPECT_TRUE(run(r.blockedAnywhere("B")));
  EXPECT_TRUE(run(r.blockedAnywhere("H")));
  EXPECT_TRUE(run(r.blockedAnywhere("R")));
  EXPECT_FALSE(run(rows(true).blockedAnywhere("R")));  // no router runs

  RowContactReach broken([]() -> db::SessionPtr { throw std::runtime_error("no session"); });
  EXPECT_TRUE(run(broken.blockedAnywhere("A")));
  EXPECT_THROW(run(broken.reach("A")), std::runtime_error);

  // The first-contact services answer none in this form.
  EXPECT_EQ(run(r.peerFcFor("A")), "");
  EXPECT_FALSE(run(r.hasFc("A")));
  EXPECT_FALSE(r.pairSeen("A"));
  EXPECT_FALSE(run(r.openerWaits("A")));
}

}  // namespace
}  // namespace velmo::messaging::test
