// The chat's in-chat search, pins and saved messages, forwarding's pick,
// the chat menu's rows in each situation, the shared photos, the note, the
// wallpaper preview and the developers chat's controls.
#include <gtest/gtest.h>

#include "controls/chat_theme.h"
#include "controls/held_menu.h"
#include "controls/theme_colors.h"
#include "screens/chat_screen_menu.h"
#include "screens/chat_screen_pins.h"
#include "screens/chat_screen_search.h"
#include "screens/chat_screen_tools.h"
#include "screens/wallpaper_sheet.h"
#include "runtime/not_yet.h"
#include "wide/wide_home.h"
#include "wide/wide_pane.h"
#include "screens/forward_sheet.h"
#include "l10n/desk_words.h"
#include "tests/screens/chat_page_kit.h"
#include "tests/ui/support.h"
#include "ui/screen.h"

namespace velmo::screens::chat::test {
namespace {

// ---- matching -------------------------------------------------------------------------------------------------------

MsgPtr textRow(const std::string& dir, const std::string& text, MsgMade m = {}) {
  return std::make_shared<Msg>(dir, text, 1000, m);
}

TEST(ChatSearchMatch, CaseFoldsButAccentsCountAndUnsearchableRowsAreSkipped) {
  MsgList rows{textRow("in", "Café at noon"),                                   // 0
               textRow("out", "cafe later?"),                                   // 1
               textRow("in", "CAFÉ!"),                                          // 2
               textRow("in", "café", {.sticker = std::string("p:1:2")}),        // 3 a sticker
               textRow("in", "café welcome", {.welcome = true}),                // 4 the welcome row
               textRow("in", "café photo", {.mediaPath = std::string("m/a")}),  // 5 captioned picture
               textRow("in", "café file", {.fileName = std::string("a.pdf")}),  // 6 a file
               textRow("in", "Straße 5")};                                      // 7 a letter that folds to two
  const auto heldNone = [](const Msg&) { return false; };
  const auto heldIncomingMedia = [](const Msg& m) { return m.in() && (m.mediaPath || m.fileName); };
  struct Case {
    std::string query;
    bool held;
    std::vector<std::size_t> want;
  };
  for (const Case& c : {Case{"café", false, {0, 2, 5, 6}},   // case folded, the caption matches
                        Case{"  CAFÉ ", false, {0, 2, 5, 6}},  // trimmed
                        Case{"cafe", false, {1}},              // the accent is significant
                        Case{"café", true, {0, 2}},            // an incoming request's media held back
                        Case{"   ", false, {}},
                        Case{"tea", false, {}},
                        Case{"STRASSE", false, {7}},  // the folding of ß matched whole
                        Case{"stras", false, {}}}) {  // half of ß's folding is not ß
    SCOPED_TRACE(c.query);
    EXPECT_EQ(chatSearchMatches(rows, c.query, c.held ? std::function<bool(const Msg&)>(heldIncomingMedia)
                                                       : std::function<bool(const Msg&)>(heldNone)),
              c.want);
  }
}

TEST(ChatSearchMatch, TheCountLine) {
  EXPECT_EQ(searchCountLine("   ", 0, 0), std::nullopt) << "a blank query shows no count line";
  EXPECT_EQ(searchCountLine("x", 0, 0), "No matches");
  EXPECT_EQ(searchCountLine("x", 3, 3), "*3* of 3 matches");
  EXPECT_EQ(searchCountLine("x", 1, 1), "*1* of 1 match");
}

// ---- the search over the chat ---------------------------------------------------------------------------------------

class ChatSearchTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    // More than one page: the oldest rows are not loaded before the search opens.
    storeMany(100);
    open();
    run(model->loadMessages());
    search = std::make_unique<ChatSearch>(model);
    search->scrollTo = [this](const std::string& key) { scrolled.push_back(key); };
  }
  void TearDown() override {
    search.reset();
    ChatTest::TearDown();
  }
  void opened() {
    ASSERT_LT(model->messages.size(), 100u);
    search->openSearch();
    rt::pumpUntil([this] { return model->messages.size() == 100 && !model->loading; }, std::chrono::seconds(10));
    ASSERT_EQ(model->messages.size(), 100u) << "opening the search loads the whole history";
  }
  std::string currentText() const { return search->current() ? search->current()->text : "-"; }
  std::unique_ptr<ChatSearch> search;
  std::vector<std::string> scrolled;
};

TEST_F(ChatSearchTest, StartsAtTheNewestMatchAndStepsWrapBothWays) {
  opened();
  // "m1", "m10".."m19": eleven matches, the oldest of them "m1".
  search->onQueryChanged("M1");
  ASSERT_EQ(search->matches().size(), 11u);
  EXPECT_EQ(search->position(), 11u);
  EXPECT_EQ(currentText(), "m19");
  EXPECT_EQ(scrolled.back(), "u19") << "the newest match is brought into view";
  search->gotoMatch(+1);
  EXPECT_EQ(search->position(), 1u) << "from the newest, the next wraps to the oldest";
  EXPECT_EQ(currentText(), "m1");
  search->gotoMatch(-1);
  EXPECT_EQ(search->position(), 11u);
  search->gotoMatch(-1);
  EXPECT_EQ(currentText(), "m18");
  EXPECT_TRUE(search->isCurrent(*row("u18")));
  EXPECT_TRUE(search->isMatch(*row("u1")));
  EXPECT_FALSE(search->isMatch(*row("u2")));
  // No matches: stepping does nothing.
  search->onQueryChanged("zzz");
  search->gotoMatch(+1);
  EXPECT_EQ(search->position(), 0u);
  EXPECT_EQ(search->current(), nullptr);
}

TEST_F(ChatSearchTest, ANewMatchingMessageBecomesTheCurrentMatchAfterTheReload) {
  opened();
  search->onQueryChanged("m9");
  search->gotoMatch(-1);
  ASSERT_NE(currentText(), "m99");
  store("in", "m9 again", "new1", now());
  run(model->loadMessages());
  EXPECT_EQ(search->matches().size(), 12u);
  EXPECT_EQ(currentText(), "m9 again") << "the matches follow the rows and move to the newest";
}

// The search keeps each row's folded words between keystrokes: a row whose
// words changed meanwhile is judged on its new words.
TEST_F(ChatSearchTest, ARowWhoseWordsChangedIsSearchedOnItsNewWords) {
  opened();
  search->onQueryChanged("m42");
  ASSERT_EQ(search->matches().size(), 1u);
  row("u42")->text = "Straße";
  row("u7")->text = "m42 now";
  search->onQueryChanged("m42");
  ASSERT_EQ(search->matches().size(), 1u);
  EXPECT_EQ(currentText(), "m42 now");
  search->onQueryChanged("STRASSE");
  EXPECT_TRUE(search->isCurrent(*row("u42")));
}

TEST_F(ChatSearchTest, ClosingClearsAndOpeningAgainStartsEmpty) {
  opened();
  search->onQueryChanged("m5");
  ASSERT_FALSE(search->matches().empty());
  search->closeSearch();
  EXPECT_FALSE(search->searching());
  EXPECT_TRUE(search->matches().empty());
  EXPECT_TRUE(search->fieldText().empty());
  EXPECT_EQ(model->messages.size(), 100u) << "the rows loaded for the search stay until the next load";
  search->openSearch();
  EXPECT_TRUE(search->query().empty());
  EXPECT_EQ(search->position(), 0u);
}

// ---- pins -----------------------------------------------------------------------------------------------------------

struct ScriptedTools final : ChatToolNeighbours {
  db::SessionPtr s;
  std::vector<std::string> frames;  // "pin uid 1" / "pin uid 0"
  std::vector<WordsContact> contacts;
  rt::Task<void> pinInChat(std::string peer, std::string uid, bool pinned) override {
    frames.push_back("pin " + uid + (pinned ? " 1" : " 0"));
    db::ChatScope scope;
    scope.peer = peer;
    co_await s->setPinned(uid, pinned, std::nullopt, scope);
  }
  rt::Task<std::vector<WordsContact>> wordsContacts() override { co_return contacts; }
  rt::Task<void> saveDisguise(std::string chat, bool on) override {
    frames.push_back("disguise " + chat + (on ? " 1" : " 0"));
    co_return;
  }
  // The chat's place and its wallpaper, as the menu reaches them.
  bool vault = false, movable = false, hideMoves = true, introduceNotYet = true;
  std::optional<std::string> atmo;  // the stored atmosphere (none: the default)
  WallPhotoEnd photoEnd = WallPhotoEnd::none;
  rt::Task<void> setArchived(std::string peer, bool on) override {
    frames.push_back("archive " + peer + (on ? " 1" : " 0"));
    co_return;
  }
  bool vaultOpen() override { return vault; }
  rt::Task<bool> moveHidden(ui::BuildContext&, std::string peer, bool hide) override {
    frames.push_back("hide " + peer + (hide ? " 1" : " 0"));
    co_return hideMoves;
  }
  rt::Task<bool> movableToInbox(std::string) override { co_return movable; }
  rt::Task<void> moveToInbox(std::string peer) override {
    frames.push_back("inbox " + peer);
    co_return;
  }
  rt::Task<void> introduce(ui::BuildContext&, std::string peer, std::string name) override {
    frames.push_back("introduce " + peer + " " + name);
    if (introduceNotYet) throw rt::NotYetError("no introduce sheet");
    co_return;
  }
  rt::Task<controls::ChatWall> wallOf(std::string) override {
    co_return controls::ChatWall{.atmo = controls::atmoFromName(atmo.value_or(""))};
  }
  rt::Task<controls::ChatWall> defaultWall() override { co_return controls::ChatWall{}; }
  rt::Task<bool> followsDefault(std::string) override { co_return !atmo; }
  rt::Task<void> setAtmosphere(std::string peer, std::optional<std::string> name) override {
    frames.push_back("atmosphere " + peer + " " + name.value_or("-"));
    atmo = name;
    co_return;
  }
  rt::Task<WallPhotoEnd> pickWallPhoto(std::string peer) override {
    frames.push_back("photo " + peer);
    co_return photoEnd;
  }
};

class ChatPinsTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    tools = std::make_shared<ScriptedTools>();
    tools->s = n.s;
    n.toolsNow = tools;
  }
  void TearDown() override {
    pins.reset();
    ChatTest::TearDown();
  }
  void openPins() {
    open();
    model->toast = [this](const std::string& t) { toasts.push_back(t); };
    pins = std::make_unique<ChatPins>(model, n);
    pins->confirm = [this](bool pinning) {
      asked.push_back(pinning);
      return rt::ready(answer);
    };
    run(model->loadMessages());
    run(pins->refreshPinCount());
  }
  void pinStored(const std::string& uid) { run(n.s->setPinned(uid, true, now(), db::ChatScope{.peer = kPeer})); }
  std::shared_ptr<ScriptedTools> tools;
  std::unique_ptr<ChatPins> pins;
  std::vector<std::string> toasts;
  std::vector<bool> asked;
  bool answer = true;
};

TEST_F(ChatPinsTest, TheLimitCountsTimedPinsNotYetReadThatTheCountLeavesOut) {
  for (int i = 0; i < 48; ++i) {
    const std::string uid = "p" + std::to_string(i);
    store("out", "pin " + std::to_string(i), uid, now() - 100'000 + i);
    pinStored(uid);
  }
  // Two incoming timed messages not read yet: pinned, but neither listed nor counted.
  store("in", "timed a", "ta", now() - 1000, {.burnSecs = 30});
  store("in", "timed b", "tb", now() - 900, {.burnSecs = 30});
  pinStored("ta");
  pinStored("tb");
  store("in", "one more", "x1", now() - 500);
  openPins();
  EXPECT_EQ(pins->pinCount(), 48);
  EXPECT_EQ(run(pins->loadPins()).size(), 48u);

  run(pins->togglePin(row("x1")));
  EXPECT_TRUE(asked.empty()) << "at 50 nothing is asked";
  EXPECT_EQ(toasts, std::vector<std::string>{"This chat has 50 pins already"});
  EXPECT_TRUE(tools->frames.empty());
  EXPECT_FALSE(row("x1")->pinned);

  // Unpinning still works, after asking.
  run(pins->togglePin(row("p0")));
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_EQ(tools->frames, std::vector<std::string>{"pin p0 0"});
  EXPECT_FALSE(row("p0")->pinned);
  EXPECT_EQ(pins->pinCount(), 47);

  // Once a timed message's clock starts it is listed and counted.
  exec("UPDATE messages SET burn_at = ? WHERE msg_uid = 'ta'", {now() + 30'000});
  run(pins->refreshPinCount());
  EXPECT_EQ(pins->pinCount(), 48);
}

TEST_F(ChatPinsTest, PinningAsksFirstAndADismissChangesNothing) {
  store("in", "hello", "h1", now() - 1000);
  openPins();
  answer = false;
  run(pins->togglePin(row("h1")));
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_TRUE(tools->frames.empty());
  EXPECT_EQ(pins->pinCount(), 0);
  answer = true;
  run(pins->togglePin(row("h1")));
  EXPECT_TRUE(row("h1")->pinned);
  EXPECT_EQ(tools->frames, std::vector<std::string>{"pin h1 1"});
  EXPECT_EQ(pins->pinCount(), 1);
  // A row without a uid cannot be pinned.
  auto loose = textRow("in", "no uid");
  run(pins->togglePin(loose));
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ChatPinsTest, AStrangersPinnedPictureStaysHiddenUntilAccepted) {
  store("in", "", "pic", now() - 3000, {.mediaPath = std::string("media/a.jpg")});
  store("in", "see this", "cap", now() - 2000, {.mediaPath = std::string("media/b.jpg")});
  store("out", "mine", "own", now() - 1000, {.mediaPath = std::string("media/c.jpg")});
  for (const char* uid : {"pic", "cap", "own"}) pinStored(uid);
  openPins();
  bool request = true;
  pins->heldBack = [&request](bool outgoing, bool media) { return request && !outgoing && media; };
  pins->faces.nickname = "Ana";
  auto byUidOf = [](const std::vector<controls::PinEntry>& es) {
    std::map<std::string, controls::PinEntry> m;
    for (const auto& e : es) m[e.msgUid] = e;
    return m;
  };
  auto held = byUidOf(run(pins->loadPins()));
  EXPECT_EQ(held["pic"].mediaPath, std::nullopt);
  EXPECT_EQ(held["pic"].text, "Photos and files unlock after you accept them, to keep you safe.");
  EXPECT_EQ(held["cap"].mediaPath, std::nullopt);
  EXPECT_EQ(held["cap"].text, "see this") << "the caption still shows";
  EXPECT_EQ(held["own"].mediaPath, "media/c.jpg") << "own pictures are never held back";
  EXPECT_EQ(held["own"].author, "You");
  EXPECT_EQ(held["pic"].author, "Ana");
  request = false;
  auto accepted = byUidOf(run(pins->loadPins()));
  EXPECT_EQ(accepted["pic"].mediaPath, "media/a.jpg");
  // In the developers chat the peer's pins are the developers'.
  pins->faces.isDev = true;
  EXPECT_EQ(byUidOf(run(pins->loadPins()))["pic"].author, "Corvel");
}

TEST_F(ChatPinsTest, JumpingToAPinBeyondThePageLoadsTheWholeChat) {
  storeMany(100);
  pinStored("u3");
  openPins();
  ASSERT_EQ(row("u3"), nullptr);
  std::vector<std::string> jumps;
  model->list.jumpTo = [&jumps](const std::string& uid) { jumps.push_back(uid); };
  run(pins->jumpToPin("u3"));
  EXPECT_NE(row("u3"), nullptr);
  EXPECT_TRUE(model->wholeHistory);
  EXPECT_EQ(jumps, std::vector<std::string>{"u3"});
}

TEST_F(ChatPinsTest, SavingTwiceRestoresAndTheToastsAlternate) {
  store("in", "keep me", "k1", now() - 1000);
  openPins();
  run(pins->toggleSaved(row("k1")));
  EXPECT_TRUE(row("k1")->saved);
  run(pins->toggleSaved(row("k1")));
  EXPECT_FALSE(row("k1")->saved);
  EXPECT_EQ(toasts, (std::vector<std::string>{"Saved", "Removed from saved"}));
  run(model->loadMessages());
  EXPECT_FALSE(row("k1")->saved);
  run(pins->toggleSaved(row("k1")));
  run(model->loadMessages());
  EXPECT_TRUE(row("k1")->saved) << "the flag is stored";
  EXPECT_TRUE(tools->frames.empty()) << "nothing goes to the peer";
}

// ---- forwarding's pick ----------------------------------------------------------------------------------------------

TEST(WordsPick, BlockedLeftOutAndAHeldKeyAsksFirst) {
  ScriptedTools tools;
  tools.contacts = {{.id = "a", .nickname = std::string("Ana")},
                    {.id = "b", .blocked = true},
                    {.id = "c", .nickname = std::string("Cy")}};
  struct Case {
    std::optional<std::string> tapped;
    bool lift;
    std::optional<std::string> want;
    std::vector<std::string> asks;
  };
  for (const Case& c : {Case{"a", false, "a", {}}, Case{"c", false, std::nullopt, {"c Cy"}},
                        Case{"c", true, "c", {"c Cy"}}, Case{std::nullopt, true, std::nullopt, {}}}) {
    SCOPED_TRACE(c.tapped.value_or("dismissed"));
    std::vector<std::string> offered, asks;
    bool markedC = false;
    WordsPick pick;
    pick.sheet = [&](std::vector<WordsContact> shown, std::set<std::string> held) {
      for (const auto& w : shown) offered.push_back(w.id);
      markedC = held.count("c") > 0;
      return rt::ready(c.tapped);
    };
    pick.liftHold = [&](std::string chat, std::string name) {
      asks.push_back(chat + " " + name);
      return rt::ready(c.lift);
    };
    const auto got = run(pickWordsChatWith(tools, rt::ready(std::set<std::string>{"c"}), pick));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(offered, (std::vector<std::string>{"a", "c"})) << "blocked contacts are never listed";
    EXPECT_TRUE(markedC);
    EXPECT_EQ(asks, c.asks);
  }
}

// ---- the chat menu --------------------------------------------------------------------------------------------------

std::vector<std::string> menuKeys(const ChatMenuGroups& g) {
  std::vector<std::string> out;
  for (const auto& group : g) {
    for (const auto& r : group) out.push_back(r.key + (r.enabled ? "" : "(off)"));
    out.push_back("|");
  }
  return out;
}

const ChatMenuRow* menuRow(const ChatMenuGroups& g, const std::string& key) {
  for (const auto& group : g)
    for (const auto& r : group)
      if (r.key == key) return &r;
  return nullptr;
}

TEST(ChatMenu, TheRowsShownInEachSituation) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    ChatMenuFacts f;
    V want;
  };
  const Case cases[] = {
      {"accepted, on the desktop",
       {.accepted = true, .canHide = true, .movable = true},
       V{"contact", "introduce", "photos", "|", "mute", "pin", "archive", "inbox", "hide", "|", "disguise",
         "shots(off)", "atmosphere", "note", "|", "clear", "block", "|"}},
      {"blocked",
       {.blocked = true, .accepted = true},
       V{"contact", "photos", "|", "mute", "pin", "archive", "|", "disguise", "atmosphere", "note", "|", "clear",
         "block", "|"}},
      {"an unaccepted request",
       {},
       V{"contact", "introduce(off)", "photos", "|", "mute", "pin", "archive", "|", "disguise", "shots(off)",
         "atmosphere", "note", "|", "clear", "block", "|"}},
      {"a support chat",
       {.accepted = true, .canHide = true, .movable = true, .support = true},
       V{"contact", "introduce", "photos", "|", "mute", "pin", "archive", "|", "disguise", "atmosphere", "note", "|",
         "clear", "block", "|"}},
      {"a phone peer that honours the rule",
       {.accepted = true, .peerCanShots = true},
       V{"contact", "introduce", "photos", "|", "mute", "pin", "archive", "|", "disguise", "shots", "atmosphere",
         "note", "|", "clear", "block", "|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(menuKeys(chatMenuRows(c.f)), c.want);
  }
  // The second lines and labels that follow the facts.
  const auto request = chatMenuRows({});
  EXPECT_EQ(menuRow(request, "introduce")->detail, "Accept them first");
  EXPECT_EQ(menuRow(request, "shots")->detail, "Accept them first");
  loc::setDesktopFlag(true);
  const auto desk = chatMenuRows({.accepted = true, .muted = true, .pinned = true, .hidden = true, .canHide = true});
  EXPECT_EQ(menuRow(desk, "shots")->detail, "Available in Velmo for Android");
  loc::setDesktopFlag(false);
  EXPECT_EQ(menuRow(chatMenuRows({.accepted = true}), "shots")->detail,
            "Available when they use the latest Velmo on a phone");
  EXPECT_EQ(menuRow(desk, "mute")->label, "Unmute notifications");
  EXPECT_EQ(menuRow(desk, "pin")->label, "Unpin");
  EXPECT_EQ(menuRow(desk, "hide")->label, "Show in chat list");
  EXPECT_TRUE(menuRow(desk, "hide")->violet);
  EXPECT_TRUE(menuRow(desk, "block")->danger);
  EXPECT_EQ(menuRow(chatMenuRows({.disguiseOn = true}), "disguise")->switchOn, true);
  // An archived chat is taken out of the archive from the same row.
  EXPECT_EQ(menuRow(chatMenuRows({.archived = true}), "archive")->label, "Unarchive");
  EXPECT_EQ(menuRow(chatMenuRows({}), "archive")->label, "Archive chat");
  // The icons that follow the facts.
  EXPECT_EQ(menuRow(desk, "hide")->icon, ChatMenuIcon::eye);
  EXPECT_EQ(menuRow(chatMenuRows({.accepted = true, .canHide = true}), "hide")->icon, ChatMenuIcon::eyeOff);
  EXPECT_EQ(menuRow(desk, "pin")->icon, ChatMenuIcon::pinned);
  EXPECT_EQ(menuRow(desk, "mute")->icon, ChatMenuIcon::bell);
  EXPECT_EQ(menuRow(chatMenuRows({.accepted = true, .shotsBlocking = true}), "shots")->switchOn, true);
}

TEST(ChatMenu, TheDevelopersChatsMenu) {
  EXPECT_EQ(menuKeys(devMenuRows({})), (std::vector<std::string>{"photos", "|", "mute", "pin", "archive", "|",
                                                                  "delete", "|"}));
  const auto on = devMenuRows({.muted = true, .pinned = true, .archived = true});
  EXPECT_EQ(menuRow(on, "archive")->label, "Unarchive");
  EXPECT_EQ(menuRow(on, "pin")->label, "Unpin");
  EXPECT_TRUE(menuRow(on, "delete")->danger);
}

TEST(ChatMenu, SharedPhotosLeaveOutWhatTheUserMayNotSeeYet) {
  auto stored = [](const std::string& dir, std::optional<std::string> media, MsgMade extra = {}) {
    db::Row r;
    r.set("direction", db::Value(dir));
    r.set("media_path", media ? db::Value(*media) : db::Value());
    r.set("secure", db::Value(std::int64_t(extra.secure ? 1 : 0)));
    if (extra.burnSecs) r.set("burn_secs", db::Value(*extra.burnSecs));
    return r;
  };
  const db::Rows rows{stored("in", "media/old.jpg"),
                      stored("out", "media/mine.jpg", {.secure = true}),
                      stored("in", std::nullopt),
                      stored("in", "media/gone.jpg"),
                      stored("in", "media/timed.jpg", {.burnSecs = 10}),
                      stored("in", "media/new.jpg")};
  const auto exists = [](const std::string& p) { return p != "media/gone.jpg"; };
  const SharedPhotos open = sharedPhotosOf(rows, [](bool) { return false; }, exists);
  EXPECT_EQ(open.paths, (std::vector<std::string>{"media/new.jpg", "media/mine.jpg", "media/old.jpg"}));
  EXPECT_EQ(open.protectedPaths, std::set<std::string>{"media/mine.jpg"});
  // An incoming request: only the user's own pictures.
  const SharedPhotos request = sharedPhotosOf(rows, [](bool outgoing) { return !outgoing; }, exists);
  EXPECT_EQ(request.paths, std::vector<std::string>{"media/mine.jpg"});
}

// ---- note, wallpaper, the developers chat's controls ----------------------------------------------------------------

TEST(ChatNote, SpacesStoreAnEmptyNoteAndAFailedStoreIsNotCalledSaved) {
  std::vector<std::string> stored;
  auto store = [&stored](std::string t) {
    stored.push_back(t);
    return rt::ready();
  };
  EXPECT_EQ(run(saveNote(store, "   \n ")), std::nullopt);
  EXPECT_EQ(run(saveNote(store, "  call back  ")), std::nullopt);
  EXPECT_EQ(stored, (std::vector<std::string>{"", "call back"}));
  auto failing = [](std::string) { return rt::failedWith<void>(std::runtime_error("disk")); };
  EXPECT_EQ(run(saveNote(failing, "x")), "Try again") << "the sheet stays open with the failure";
}

TEST(ChatWallpaper, APreviewThenADismissRestoresTheOldWall) {
  std::string wall = "photo";
  int redraws = 0;
  WallPreview<std::string> p(wall, [&redraws] { ++redraws; });
  p.preview("dusk");
  p.preview("sea");
  EXPECT_EQ(wall, "sea");
  p.restore();
  EXPECT_EQ(wall, "photo");
  EXPECT_EQ(redraws, 3);
}

TEST(DevChatControls, NoticesNoteAndStopBar) {
  loc::setDesktopFlag(true);
  EXPECT_EQ(devNoticeOf(true, true), "dev-key") << "the failed key check wins";
  EXPECT_EQ(devNoticeOf(false, true), "dev-old");
  EXPECT_EQ(devNoticeOf(false, false), std::nullopt);
  struct Case {
    bool opening, started, stopped, locked, moved, want;
  };
  for (const Case& c : {Case{true, false, false, false, false, true}, Case{false, false, false, false, false, false},
                        Case{true, true, false, false, false, false}, Case{true, false, true, false, false, false},
                        Case{true, false, false, true, false, false}, Case{true, false, false, false, true, false}})
    EXPECT_EQ(devNoteShown(c.opening, c.started, c.stopped, c.locked, c.moved), c.want);
  const auto nameless = devStopBarOf(false, true);
  ASSERT_TRUE(nameless);
  EXPECT_TRUE(nameless->startNew);
  EXPECT_FALSE(nameless->keyIcon);
  EXPECT_EQ(nameless->text,
            "The name made for this chat stays on the device it was made on, so here it can only be read.");
  const auto retired = devStopBarOf(true, true);
  ASSERT_TRUE(retired);
  EXPECT_FALSE(retired->startNew) << "a retired key offers no new chat";
  EXPECT_TRUE(retired->keyIcon);
  EXPECT_EQ(devStopBarOf(false, false), std::nullopt);
  loc::setDesktopFlag(false);
}

// ---- on the page ----------------------------------------------------------------------------------------------------

struct ToolsOnTheDesktop {
  ToolsOnTheDesktop() : was(ui::Platform::isDesktop()) { ui::Platform::setDesktop(true); }
  ~ToolsOnTheDesktop() { ui::Platform::setDesktop(was); }
  bool was;
};

class ChatToolsPageTest : public ChatPageTest {
 protected:
  void typeKeys(const std::string& text) {
    for (char c : text) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
    host.settle();
  }
};

// The head's search button opens the search head over the whole history;
// Enter steps to the next match; Escape closes the search before it leaves
// the page, and the chat head is back.
TEST_F(ChatToolsPageTest, TheSearchHeadFindsStepsAndEscapeClosesItBeforeThePage) {
  const ToolsOnTheDesktop desktop;
  storeMany(80);
  auto& nav = showOnNavigator();
  ASSERT_TRUE(until([&] { return shown("Find in conversation"); }));
  ASSERT_TRUE(tapOn("Find in conversation"));
  host.settle();
  ASSERT_TRUE(until([&] { return shown("Close"); })) << "the search head";
  typeKeys("m7");
  ASSERT_TRUE(until([&] { return shown("Next match"); })) << "the count line";
  // "m7" and "m70".."m79": the oldest of them is beyond the first page.
  EXPECT_TRUE(host.writePng(uitest::shotDir() + "/chat-search-head.png"));
  host.key(ui::keys::Return);
  host.settle();
  host.key(ui::keys::Escape);
  host.settle();
  EXPECT_FALSE(shown("Next match")) << "Escape closes the search";
  EXPECT_TRUE(shown("Find in conversation")) << "the chat head is back";
  EXPECT_FALSE(nav.maybePop()) << "the first page stays";
}

// Forward offers the contacts (the blocked ones left out); choosing this very
// chat puts the words under what the composer holds, on a line of their own.
TEST_F(ChatToolsPageTest, ForwardingToTheSameChatAppendsToItsComposer) {
  const ToolsOnTheDesktop desktop;
  auto tools = std::make_shared<ScriptedTools>();
  tools->s = n.s;
  tools->contacts = {{.id = kPeer, .nickname = std::string("Ana")},
                     {.id = "peer2", .nickname = std::string("Bo"), .blocked = true}};
  n.toolsNow = tools;
  const std::int64_t a = now() - 60'000;
  store("in", "pass it on", "t1", a);
  showOnNavigator();
  const std::string theirs = "pass it on, " + meta(a);
  ASSERT_TRUE(until([&] { return shown(theirs) && shown("Message"); }));
  ASSERT_TRUE(tapOn("Message"));
  typeKeys("first");
  host.tap(host.rectOfLabel(theirs)->center(), ui::kSecondaryButton);
  host.settle();
  ASSERT_TRUE(tapOn("Forward"));
  host.settle();
  ASSERT_TRUE(until([&] { return shown("Ana"); })) << "the words sheet";
  EXPECT_FALSE(shown("Bo")) << "a blocked contact is not offered";
  ASSERT_TRUE(tapOn("Ana"));
  host.settle();
  EXPECT_FALSE(shown("Forward to")) << "the sheet closed";
  // What the composer holds goes with Send.
  ASSERT_TRUE(tapOn("Send"));
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; }));
  EXPECT_EQ(run(dbp->messagesFor(kPeer)).back()["plaintext"].text(), "first\npass it on");
}

// ---- the chat menu's actions on the page ---------------------------------------------------------------------------

class ChatMenuActsTest : public ChatToolsPageTest {
 protected:
  void SetUp() override {
    ChatToolsPageTest::SetUp();
    tools = std::make_shared<ScriptedTools>();
    tools->s = n.s;
    n.toolsNow = tools;
  }
  // The chat page over a first page, as the home opens it.
  ui::NavigatorState& pushed() {
    host.setRoot(ui::make<ui::Navigator>(
        ui::Key(navKey),
        {.initialRoutes = {ui::pageRoute([](ui::BuildContext&) { return ui::semanticsLabel("the home", ui::shrink()); }),
                           ui::pageRoute([this](ui::BuildContext&) { return page(); })}}));
    host.pump();
    return *navKey.currentState<ui::NavigatorState>();
  }
  // Opens the chat menu and taps the row.
  bool pick(const std::string& row) {
    if (!until([&] { return shown("More"); }) || !tapOn("More")) return false;
    host.settle();
    if (!until([&] { return shown(row); })) return false;
    const bool tapped = tapOn(row);
    host.settle();
    return tapped;
  }
  // Taps the part of a control that is on the screen (the sheet's last
  // button lies partly below the test's short screen).
  bool tapSeen(const std::string& label) {
    const auto r = host.rectOfLabel(label);
    if (!r) return false;
    const double bottom = std::min(r->bottom, host.view().size().height - 1);
    host.tap({r->center().dx, (r->top + bottom) / 2});
    host.pump();
    return true;
  }
  // A short while of frames and background steps (a step that is not to happen has had its chance).
  void awhile() {
    for (int i = 0; i < 200; ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      host.pump();
    }
  }
  std::shared_ptr<ScriptedTools> tools;
};

// Each row reaches its port; the rows that move the chat away close the
// page, the others leave it open, and a step not built yet says so.
TEST_F(ChatMenuActsTest, TheRowsActThroughTheirPorts) {
  const ToolsOnTheDesktop desktop;
  struct Case {
    const char* row;
    bool archived = false, vault = false, hideMoves = true, movable = false;
    std::string frame;
    bool leaves = false;
    std::optional<std::string> toast;
  };
  const Case cases[] = {
      {.row = "Archive chat", .frame = "archive peer1 1", .leaves = true},
      {.row = "Unarchive", .archived = true, .frame = "archive peer1 0", .leaves = false},
      {.row = "Hide chat", .vault = true, .frame = "hide peer1 1", .leaves = true},
      {.row = "Hide chat", .vault = true, .hideMoves = false, .frame = "hide peer1 1", .leaves = false},
      {.row = "Move to inbox", .movable = true, .frame = "inbox peer1", .leaves = true, .toast = "Moved to inbox"},
      {.row = "Introduce to...", .frame = "introduce peer1 peer1", .leaves = false, .toast = "Not yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + std::string(c.hideMoves ? "" : ", refused"));
    exec("UPDATE contacts SET archived = ? WHERE wrem_id = ?", db::Args{std::int64_t(c.archived ? 1 : 0), kPeer});
    tools->frames.clear();
    tools->vault = c.vault;
    tools->hideMoves = c.hideMoves;
    tools->movable = c.movable;
    auto& nav = pushed();
    ASSERT_TRUE(pick(c.row));
    ASSERT_TRUE(until([&] { return !tools->frames.empty(); }));
    EXPECT_EQ(tools->frames, std::vector<std::string>{c.frame});
    if (c.toast) {
      EXPECT_TRUE(until([&] { return shown(*c.toast); })) << "the user is told";
    }
    if (c.leaves) {
      EXPECT_TRUE(until([&] { return nav.history().size() == 1; })) << "the chat closes";
    } else {
      awhile();
      EXPECT_EQ(nav.history().size(), 2u) << "the chat stays";
    }
    host.setRoot(ui::shrink());
    host.settle();
  }
}

// The rows of the vault and the inbox show only when their ports allow them.
TEST_F(ChatMenuActsTest, HidingAndTheInboxAreOfferedOnlyWhenTheirPortsAllow) {
  const ToolsOnTheDesktop desktop;
  pushed();
  ASSERT_TRUE(until([&] { return shown("More"); }));
  ASSERT_TRUE(tapOn("More"));
  host.settle();
  ASSERT_TRUE(until([&] { return shown("Archive chat"); }));
  EXPECT_FALSE(shown("Hide chat")) << "the vault is shut";
  EXPECT_FALSE(shown("Move to inbox")) << "the chat may not move to the inbox";
}

// The backdrop behind the list follows the sheet's previews; a dismissed
// sheet puts the old wallpaper back and stores nothing; "Keep it" stores the
// atmosphere and the page draws what was stored.
TEST_F(ChatMenuActsTest, AWallpaperPreviewThenADismissRestoresTheOldWall) {
  const ToolsOnTheDesktop desktop;
  const std::int64_t a = now() - 60'000;
  store("in", "hello", "w1", a);
  // Tall enough for the whole sheet and some of the chat above it.
  host.resize({480, 1100});
  auto& nav = pushed();
  ASSERT_TRUE(until([&] { return shown("hello, " + meta(a)); })) << "the chat is loaded";
  // A spot of the conversation away from the bubble, above where the sheet rises.
  const ui::Rect head = *host.rectOfLabel("More");
  const ui::Offset spot{10, head.bottom + 60};
  const ui::Color plain = host.pixel(spot.dx, spot.dy);
  ASSERT_TRUE(pick("Wallpaper"));
  ASSERT_TRUE(until([&] { return shown("Keep it"); })) << "the wallpaper sheet";
  ASSERT_LT(spot.dy, host.rectOfLabel("Atmosphere")->top - 40) << "the spot lies above the sheet";
  EXPECT_TRUE(host.writePng(uitest::shotDir() + "/chat-wallpaper-sheet.png"));
  const ui::Color covered = host.pixel(spot.dx, spot.dy);
  ASSERT_TRUE(tapOn("Dusk"));
  host.settle();
  EXPECT_NE(host.pixel(spot.dx, spot.dy), covered) << "the preview shows behind the sheet";
  ASSERT_TRUE(tapOn("Moss"));
  host.settle();
  host.key(ui::keys::Escape);
  host.settle();
  ASSERT_TRUE(until([&] { return !shown("Keep it"); })) << "the sheet is dismissed";
  host.settle();
  EXPECT_EQ(host.pixel(spot.dx, spot.dy), plain) << "the wallpaper from before is back";
  EXPECT_TRUE(tools->frames.empty()) << "a preview stores nothing";
  EXPECT_EQ(nav.history().size(), 2u);

  ASSERT_TRUE(pick("Wallpaper"));
  ASSERT_TRUE(until([&] { return shown("Keep it"); }));
  ASSERT_TRUE(tapOn("Moss"));
  host.settle();
  ASSERT_TRUE(tapSeen("Keep it"));
  host.settle();
  ASSERT_TRUE(until([&] { return !tools->frames.empty(); }));
  EXPECT_EQ(tools->frames, std::vector<std::string>{"atmosphere peer1 moss"});
  ASSERT_TRUE(until([&] { return !shown("Keep it"); }));
  host.settle();
  EXPECT_NE(host.pixel(spot.dx, spot.dy), plain) << "the stored atmosphere is drawn";

  // Following the default again stores no name.
  tools->frames.clear();
  ASSERT_TRUE(pick("Wallpaper"));
  ASSERT_TRUE(until([&] { return shown("Keep it"); }));
  ASSERT_TRUE(tapOn("Default"));
  host.settle();
  ASSERT_TRUE(tapSeen("Keep it"));
  ASSERT_TRUE(until([&] { return !tools->frames.empty(); }));
  EXPECT_EQ(tools->frames, std::vector<std::string>{"atmosphere peer1 -"});
}

// While the search is open, the words that match are lit inside the bubble.
TEST_F(ChatMenuActsTest, TheMatchedWordsAreLitInTheBubble) {
  const ToolsOnTheDesktop desktop;
  const std::int64_t a = now() - 60'000;
  store("in", "tea at noon", "l1", a);
  pushed();
  const std::string bubble = "tea at noon, " + meta(a);
  ASSERT_TRUE(until([&] { return shown(bubble); }));
  const ui::Color lit =
      ui::lerp(controls::WremColors::bubbleIn(), controls::WremColors::amber(), controls::chat::searchLitAlpha);
  auto litPixels = [&] {
    const ui::Rect r = *host.rectOfLabel(bubble);
    int count = 0;
    for (double y = r.top; y < r.bottom; y += 1)
      for (double x = r.left; x < r.right; x += 1) {
        const ui::Color c = host.pixel(x, y);
        if (std::abs(c.red() - lit.red()) <= 4 && std::abs(c.green() - lit.green()) <= 4 &&
            std::abs(c.blue() - lit.blue()) <= 4)
          ++count;
      }
    return count;
  };
  EXPECT_LT(litPixels(), 10) << "nothing is lit before a search";
  ASSERT_TRUE(tapOn("Find in conversation"));
  host.settle();
  typeKeys("TEA");
  ASSERT_TRUE(until([&] { return shown("Next match"); }));
  host.settle();
  EXPECT_TRUE(host.writePng(uitest::shotDir() + "/chat-search-lit.png"));
  EXPECT_GT(litPixels(), 60) << "the matched word is lit";
  host.key(ui::keys::Escape);
  host.settle();
  EXPECT_LT(litPixels(), 10) << "closing the search puts the words back";
}

// Ctrl+F reaches the chat in the wide pane: it opens the search, and a
// second Ctrl+F leaves the open search as it is.
TEST_F(ChatMenuActsTest, CtrlFInThePaneOpensTheSearchOnce) {
  const ToolsOnTheDesktop desktop;
  int globalSearches = 0;
  ui::GlobalKey homeKey{"chat find home"};
  ui::El home = ui::make<wide::WideHome>(
      ui::Key(homeKey), {.tab = wide::WremTab::chats,
                         .list = ui::semanticsLabel("the list", ui::shrink()),
                         .bar = ui::shrink(),
                         .onFind = [&globalSearches] { ++globalSearches; }});
  host.setRoot(ui::make<ui::Navigator>(ui::Key(navKey), {.initialRoutes = {ui::pageRoute(
                                                             [home](ui::BuildContext&) { return home; })}}));
  host.settle();
  ASSERT_TRUE(wide::currentPane());
  rt::detach(wide::currentPane()->show(ui::pageRoute([this](ui::BuildContext&) { return page(); }), kPeer),
             "chat in the pane");
  ASSERT_TRUE(until([&] { return shown("Find in conversation"); }));
  EXPECT_FALSE(shown("Close")) << "no search head yet";
  host.key('f', ui::kControl);
  host.settle();
  ASSERT_TRUE(until([&] { return shown("Next match") || shown("Close"); })) << "the search head";
  EXPECT_EQ(globalSearches, 0) << "the chat answers, not the global search";
  typeKeys("m");
  host.key('f', ui::kControl);
  host.settle();
  EXPECT_TRUE(shown("No matches")) << "the open search keeps its query";
}

}  // namespace
}  // namespace velmo::screens::chat::test

namespace velmo::screens::chat::test {
// The desktop's screenshot row is faint and ends in a faint switch: it is
// still drawn (its tile, words and switch), not left as an empty gap.
TEST(ChatMenuSheet, TheFaintScreenshotRowIsDrawn) {
  rt::ScopedVirtualClock clock;
  loc::setDesktopFlag(true);
  controls::SheetGroups out;
  for (const auto& g : chatMenuRows({.accepted = true})) {
    std::vector<controls::MenuSheetRow> rows;
    for (const auto& r : g) {
      controls::MenuSheetRow m{.label = r.label, .detail = r.detail, .destructive = r.danger};
      m.switchOn = r.switchOn;
      if (r.enabled) m.handler = [] {};
      rows.push_back(m);
    }
    out.push_back(rows);
  }
  ui::HeadlessHost host({500, 900});
  host.setRoot(ui::Column({.children = std::vector<ui::El>{ui::make<controls::MenuSheet>({.groups = out})}}));
  host.settle();
  EXPECT_TRUE(host.writePng(uitest::shotDir() + "/chat-menu-sheet.png"));
  const auto row = host.rectOfLabel("Block screenshots");
  ASSERT_TRUE(row);
  const ui::Color fill = host.pixel(row->left + 2, row->top + 2);
  int drawn = 0;
  for (double y = row->top + 4; y < row->bottom - 4; y += 2)
    for (double x = row->left + 4; x < row->right - 4; x += 2)
      if (host.pixel(x, y) != fill) ++drawn;
  EXPECT_GT(drawn, 100) << "the faint row shows its tile, words and switch";
  loc::setDesktopFlag(false);
}
}  // namespace velmo::screens::chat::test

namespace velmo::screens::chat::test {
// Every row of the chat menu, as the page builds it, draws its icon in its
// tile: each row differs from the same row drawn without one.
TEST(ChatMenuSheet, EveryRowDrawsItsIcon) {
  rt::ScopedVirtualClock clock;
  loc::setDesktopFlag(true);
  const ChatMenuGroups groups =
      chatMenuRows({.accepted = true, .canHide = true, .movable = true, .shotsBlocking = false});
  auto sheet = [&groups](bool icons) {
    controls::SheetGroups out;
    for (const auto& g : groups) {
      std::vector<controls::MenuSheetRow> rows;
      for (const auto& r : g) {
        controls::MenuSheetRow m = chatMenuSheetRow(r);
        if (!icons) m.icon = nullptr;
        if (r.enabled) m.handler = [] {};
        rows.push_back(m);
      }
      out.push_back(rows);
    }
    return ui::Column({.children = std::vector<ui::El>{ui::make<controls::MenuSheet>({.groups = out})}});
  };
  ui::HeadlessHost with({500, 1200}), without({500, 1200});
  with.setRoot(sheet(true));
  without.setRoot(sheet(false));
  with.settle();
  without.settle();
  EXPECT_TRUE(with.writePng(uitest::shotDir() + "/chat-menu-icons.png"));
  for (const auto& g : groups)
    for (const auto& r : g) {
      SCOPED_TRACE(r.label);
      const auto rect = with.rectOfLabel(r.label);
      ASSERT_TRUE(rect);
      int differ = 0;
      for (double y = rect->top; y < rect->bottom; y += 1)
        for (double x = rect->left; x < rect->left + 64 && x < rect->right; x += 1)
          if (with.pixel(x, y) != without.pixel(x, y)) ++differ;
      EXPECT_GT(differ, 20) << "the row's tile holds its icon";
    }
  loc::setDesktopFlag(false);
}
}  // namespace velmo::screens::chat::test
