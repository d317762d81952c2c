// The saved messages: a card's parts as tables (who wrote it, the author
// colour, the time, the kept notice, the body and its preview), the page's
// runs over a fake session on a virtual clock (the 500 cap and the names, one
// removal per double tap with its reload 300 ms later, a failing removal that
// puts the card back, a chat that is gone), and the page drawn headless.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/saved_model.h"
#include "screens/saved_screen.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

db::Row savedRow(std::initializer_list<std::pair<const char*, db::Value>> cols) {
  db::Row r;
  for (const auto& [k, v] : cols) r.set(k, v);
  return r;
}

template <class T>
rt::Task<T> savedNow(T v) {
  rt::Completer<T> c;
  c.complete(std::move(v));
  return c.task();
}

const std::string kRoomKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A session that answers at once with what it holds and records what is asked.
class FakeSaved final : public NeutralSavedNeighbours {
 public:
  rt::Task<db::Rows> savedMessages() override {
    ++loads;
    if (failLoad) {
      rt::Completer<db::Rows> c;
      c.failWith(std::runtime_error("disk"));
      return c.task();
    }
    return savedNow(saved);
  }
  rt::Task<void> setSaved(std::string uid, bool on) override {
    writes.push_back(uid + (on ? " on" : " off"));
    rt::Completer<void> c;
    if (holdWrites) {
      held.push_back(c);
    } else if (failWrite) {
      c.failWith(std::runtime_error("database is locked"));
    } else {
      std::erase_if(saved, [&](const db::Row& r) { return r.textOf("msg_uid") == uid; });
      c.complete();
    }
    return c.task();
  }
  rt::Task<db::Rows> contacts() override { return savedNow(people); }
  rt::Task<db::Rows> loadGroups() override {
    ++groupLoads;
    return savedNow(groups);
  }
  bool shotsBlocksChat(const std::string& p) override { return p == "shy"; }
  bool shotsBlocksGroup(const std::string& g) override { return g == "quiet"; }
  std::string roomTag(const std::string& k) override { return k.substr(0, 6); }
  ui::El stickerLine(const std::string& s, const ui::TextStyle&) override {
    return s.rfind("stk:", 0) == 0 ? ui::semanticsLabel("sticker line", ui::sizedBox(28, 28)) : nullptr;
  }
  ui::El picture(const std::string&, double) override { return nullptr; }
  rt::Task<bool> openChatAt(ui::BuildContext&, std::string peer, std::optional<std::string> group,
                            std::optional<std::string> uid) override {
    opened.push_back(peer + "|" + group.value_or("-") + "|" + uid.value_or("-"));
    return savedNow(chatThere);
  }
  void toast(ui::BuildContext&, const std::string& text) override { toasts.push_back(text); }
  void trace(const std::string& line) override { traces.push_back(line); }

  db::Rows saved, people, groups;
  bool failLoad = false, failWrite = false, holdWrites = false, chatThere = true;
  std::vector<rt::Completer<void>> held;
  int loads = 0, groupLoads = 0;
  std::vector<std::string> writes, opened, toasts, traces;
};

db::Rows someSaved() {
  return {savedRow({{"msg_uid", "u1"}, {"peer_id", "ana"}, {"plaintext", "see you at nine"}, {"written_at", 5000}}),
          savedRow({{"msg_uid", "u2"}, {"peer_id", "ben"}, {"group_id", "g1"}, {"plaintext", "lunch?"}}),
          savedRow({{"msg_uid", "u3"}, {"peer_id", "shy"}, {"media_path", "/m/1"}, {"plaintext", "secret"}})};
}

db::Rows somePeople() {
  return {savedRow({{"wrem_id", "ana"}, {"nickname", "Ana"}}), savedRow({{"wrem_id", "ben"}})};
}

}  // namespace

// ---- a card's parts ---------------------------------------------------------------------------------------------------

TEST(SavedCard, WhoWroteItByDevelopersNamesRoomTagsAndIds) {
  loc::setDesktopFlag(true);
  SavedNames names;
  names.people = {{"ana", "Ana"}, {"ben", "ben"}};
  SavedRules rules;
  rules.roomTag = [](const std::string& k) { return k.substr(0, 6); };
  struct Case {
    std::string peer, who;
  } cases[] = {
      {"dev:main", "Corvel \xC2\xB7 built Velmo"},
      {"ana", "Ana"},
      {"ben", "ben"},                                // a contact without a nickname shows its id
      {kRoomKey, "012345"},                          // a room peer without a contact entry
      {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"stranger", "stranger"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(savedWho(c.peer, names, rules), c.who) << c.peer;
}

TEST(SavedCard, AuthorColourFollowsTheUtf16Hash) {
  struct Case {
    std::string id;
    AuthorColour colour;
  } cases[] = {
      {"", AuthorColour::green},  {"a", AuthorColour::rose},       {"b", AuthorColour::violet},
      {"c", AuthorColour::amber}, {"d", AuthorColour::green},      {"p1", AuthorColour::rose},
      {"Zo\xC3\xAB", AuthorColour::violet},                        // ë is one UTF-16 unit
      {"\xF0\x9F\x98\x80", AuthorColour::amber},                   // an emoji is two units
      {"Rz8kQ2mW7xT1vB6nY3pL", AuthorColour::violet},              // long enough to wrap past 2^31
      {"abcdefghijklmnopqrstuvwxyz", AuthorColour::rose},
  };
  for (const auto& c : cases) EXPECT_EQ(savedAuthorColour(c.id), c.colour) << c.id;
}

TEST(SavedCard, PartsOfEachKindOfRow) {
  loc::setDesktopFlag(true);
  rt::ScopedVirtualClock clock;
  SavedNames names;
  names.people = {{"ana", "Ana"}};
  names.groups = {{"g1", "Hikers"}, {"g2", ""}};
  SavedRules rules;
  rules.shotsBlocksChat = [](const std::string& p) { return p == "shy"; };
  rules.shotsBlocksGroup = [](const std::string& g) { return g == "quiet"; };
  rules.isSticker = [](const std::string& s) { return s.rfind("stk:", 0) == 0; };
  const std::string kept = "Saved from a chat that blocks screenshots \xC2\xB7 open the chat to see it";
  struct Case {
    const char* what;
    db::Row row;
    std::string header;
    SavedBody body;
    std::string preview;
    bool kept;
  } cases[] = {
      {"text", savedRow({{"peer_id", "ana"}, {"plaintext", "hi"}}), "Ana", SavedBody::text, "hi", false},
      {"group", savedRow({{"peer_id", "ana"}, {"group_id", "g1"}, {"plaintext", "x"}}), "Ana \xC2\xB7 Hikers",
       SavedBody::text, "x", false},
      {"group without a name", savedRow({{"peer_id", "ana"}, {"group_id", "g2"}}), "Ana", SavedBody::text, "", false},
      {"unknown group", savedRow({{"peer_id", "ana"}, {"group_id", "g9"}}), "Ana", SavedBody::text, "", false},
      {"voice", savedRow({{"peer_id", "ana"}, {"file_name", "voice.ogg"}, {"media_path", "/v"}}), "Ana",
       SavedBody::voice, "voice.ogg", false},
      {"file", savedRow({{"peer_id", "ana"}, {"file_name", "plan.pdf"}, {"plaintext", "see"}}), "Ana",
       SavedBody::text, "plan.pdf", false},
      {"photo", savedRow({{"peer_id", "ana"}, {"media_path", "/p"}, {"plaintext", "  view  "}}), "Ana",
       SavedBody::photo, "  view  ", false},
      {"sticker", savedRow({{"peer_id", "ana"}, {"sticker", "stk:cat"}}), "Ana", SavedBody::sticker, "Sticker", false},
      {"a sticker value that is no sticker", savedRow({{"peer_id", "ana"}, {"sticker", "junk"}}), "Ana",
       SavedBody::text, "Sticker", false},
      {"kept photo", savedRow({{"peer_id", "shy"}, {"media_path", "/p"}, {"plaintext", "secret"}}), "shy",
       SavedBody::text, kept, true},
      {"kept voice", savedRow({{"peer_id", "shy"}, {"file_name", "voice.wav"}}), "shy", SavedBody::text, kept, true},
      {"kept group", savedRow({{"peer_id", "ana"}, {"group_id", "quiet"}, {"sticker", "stk:x"}}), "Ana",
       SavedBody::text, kept, true},
      // The group decides for a group row, not the author's own chat.
      {"group of a shy author", savedRow({{"peer_id", "shy"}, {"group_id", "g1"}, {"plaintext", "ok"}}),
       "shy \xC2\xB7 Hikers", SavedBody::text, "ok", false},
  };
  for (const auto& c : cases) {
    const SavedCard card = savedCard(c.row, names, rules);
    EXPECT_EQ(card.header, c.header) << c.what;
    EXPECT_EQ(card.body, c.body) << c.what;
    EXPECT_EQ(card.preview, c.preview) << c.what;
    EXPECT_EQ(card.kept, c.kept) << c.what;
  }
  EXPECT_EQ(savedCard(cases[6].row, names, rules).caption, "view") << "the photo's caption is trimmed";
}

TEST(SavedCard, TimeShowsHoursAndMinutesOnlyAndNothingForZero) {
  rt::ScopedVirtualClock clock;
  EXPECT_EQ(savedTime(0), "");
  const std::int64_t at = 1'700'000'000'000;
  EXPECT_EQ(savedTime(at), loc::hourMinute(loc::LocalTime::fromEpochMs(at)));
  // A day earlier shows the hour and minute alone as well.
  EXPECT_EQ(savedTime(at - 86'400'000), loc::hourMinute(loc::LocalTime::fromEpochMs(at - 86'400'000)));
  EXPECT_EQ(savedTime(at).size(), 5u);
  // "sent_at" stands in for a missing written time; neither gives no time.
  SavedNames names;
  EXPECT_EQ(savedCard(savedRow({{"sent_at", at}}), names, {}).time, savedTime(at));
  EXPECT_EQ(savedCard(savedRow({{"plaintext", "x"}}), names, {}).time, "");
}

// ---- the page's runs ------------------------------------------------------------------------------------------------

namespace {

struct PageRig {
  PageRig() {
    loc::setDesktopFlag(true);
    page = std::make_unique<SavedPage>(n, [this] { ++changes; }, [this](const std::string& t) { toasts.push_back(t); });
  }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<FakeSaved> n = std::make_shared<FakeSaved>();
  std::unique_ptr<SavedPage> page;
  int changes = 0;
  std::vector<std::string> toasts;
};

}  // namespace

TEST(SavedPageRuns, LoadKeepsTheNewest500WithNamesAndAsksGroupsOnlyWhenNeeded) {
  PageRig rig;
  for (int i = 0; i < 600; ++i)
    rig.n->saved.push_back(savedRow({{"msg_uid", "u" + std::to_string(i)}, {"peer_id", "ana"},
                                     {"written_at", 10'000 - i}}));
  rig.n->people = somePeople();
  EXPECT_FALSE(rig.page->loaded());
  rt::detach(rig.page->load(), "load");
  rig.clock->flush();
  ASSERT_TRUE(rig.page->loaded());
  ASSERT_EQ(rig.page->rows().size(), 500u);
  EXPECT_EQ(rig.page->rows().back().textOf("msg_uid"), "u499") << "the newest 500, in the session's order";
  EXPECT_EQ(rig.page->names().people.at("ana"), "Ana");
  EXPECT_EQ(rig.page->names().people.at("ben"), "ben") << "no nickname: the id";
  EXPECT_EQ(rig.n->groupLoads, 0) << "no row has a group";

  rig.n->saved = someSaved();
  rig.n->groups = {savedRow({{"group_id", "g1"}, {"name", "Hikers"}}), savedRow({{"group_id", "g2"}})};
  rt::detach(rig.page->load(), "load");
  rig.clock->flush();
  EXPECT_EQ(rig.n->groupLoads, 1);
  EXPECT_EQ(rig.page->names().groups.at("g2"), "");
  EXPECT_EQ(rig.page->card(rig.page->rows()[1]).header, "ben \xC2\xB7 Hikers");

  // A failing read keeps what was shown.
  rig.n->failLoad = true;
  rt::detach(rig.page->load(), "load");
  rig.clock->flush();
  EXPECT_EQ(rig.page->rows().size(), 3u);
  ASSERT_EQ(rig.n->traces.size(), 1u);
  EXPECT_NE(rig.n->traces[0].find("disk"), std::string::npos);
}

TEST(SavedPageRuns, DoubleTapUnsavesOnceAndReloads300MsLater) {
  PageRig rig;
  rig.n->saved = someSaved();
  rt::detach(rig.page->load(), "load");
  rig.clock->flush();
  ASSERT_EQ(rig.n->loads, 1);
  rt::detach(rig.page->unsave("u1"), "unsave");
  rt::detach(rig.page->unsave("u1"), "unsave again");
  EXPECT_EQ(rig.n->writes, std::vector<std::string>{"u1 off"}) << "the second tap does nothing";
  EXPECT_TRUE(rig.page->unsaving("u1")) << "the card folds away at once";
  rig.clock->advance(299);
  EXPECT_EQ(rig.n->loads, 1) << "no reload before 300 ms";
  rig.clock->advance(1);
  rig.clock->flush();
  EXPECT_EQ(rig.n->loads, 2);
  EXPECT_FALSE(rig.page->unsaving("u1"));
  EXPECT_EQ(rig.page->rows().size(), 2u);
  EXPECT_TRUE(rig.toasts.empty());
  // A row without a uid has a bookmark that does nothing.
  rt::detach(rig.page->unsave(""), "unsave none");
  EXPECT_EQ(rig.n->writes.size(), 1u);
}

TEST(SavedPageRuns, FailingUnsavePutsTheCardBackAndSaysTryAgain) {
  PageRig rig;
  rig.n->saved = someSaved();
  rt::detach(rig.page->load(), "load");
  rig.clock->flush();
  rig.n->failWrite = true;
  rt::detach(rig.page->unsave("u2"), "unsave");
  rig.clock->flush();
  EXPECT_FALSE(rig.page->unsaving("u2")) << "the card unfolds again";
  EXPECT_EQ(rig.toasts, std::vector<std::string>{"Try again"});
  EXPECT_EQ(rig.n->loads, 1) << "nothing to reload: the message is still saved";
  ASSERT_EQ(rig.n->traces.size(), 1u);
  EXPECT_NE(rig.n->traces[0].find("database is locked"), std::string::npos);
  // Its bookmark works again.
  rig.n->failWrite = false;
  rt::detach(rig.page->unsave("u2"), "unsave again");
  rig.clock->advance(300);
  rig.clock->flush();
  EXPECT_EQ(rig.n->writes, (std::vector<std::string>{"u2 off", "u2 off"}));
  EXPECT_EQ(rig.page->rows().size(), 2u);
}

TEST(SavedPageRuns, LoadAndRemovalAfterTheScreenWentChangeNothing) {
  PageRig rig;
  rig.n->saved = someSaved();
  rt::detach(rig.page->load(), "load");
  rig.clock->flush();
  rt::detach(rig.page->unsave("u1"), "unsave");
  const int before = rig.changes;
  rig.page.reset();
  rig.clock->advance(400);
  rig.clock->flush();
  EXPECT_EQ(rig.changes, before);
  EXPECT_EQ(rig.n->loads, 1) << "no reload once the page has gone";
}

// ---- the page drawn ---------------------------------------------------------------------------------------------------

namespace {

using namespace velmo::ui;

std::optional<a11y::SemanticsNode> savedNamed(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return n;
    if (auto f = savedNamed(n.children, name)) return f;
  }
  return std::nullopt;
}
int savedCount(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  int c = 0;
  for (const auto& n : nodes) c += (n.name == name) + savedCount(n.children, name);
  return c;
}

struct ScreenRig {
  explicit ScreenRig(bool still = false) : host(Size(720, 720)) {
    loc::setDesktopFlag(true);
    host.view().setMotionStillOverride(still);
  }
  ~ScreenRig() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
  }
  void show() {
    host.setRoot(make<SavedScreen>({.n = n}));
    host.settle();
  }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  std::shared_ptr<FakeSaved> n = std::make_shared<FakeSaved>();
};

}  // namespace

TEST(SavedScreenDrawn, EmptyViewAfterLoadingWithTheDesktopHint) {
  ScreenRig rig;
  rig.show();
  const auto t = rig.tree();
  EXPECT_TRUE(savedNamed(t, "Saved")) << "the page bar's title";
  EXPECT_TRUE(savedNamed(t, "Nothing saved yet"));
  EXPECT_TRUE(savedNamed(t, "Right-click any message and choose save to keep it here."));
  rig.host.writePng(uitest::shotDir() + "/saved-empty.png");
  loc::setDesktopFlag(false);
  ScreenRig phone;
  loc::setDesktopFlag(false);
  phone.host.setRoot(make<SavedScreen>({.n = phone.n}));
  phone.host.settle();
  EXPECT_TRUE(savedNamed(phone.tree(), "Long-press any message and tap save to keep it here."));
  loc::setDesktopFlag(true);
}

TEST(SavedScreenDrawn, CardsReadAsButtonsWithTheirSavedBookmarks) {
  ScreenRig rig;
  rig.n->saved = someSaved();
  rig.n->people = somePeople();
  rig.n->groups = {savedRow({{"group_id", "g1"}, {"name", "Hikers"}})};
  rig.show();
  const auto t = rig.tree();
  const std::string ana = "Ana, " + savedTime(5000) + ", see you at nine";
  const auto card = savedNamed(t, ana);
  ASSERT_TRUE(card) << ana;
  EXPECT_EQ(card->role, a11y::Role::button);
  EXPECT_TRUE(savedNamed(t, "ben \xC2\xB7 Hikers, lunch?"));
  EXPECT_TRUE(savedNamed(t, "shy, Saved from a chat that blocks screenshots \xC2\xB7 open the chat to see it"))
      << "a photo from a chat that blocks screenshots shows only the notice";
  EXPECT_EQ(savedCount(t, "Saved"), 3 + 1) << "a bookmark on each card, and the bar's title";
  EXPECT_FALSE(savedNamed(t, "Nothing saved yet"));
  rig.host.writePng(uitest::shotDir() + "/saved-cards.png");

  // A tap opens the chat at the message.
  rig.host.tap(rig.host.rectOfLabel(ana)->center());
  rig.host.settle();
  EXPECT_EQ(rig.n->opened, std::vector<std::string>{"ana|-|u1"});
  // A chat that is gone says so and keeps its card.
  rig.n->chatThere = false;
  rig.host.tap(rig.host.rectOfLabel("ben \xC2\xB7 Hikers, lunch?")->center());
  rig.host.settle();
  EXPECT_EQ(rig.n->opened.back(), "ben|g1|u2");
  EXPECT_EQ(rig.n->toasts, std::vector<std::string>{"That chat is no longer on this computer"});
  EXPECT_TRUE(savedNamed(rig.tree(), "ben \xC2\xB7 Hikers, lunch?"));
}

TEST(SavedScreenDrawn, BookmarkFoldsTheCardAwayAndAFailureUnfoldsIt) {
  ScreenRig rig;
  rig.n->saved = someSaved();
  rig.n->people = somePeople();
  rig.show();
  const std::string ana = "Ana, " + savedTime(5000) + ", see you at nine";
  const std::string ben = "ben, lunch?";
  const auto before = rig.host.rectOfLabel(ana);
  const auto benAt = rig.host.rectOfLabel(ben);
  ASSERT_TRUE(before && benAt);
  // The bookmark over the card's top end corner.
  const Offset mark(before->right - 10, before->top + 12);
  rig.n->holdWrites = true;
  rig.host.tap(mark);
  rig.host.advance(60);
  rig.host.tap(mark);
  EXPECT_EQ(rig.n->writes, std::vector<std::string>{"u1 off"}) << "a second tap during the removal does nothing";
  rig.host.advance(140);
  ASSERT_TRUE(rig.host.rectOfLabel(ben));
  EXPECT_LT(rig.host.rectOfLabel(ben)->top, benAt->top - 10) << "the card folds away while the write runs";
  // The write fails: the card comes back and says to try again.
  ASSERT_EQ(rig.n->held.size(), 1u);
  rig.n->held[0].failWith(std::runtime_error("database is locked"));
  rig.host.advance(500);
  EXPECT_EQ(rig.n->toasts, std::vector<std::string>{"Try again"});
  ASSERT_TRUE(rig.host.rectOfLabel(ben));
  EXPECT_NEAR(rig.host.rectOfLabel(ben)->top, benAt->top, 0.5) << "unfolded again";
  EXPECT_EQ(rig.n->loads, 1);

  // Its bookmark works again; this time the mark is cleared and the list reloads.
  rig.n->holdWrites = false;
  rig.host.tap(mark);
  rig.host.advance(600);
  rig.host.settle();
  EXPECT_FALSE(rig.host.rectOfLabel(ana)) << "gone after the reload";
  EXPECT_EQ(rig.n->loads, 2);
  EXPECT_EQ(rig.n->writes.size(), 2u);
}

TEST(SavedScreenDrawn, BookmarkCrossFadesGrowingFromHalfAndSettlesExactly) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "reduced motion" : "motion");
    rt::ScopedVirtualClock clock;
    HeadlessHost host(Size(100, 100));
    host.view().setMotionStillOverride(still);
    GlobalKey key("bookmark");
    auto show = [&](bool saved) {
      host.setRoot(center(make<SavedBookmark>(key, {.saved = saved})));
      host.pump();
    };
    show(true);
    host.settle();
    auto* st = key.currentState<SavedBookmarkState>();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->progress(), 1);
    show(false);
    if (!still) {
      host.advance(16);
      EXPECT_LT(st->progress(), 1);
      EXPECT_GE(st->scale(), 0.5);
      EXPECT_LT(st->scale(), 1);
    }
    host.advance(300);
    EXPECT_EQ(st->progress(), 1) << "after 260 ms";
    EXPECT_EQ(st->scale(), 1) << "exactly at its size";
    host.setRoot(nullptr);
    host.settle();
  }
}
