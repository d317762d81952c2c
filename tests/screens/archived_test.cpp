// The archived page over a fake application state: its entries and count
// words as tables, the sleeping face's colour matrix, the count line and
// footer that come and go with the rows, unarchiving that folds the row away,
// the developers chat's place, the hidden mark and the rows' labels.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/archived_model.h"
#include "screens/archived_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/paint.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

constexpr std::int64_t kArchNow = 1'700'000'000'000;

ListContact archivedChat(const std::string& id, const std::string& nick, std::int64_t agoMin, bool archived = true) {
  return {.peerId = id,
          .nickname = nick,
          .line = "line of " + nick,
          .time = kArchNow - agoMin * 60'000,
          .avatarSeed = id,
          .archived = archived};
}

// The state's rows; unarchiving clears the flag and notifies, as the chat list's reload does.
class FakeArchived final : public NeutralArchivedNeighbours {
 public:
  std::vector<ListContact> contacts() override { return chats; }
  std::optional<ListDev> devRow() override { return dev; }
  rt::Subscription listenState(std::function<void()> fn) override {
    notice = std::move(fn);
    return rt::Subscription([this] { notice = nullptr; });
  }
  bool quiet() override { return locked; }
  rt::Task<void> unarchive(std::string id) override {
    calls.push_back("unarchive " + id);
    for (auto& c : chats) {
      if (c.peerId == id) c.archived = false;
    }
    if (notice) notice();
    return rt::ready();
  }
  rt::Task<void> setDevArchived(bool on) override {
    calls.push_back(on ? "dev archived" : "dev unarchived");
    if (dev) dev->archived = on;
    if (notice) notice();
    return rt::ready();
  }
  void openChat(BuildContext&, const std::string& id) override { calls.push_back("open " + id); }
  void openDevChat(BuildContext&, const std::string& id) override { calls.push_back("open dev " + id); }

  std::vector<ListContact> chats;
  std::optional<ListDev> dev;
  std::function<void()> notice;
  std::vector<std::string> calls;
  bool locked = false;
};

struct ArchRig {
  ArchRig() { host.view().setMotionStillOverride(false); }
  ~ArchRig() {
    host.setRoot(nullptr);
    host.settle();
  }
  void show() {
    host.setRoot(make<ArchivedScreen>({.n = n}));
    host.settle();
  }
  bool shows(const std::string& label) { return host.rectOfLabel(label).has_value(); }

  rt::ScopedVirtualClock clock{kArchNow};
  HeadlessHost host{{480, 900}};
  std::shared_ptr<FakeArchived> n = std::make_shared<FakeArchived>();
};

const std::string kOneSentence = "Chat resting here. It stays quiet until they write, then comes back to the top.";
const std::string kManySentence = "Chats resting here. They stay quiet until someone writes, then come back to the top.";
const std::string kFooter = "Archived chats are still end-to-end encrypted";

}  // namespace

TEST(ArchivedModel, CountWordsAndSentences) {
  const char* words[] = {"No", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(archivedCountWord(i), words[i]) << i;
  EXPECT_EQ(archivedCountWord(11), "11");
  EXPECT_EQ(archivedCountWord(500), "500");
  EXPECT_EQ(archivedCountSentence(1), kOneSentence);
  for (int n : {0, 2, 11}) EXPECT_EQ(archivedCountSentence(n), kManySentence) << n;
}

TEST(ArchivedModel, EntriesKeepArchivedChatsAndSlotTheDevelopersChat) {
  const std::vector<ListContact> chats = {archivedChat("a", "Ana", 5), archivedChat("b", "Ben", 10, false),
                                          archivedChat("c", "Cleo", 60)};
  struct Case {
    const char* what;
    std::optional<ListDev> dev;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"no developers chat", std::nullopt, {"a", "c"}},
      {"not archived: left out", ListDev{.chatId = "dev:1", .time = kArchNow, .archived = false}, {"a", "c"}},
      {"pinned comes first", ListDev{.chatId = "dev:1", .time = kArchNow - 100 * 60'000, .pinned = true, .archived = true},
       {"dev", "a", "c"}},
      {"unpinned by its last activity", ListDev{.chatId = "dev:1", .time = kArchNow - 30 * 60'000, .archived = true},
       {"a", "dev", "c"}},
      {"no time: at the end", ListDev{.chatId = "dev:1", .archived = true}, {"a", "c", "dev"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    for (const ArchivedEntry& e : archivedEntries(chats, c.dev)) keys.push_back(e.key());
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

TEST(ArchivedModel, TheSleepingFaceIsGreyedByItsMatrix) {
  const auto& m = archivedSleepMatrix();
  for (int row = 0; row < 3; ++row) {
    EXPECT_DOUBLE_EQ(m[row * 5 + 0], 0.5);
    EXPECT_DOUBLE_EQ(m[row * 5 + 1], 0.35);
    EXPECT_DOUBLE_EQ(m[row * 5 + 2], 0.15);
    EXPECT_DOUBLE_EQ(m[row * 5 + 3], 0);
    EXPECT_DOUBLE_EQ(m[row * 5 + 4], -10);
  }
  EXPECT_EQ((std::array<double, 5>{m[15], m[16], m[17], m[18], m[19]}), (std::array<double, 5>{0, 0, 0, 1, 0}))
      << "alpha unchanged";
  const ColorFilter f = ColorFilter::ofMatrix(m);
  const Color grey = f.apply(Color::fromARGB(200, 200, 100, 0));  // 100 + 35 + 0 − 10 = 125
  EXPECT_EQ(grey.red(), 125);
  EXPECT_EQ(grey.green(), 125);
  EXPECT_EQ(grey.blue(), 125);
  EXPECT_EQ(grey.alpha(), 200);
}

TEST(ArchivedScreen, NothingArchivedShowsNeitherCountLineNorFooter) {
  ArchRig rig;
  rig.n->chats = {archivedChat("a", "Ana", 5, false)};
  rig.show();
  EXPECT_TRUE(rig.shows("Nothing archived"));
  EXPECT_TRUE(rig.shows("Archived")) << "the page bar";
  EXPECT_FALSE(rig.shows(kFooter));
  EXPECT_FALSE(rig.shows("No  " + kManySentence));
}

TEST(ArchivedScreen, OneAndElevenChatsReadTheirWordsAndNumbers) {
  {
    ArchRig rig;
    rig.n->chats = {archivedChat("a", "Ana", 5)};
    rig.show();
    EXPECT_TRUE(rig.shows("One  " + kOneSentence));
    EXPECT_TRUE(rig.shows(kFooter));
    EXPECT_TRUE(rig.shows("01, Ana, line of Ana")) << "one button with its number, name and line";
    EXPECT_TRUE(rig.shows("Unarchive"));
    EXPECT_FALSE(rig.shows("Nothing archived"));
  }
  {
    ArchRig rig;
    for (int i = 0; i < 11; ++i) rig.n->chats.push_back(archivedChat("p" + std::to_string(i), "N" + std::to_string(i), i));
    rig.show();
    EXPECT_TRUE(rig.shows("11  " + kManySentence));
    EXPECT_TRUE(rig.shows("01, N0, line of N0"));
    EXPECT_TRUE(rig.shows("09, N8, line of N8")) << "two digits";
  }
}

TEST(ArchivedScreen, UnarchivingTheOnlyChatFoldsItAwayAndShowsNothingArchived) {
  ArchRig rig;
  rig.n->chats = {archivedChat("a", "Ana", 5)};
  rig.show();
  auto r = rig.host.rectOfLabel("Unarchive");
  ASSERT_TRUE(r);
  rig.host.tap(r->center());
  EXPECT_EQ(rig.n->calls, std::vector<std::string>{"unarchive a"});
  rig.host.advance(100);
  EXPECT_TRUE(rig.shows("01, Ana, line of Ana")) << "folding away for 300 ms";
  rig.host.advance(300);
  rig.host.settle();
  EXPECT_FALSE(rig.shows("01, Ana, line of Ana"));
  EXPECT_TRUE(rig.shows("Nothing archived"));
  EXPECT_FALSE(rig.shows(kFooter));
  EXPECT_FALSE(rig.shows("One  " + kOneSentence));
}

TEST(ArchivedScreen, WhileLockedARowGoesAtOnce) {
  ArchRig rig;
  rig.n->chats = {archivedChat("a", "Ana", 5), archivedChat("b", "Ben", 9)};
  rig.show();
  rig.n->locked = true;
  rig.n->chats[0].archived = false;
  rig.n->notice();
  rig.host.advance(50);
  EXPECT_FALSE(rig.shows("01, Ana, line of Ana"));
  EXPECT_TRUE(rig.shows("01, Ben, line of Ben"));
}

TEST(ArchivedScreen, TheDevelopersChatAndAHiddenChat) {
  ArchRig rig;
  rig.n->chats = {archivedChat("a", "Ana", 5)};
  rig.n->chats[0].hidden = true;
  rig.n->dev = ListDev{.chatId = "dev:corvel", .pinned = true, .archived = true};
  rig.show();
  const std::string devLabel =
      "01, Corvel · built Velmo, Hi, I'm Corvel, I build Velmo. Tell me anything: bugs, ideas, questions. I read "
      "everything.";
  EXPECT_TRUE(rig.shows(devLabel)) << "pinned: first, with the welcome for its line";
  EXPECT_TRUE(rig.shows("02, Ana, Hidden, line of Ana")) << "the hidden mark after the name";
  EXPECT_TRUE(rig.shows("Two  " + kManySentence));
  rig.host.tap(rig.host.rectOfLabel(devLabel)->center());
  rig.host.settle();
  EXPECT_EQ(rig.n->calls, std::vector<std::string>{"open dev dev:corvel"});
}

#include "tests/ui/support.h"

TEST(ArchivedScreen, GoldenFramesOfTheListAndTheEmptyPage) {
  {
    ArchRig rig;
    rig.host.view().setMotionStillOverride(true);
    rig.n->chats = {archivedChat("a", "Ana", 5), archivedChat("b", "Ben", 90), archivedChat("c", "Cleo", 600)};
    rig.n->chats[1].hidden = true;
    rig.n->chats[2].line.reset();
    rig.n->dev = ListDev{.chatId = "dev:corvel", .time = kArchNow - 60 * 60'000, .archived = true};
    rig.show();
    rig.host.advance(1000);
    rig.host.settle();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "archived-list");
  }
  {
    ArchRig rig;
    rig.host.view().setMotionStillOverride(true);
    rig.show();
    rig.host.advance(1000);
    rig.host.settle();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "archived-empty");
  }
}
