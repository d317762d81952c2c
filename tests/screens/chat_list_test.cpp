// The chat list drawn headless over recording neighbours: its heads and rows
// as screen readers read them, rows folding away over 300 ms (at once while
// locked), pull to search once per pull, the row menus' words handled with
// their confirmations, the entrance marks, and the empty state's variants.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "screens/chat_list.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

template <class T>
rt::Task<T> answered(T v) {
  rt::Completer<T> c;
  c.complete(std::move(v));
  return c.task();
}
rt::Task<void> doneTask() {
  rt::Completer<void> c;
  c.complete();
  return c.task();
}

// Records what the list asks; answers menus and confirmations as told.
class ListRecorder final : public NeutralChatListNeighbours {
 public:
  rt::Task<void> mute(std::string p) override { return note("mute " + p); }
  rt::Task<void> unmute(std::string p) override { return note("unmute " + p); }
  rt::Task<void> archive(std::string p) override { return note("archive " + p); }
  rt::Task<void> deleteConversation(std::string p) override { return note("delete " + p); }
  rt::Task<void> leaveGroupAndAnnounce(std::string g) override { return note("leave " + g); }
  rt::Task<bool> moveHiddenChat(BuildContext&, std::string id, bool group, bool hide) override {
    calls.push_back(std::string(hide ? "hide " : "show ") + (group ? "group " : "") + id);
    return answered(true);
  }
  rt::Task<std::optional<bool>> groupIsAdmin(std::string) override { return answered<std::optional<bool>>(admin); }
  std::int64_t queuedFor(const std::string& id) override { return id == queuedId ? 2 : 0; }
  bool linkUp() override { return online; }
  bool vaultOpen() override { return vault; }
  bool linkedComputer() override { return linked; }
  std::string leaveLine(bool a, bool room) override {
    return std::string(a ? "admin" : "member") + (room ? " room" : " group");
  }
  bool quiet() override { return locked; }
  rt::Task<std::optional<std::string>> menu(BuildContext&, MenuEntries e) override {
    menus.push_back(e);
    return answered(word);
  }
  rt::Task<bool> confirm(BuildContext&, ConfirmWords w) override {
    confirms.push_back(w);
    return answered(yes);
  }

  std::vector<std::string> calls;
  std::vector<MenuEntries> menus;
  std::vector<ConfirmWords> confirms;
  std::optional<std::string> word;
  bool yes = true, online = true, vault = false, linked = false, locked = false;
  std::optional<bool> admin;
  std::string queuedId;

 private:
  rt::Task<void> note(std::string s) {
    calls.push_back(std::move(s));
    return doneTask();
  }
};

constexpr std::int64_t kListNow = 1'700'000'000'000;

ListContact contactRow(const std::string& id, const std::string& nick, std::int64_t agoMin) {
  return {.peerId = id, .nickname = nick, .line = "hello there", .time = kListNow - agoMin * 60'000, .avatarSeed = id};
}

struct ListRig {
  ListRig() {
    loc::setDesktopFlag(true);
    entrancesDone() = true;  // rows in place at once unless a test asks for the entrance
    host.view().setMotionStillOverride(false);
  }
  void show() {
    host.setRoot(make<ValueListenableBuilder<int>>(
        {.valueListenable = &rev, .builder = [this](BuildContext&, const int&, const El&) {
           return make<ChatsTab>(ChatsTabProps{.contacts = contacts,
                                               .groups = groups,
                                               .devRow = dev,
                                               .onOpenChat = [this](const std::string& id) { opened.push_back(id); },
                                               .onAdd = [this] { ++adds; },
                                               .onSearch = [this] { ++searches; },
                                               .n = n});
         }}));
    host.settle();
  }
  void changed() {
    rev.setValue(rev.value() + 1);
    host.pump();
  }
  std::optional<Rect> row(const std::string& label) { return host.rectOfLabel(label); }
  rt::ScopedVirtualClock clock{kListNow};
  HeadlessHost host{{420, 720}};
  std::shared_ptr<ListRecorder> n = std::make_shared<ListRecorder>();
  std::vector<ListContact> contacts;
  std::vector<ListGroup> groups;
  std::optional<ListDev> dev;
  rt::ValueNotifier<int> rev{0};
  std::vector<std::string> opened;
  int adds = 0, searches = 0;
};

}  // namespace

TEST(ChatList, HeadsAndRowsAsScreenReadersReadThem) {
  ListRig rig;
  rig.contacts = {contactRow("p1", "Ana", 5), contactRow("p2", "Ben", 90), contactRow("p3", "Cleo", 30)};
  rig.contacts[1].blocked = true;
  rig.contacts[2].line = "come velmo://room?id=1&n=x";
  rig.contacts[0].unread = 3;
  rig.n->queuedId = "p3";
  rig.n->online = false;
  rig.groups = {{.groupId = "g1", .name = "Book club", .memberCount = 4}};
  rig.show();
  EXPECT_TRUE(rig.row("Groups")) << "the groups head";
  EXPECT_TRUE(rig.row("Chats")) << "the chats head";
  EXPECT_TRUE(rig.row("Ana, 5m, hello there, 3 unread"));
  EXPECT_TRUE(rig.row("Ben, Blocked, hello there")) << "a blocked contact shows Blocked for its time";
  EXPECT_TRUE(rig.row("Cleo, Queued, Room invite")) << "queued while offline; a room invitation line";
  EXPECT_TRUE(rig.row("Book club, 4 members"));
  // Groups alone: no Chats head.
  rig.contacts.clear();
  rig.changed();
  rig.host.advance(400);
  EXPECT_TRUE(rig.row("Groups"));
  EXPECT_FALSE(rig.row("Chats")) << "no Chats head without chats";
  // A tap opens the chat.
  rig.contacts = {contactRow("p1", "Ana", 5)};
  rig.changed();
  rig.host.settle();
  auto r = rig.row("Ana, 5m, hello there");
  ASSERT_TRUE(r);
  rig.host.tap(r->center());
  EXPECT_EQ(rig.opened, std::vector<std::string>{"p1"});
}

TEST(ChatList, RowsFoldAwayOver300MsAndAtOnceWhileLocked) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    ListRig rig;
    rig.contacts = {contactRow("p1", "Ana", 5), contactRow("p2", "Ben", 10)};
    rig.show();
    rig.n->locked = locked;
    rig.contacts.erase(rig.contacts.begin());
    rig.changed();
    rig.host.advance(100);
    EXPECT_EQ(rig.row("Ana, 5m, hello there").has_value(), !locked);
    rig.host.advance(300);
    EXPECT_FALSE(rig.row("Ana, 5m, hello there")) << "gone after its 300 ms";
    EXPECT_TRUE(rig.row("Ben, 10m, hello there"));
  }
}

TEST(ChatList, PullToSearchFiresOncePerPull) {
  PullToSearch p;
  struct Step {
    double pixels;
    bool byUser;
    bool fires;
  };
  const Step steps[] = {{-30, true, false},  {-100, true, true}, {-120, true, false}, {-80, true, false},
                        {0, true, false},    {-90, true, true},  {0, false, false},   {-100, false, false}};
  for (const Step& s : steps) EXPECT_EQ(p.update(s.pixels, s.byUser), s.fires) << s.pixels << " " << s.byUser;
}

TEST(ChatList, MenuWordsAreHandledWithTheirConfirmations) {
  struct Case {
    const char* what;
    bool group;
    std::optional<std::string> word;
    bool yes;
    std::optional<bool> admin;
    std::vector<std::string> calls;
    std::optional<std::string> confirmBody;
  };
  const Case cases[] = {
      {"mute", false, "mute", true, std::nullopt, {"mute p1"}, std::nullopt},
      {"archive", false, "archive", true, std::nullopt, {"archive p1"}, std::nullopt},
      {"hide", false, "hide", true, std::nullopt, {"hide p1"}, std::nullopt},
      {"delete confirmed", false, "delete", true, std::nullopt, {"delete p1"},
       "Every message with Ana goes, and they stop being a contact. It only clears this computer. Their copy stays "
       "with them. If they message again it lands in requests."},
      {"delete cancelled", false, "delete", false, std::nullopt, {}, std::string("Every message with Ana goes, and they "
       "stop being a contact. It only clears this computer. Their copy stays with them. If they message again it lands "
       "in requests.")},
      {"dismissed", false, std::nullopt, true, std::nullopt, {}, std::nullopt},
      {"leave as admin", true, "leave", true, true, {"leave g1"}, std::string("admin group")},
      {"leave, no stored row counts as a member", true, "leave", true, std::nullopt, {"leave g1"},
       std::string("member group")},
      {"hide a group", true, "hide", true, std::nullopt, {"hide group g1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListRig rig;
    rig.contacts = {contactRow("p1", "Ana", 5)};
    rig.groups = {{.groupId = "g1", .name = "Book club", .memberCount = 4}};
    rig.n->word = c.word;
    rig.n->yes = c.yes;
    rig.n->admin = c.admin;
    rig.n->vault = true;
    rig.show();
    auto r = rig.row(c.group ? "Book club, 4 members" : "Ana, 5m, hello there");
    ASSERT_TRUE(r);
    rig.host.tap(r->center(), kSecondaryButton);
    rig.host.settle();
    ASSERT_EQ(rig.n->menus.size(), 1u) << "a right click opens the row's menu";
    EXPECT_EQ(rig.n->calls, c.calls);
    if (c.confirmBody) {
      ASSERT_EQ(rig.n->confirms.size(), 1u);
      EXPECT_EQ(rig.n->confirms[0].body, *c.confirmBody);
    } else {
      EXPECT_TRUE(rig.n->confirms.empty());
    }
  }
}

TEST(ChatList, TheEntranceHasOneShowingARunAndWaitsForTheLock) {
  {
    ListRig rig;
    entrancesDone() = false;
    entranceHeld() = false;
    rig.contacts = {contactRow("p1", "Ana", 5)};
    rig.show();
    EXPECT_TRUE(entrancesDone()) << "set after the first frame of the first rows";
  }
  {
    ListRig rig;
    entrancesDone() = false;
    entranceHeld() = false;
    rig.n->locked = true;
    rig.contacts = {contactRow("p1", "Ana", 5)};
    rig.show();
    EXPECT_FALSE(entrancesDone()) << "rows built behind the lock";
    EXPECT_TRUE(entranceHeld());
    entranceLockLifted();
    EXPECT_TRUE(entrancesDone()) << "the lock's lift ends the entrance";
  }
  entrancesDone() = true;
}

TEST(ChatList, TheEmptyStateAndItsVariants) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked computer" : "desktop");
    ListRig rig;
    rig.n->linked = linked;
    rig.contacts = {contactRow("p1", "Ana", 5)};
    rig.contacts[0].archived = true;  // archived chats alone: still the welcome
    rig.show();
    EXPECT_TRUE(rig.row("No Velmos yet."));
    EXPECT_TRUE(rig.row("Groups"));
    EXPECT_EQ(rig.row("Invite someone").has_value(), !linked);
    EXPECT_EQ(rig.row("Add someone").has_value(), !linked);
    EXPECT_EQ(rig.row("Add people on your phone. They show up here too.").has_value(), linked);
    if (!linked) {
      rig.host.tap(rig.row("Invite someone")->center());
      rig.host.settle();
      rig.host.tap(rig.row("Add someone")->center());
      rig.host.settle();
      EXPECT_EQ(rig.adds, 2) << "on the desktop invite does what add does";
    }
  }
}

TEST(ChatList, RowsStandEquallyHighWhateverTheScriptOfTheirNameAndLine) {
  ListRig rig;
  rig.contacts = {contactRow("p1", "Ana", 5), contactRow("p2", "ليلى حداد", 6), contactRow("p3", "王伟", 7),
                  contactRow("p4", "Анна Орлова", 8)};
  rig.contacts[1].line = "نلتقي في الحفلة";
  rig.contacts[2].line = "明天见";
  rig.show();
  const auto latin = rig.row("Ana, 5m, hello there");
  ASSERT_TRUE(latin);
  for (const char* label : {"ليلى حداد, 6m, نلتقي في الحفلة", "王伟, 7m, 明天见", "Анна Орлова, 8m, hello there"}) {
    const auto r = rig.row(label);
    ASSERT_TRUE(r) << label;
    EXPECT_DOUBLE_EQ(r->height(), latin->height()) << label;
  }
}

TEST(ChatList, TheEmptyMarkPopsAndSendsTwoRipplesOnceThenStaysStill) {
  // Each ripple spreads over its half of the 2600 ms and draws nothing outside it.
  struct Case {
    int k;
    double v;
    bool drawn;
  };
  for (const Case& c : {Case{0, 0, false}, Case{0, 0.25, true}, Case{1, 0.25, false}, Case{0, 0.5, false},
                        Case{1, 0.75, true}, Case{1, 1, false}}) {
    const EmptyRipple r = emptyRippleAt(c.k, c.v);
    EXPECT_EQ(r.opacity > 0, c.drawn) << c.k << " at " << c.v;
    if (c.drawn) {
      EXPECT_NEAR(r.opacity, 0.06, 1e-9);
      EXPECT_GT(r.diameter, 56);
      EXPECT_LT(r.diameter, 92);
    }
  }
  EXPECT_DOUBLE_EQ(emptyMarkScaleAt(0), 0.85);
  EXPECT_NEAR(emptyMarkScaleAt(300.0 / 2600), 1, 1e-9) << "popped within 300 ms";
  EXPECT_DOUBLE_EQ(emptyMarkScaleAt(1), 1);

  Color stillEnd;
  for (bool still : {true, false}) {
    SCOPED_TRACE(still ? "reduced motion" : "moving");
    rt::ScopedVirtualClock clock;
    HeadlessHost host({200, 200});
    host.view().setMotionStillOverride(still);
    host.setRoot(center(create<EmptyMark>()));
    host.pump();
    const Offset between{100 + 35, 100};  // outside the disc, inside a ripple's reach
    if (still) {
      EXPECT_FALSE(host.frameRequested()) << "still from the start";
      stillEnd = host.pixel(between.dx, between.dy);
      continue;
    }
    host.advance(650);
    const Color rippling = host.pixel(between.dx, between.dy);
    host.advance(2100);
    EXPECT_FALSE(host.frameRequested()) << "it plays once";
    EXPECT_NE(rippling, host.pixel(between.dx, between.dy));
    EXPECT_EQ(host.pixel(between.dx, between.dy), stillEnd) << "it ends as reduced motion shows it";
  }
}
