// The contact and blocked pages as the application serves them over a real
// everyday database: the blocked page lists accepted contacts in the list's
// order and then the other blocked ids with their rows' names, keys with
// their key numbers, and lifts both kinds of block; the photo set for a
// contact is read and removed (a picture is refused while the photo format
// is not in the program, and a developers' id never gets one); the settings'
// stand-in carries the way to the blocked page.
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "app/contact_wiring.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/trust_wiring.h"
#include "core_fixture.h"
#include "screens/blocked_screen_model.h"
#include "ui/headless.h"

namespace coretest {

namespace {

template <class T>
auto onTrustDb(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

}  // namespace

class TrustWiringTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-trust-wiring-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    db::setCurrentSession(db::Session::plain(db::liveDb()));
  }
  void TearDown() override {
    settle();
    onTrustDb(db::liveDb()->close());
    CoreTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void exec(const std::string& sql, db::Args args = {}) {
    db::Db conn = onTrustDb(db::liveDb()->open());
    onTrustDb(conn->execute(sql, args));
  }
  void contact(const std::string& id, std::optional<std::string> nick, bool accepted, bool blocked,
               std::int64_t lastSeen) {
    exec("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, nickname) "
         "VALUES (?, '', '', 0, ?, ?, ?)",
         db::Args{id, lastSeen, std::int64_t(accepted ? 1 : 0), nick ? db::Value(*nick) : db::Value()});
    if (blocked) onTrustDb(db::liveDb()->setBlocked(id, true));
  }
  std::filesystem::path dir;
};

TEST_F(TrustWiringTest, TheBlockedPageListsAndLiftsOverTheSessionsRows) {
  contact("zed", "Zed", true, true, 100);
  contact("amy", "Amy", true, true, 900);
  contact("kit", std::nullopt, true, false, 500);
  contact("bo", "Bo", false, true, 0);
  contact("al", std::nullopt, false, true, 0);
  const std::string key(64, 'a');
  exec("INSERT INTO blocked_keys (x, at) VALUES (?, 5)", db::Args{key});

  auto n = appBlockedNeighbours();
  const auto ids = onTrustDb(n->blockedIds());
  const auto listed = onTrustDb(n->contacts());
  const auto order = screens::blockedContactsInOrder(ids, listed);
  EXPECT_EQ(order, (std::vector<screens::BlockedContact>{
                       {"amy", "Amy"}, {"zed", "Zed"}, {"al", std::nullopt}, {"bo", "Bo"}}))
      << "accepted contacts as the list orders them, then the rest by id with their rows' names";

  const auto keys = onTrustDb(n->blockedKeys());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].x, key);
  const auto number = n->keyNumber(screens::blockedKeyBytes(key));
  ASSERT_TRUE(number);
  EXPECT_EQ(number->size(), 23u) << "four groups of five digits";

  onTrustDb(n->unblock("amy"));
  onTrustDb(n->unblockKey(key));
  EXPECT_EQ(onTrustDb(n->blockedIds()), (std::set<std::string>{"al", "bo", "zed"}));
  EXPECT_TRUE(onTrustDb(n->blockedKeys()).empty());
}

TEST_F(TrustWiringTest, ThePhotoSetForAContactIsReadAndRemoved) {
  contact("amy", "Amy", true, false, 1);
  auto n = appContactNeighbours();
  EXPECT_FALSE(onTrustDb(n->ownPhoto("amy")));
  ASSERT_TRUE(onTrustDb(db::liveDb()->setMinePhoto("amy", db::Blob{1, 2, 3})));
  EXPECT_TRUE(onTrustDb(n->ownPhoto("amy")));

  EXPECT_FALSE(onTrustDb(n->setContactPhoto("amy", std::vector<std::uint8_t>{4, 5})))
      << "a picture needs the photo format to be stored";
  EXPECT_TRUE(onTrustDb(n->ownPhoto("amy"))) << "and the one set stays";
  EXPECT_FALSE(onTrustDb(n->setContactPhoto("dev:velmo", std::nullopt))) << "never for the developers";

  EXPECT_TRUE(onTrustDb(n->setContactPhoto("amy", std::nullopt)));
  EXPECT_FALSE(onTrustDb(n->ownPhoto("amy")));
}

TEST_F(TrustWiringTest, TheSettingsStandInLeadsToTheBlockedPage) {
  ui::HeadlessHost host(ui::Size(800, 600));
  auto screens = blockedEntryScreens(nullptr);
  ui::GlobalKey nav{"settings nav"};
  host.setRoot(ui::make<ui::Navigator>(
      ui::Key(nav), {.initialRoutes = {ui::pageRoute([screens](ui::BuildContext&) { return screens->settingsScreen(); })}}));
  host.settle();
  const auto row = host.rectOfLabel("Blocked");
  ASSERT_TRUE(row) << "the settings' row";
  host.tap(row->center());
  // The page's list comes from the database's own thread.
  for (int i = 0; i < 2000 && !host.rectOfLabel("No one is blocked"); ++i) {
    settle();
    host.advance(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(host.rectOfLabel("No one is blocked")) << "the blocked page, empty";
  host.setRoot(nullptr);
  host.settle();
}

}  // namespace coretest
