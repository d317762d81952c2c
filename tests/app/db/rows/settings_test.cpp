// Chat setting rows: counters, atmospheres and wallpaper files, voice
// disguise, and the one-to-one screenshot rule with the peer's capabilities.
#include "rows_fixture.h"
#include "runtime/files.h"

namespace velmo::db::test {
namespace {

class SettingsTest : public RowsDb {
 protected:
  std::string wall(const std::string& name) { return db->container().folder("wallpapers") + "/" + name; }
  void setMtime(const std::string& path, std::int64_t ms) {
    auto tp = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
    std::filesystem::last_write_time(path, tp);
  }
};

TEST_F(SettingsTest, CountersChangeOnlyRowsThatExist) {
  contact("p");
  run(db->bumpUnread("p"));
  run(db->bumpUnread("p"));
  run(db->bumpUnread("nobody"));
  EXPECT_EQ(num("SELECT unread FROM contacts"), 2);
  run(db->clearUnread("p"));
  EXPECT_EQ(num("SELECT unread FROM contacts"), 0);
  exec("INSERT INTO groups (group_id, name, created_at) VALUES ('g', 'G', 1)");
  run(db->bumpGroupUnread("g"));
  run(db->setGroupMentioned("g"));
  EXPECT_EQ(text("SELECT unread || mentioned FROM groups"), "11");
  run(db->clearGroupUnread("g"));
  EXPECT_EQ(text("SELECT unread || mentioned FROM groups"), "00");
}

TEST_F(SettingsTest, AFormerPictureFileIsShreddedOnceNoChatNamesIt) {
  contact("a");
  contact("b");
  const std::string shared = file("wallpapers", "shared.jpg");
  const std::string own = file("wallpapers", "own.jpg");
  exec("UPDATE contacts SET atmosphere = ? WHERE wrem_id = 'a'", Args{"image:" + shared});
  exec("UPDATE contacts SET atmosphere = 'image:wallpapers/shared.jpg' WHERE wrem_id = 'b'");
  run(db->setChatAtmosphere("a", std::string_view("sea"), false));
  EXPECT_TRUE(exists(shared));  // still named by b, in the relative form
  run(db->setChatAtmosphere("b", std::nullopt, false));
  EXPECT_FALSE(exists(shared));
  EXPECT_FALSE(run(db->getAtmosphere("b")));
  EXPECT_EQ(run(db->getAtmosphere("a")), "sea");

  // A name of ".." or a folder elsewhere never reaches a file outside.
  const std::string outside = path("own.jpg");
  std::ofstream(outside) << "keep";
  exec("UPDATE contacts SET atmosphere = 'image:/somewhere/..' WHERE wrem_id = 'a'");
  run(db->setChatAtmosphere("a", std::nullopt, false));
  exec("UPDATE contacts SET atmosphere = ? WHERE wrem_id = 'a'", Args{"image:" + outside});
  run(db->setChatAtmosphere("a", std::nullopt, false));
  EXPECT_TRUE(exists(outside));
  EXPECT_FALSE(exists(own));  // the name's file in the container's folder goes
}

TEST_F(SettingsTest, ChatPhotosNeedTheChatsRow) {
  const Blob pic{1, 2, 3};
  EXPECT_FALSE(run(db->setChatPhoto("nobody", pic, false)));
  EXPECT_EQ(num("SELECT COUNT(*) FROM wallpapers"), 0);
  exec("INSERT INTO groups (group_id, name, created_at) VALUES ('g', 'G', 1)");
  EXPECT_TRUE(run(db->setChatPhoto("g", pic, true)));
  auto row = run(db->wallpaperRow("group:g"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->atmo, "photo");
  EXPECT_EQ(row->photo, pic);
  EXPECT_EQ(run(db->getGroupAtmosphere("g")), "photo");
  run(db->setChatAtmosphere("g", std::nullopt, true));
  EXPECT_FALSE(run(db->wallpaperRow("group:g")));
  run(db->setDefaultWallpaper("dusk", std::nullopt));
  EXPECT_EQ(run(db->wallpaperRow(""))->atmo, "dusk");
  EXPECT_FALSE(run(db->wallpaperRow(""))->photo);
}

TEST_F(SettingsTest, VoiceDisguiseIsNoneUntilSet) {
  contact("p");
  EXPECT_FALSE(run(db->voiceDisguiseOf("p", false)));
  run(db->setVoiceDisguise("p", false, false));
  EXPECT_EQ(run(db->voiceDisguiseOf("p", false)), false);
  run(db->setVoiceDisguise("p", true, false));
  EXPECT_EQ(run(db->voiceDisguiseOf("p", false)), true);
  EXPECT_FALSE(run(db->voiceDisguiseOf("g", true)));
}

TEST_F(SettingsTest, PeerNamedWallpapersGetRandomNamesRowFirst) {
  contact("p");
  contact("q");
  const std::string named = file("wallpapers", "p.jpg", "P");
  exec("UPDATE contacts SET atmosphere = ? WHERE wrem_id = 'p'", Args{"image:" + named});
  // A row already changed by a rename that did not happen: the newest
  // peer-named file takes the name the row gives.
  const std::string target = "wp_" + std::string(32, 'a') + ".jpg";
  exec("UPDATE contacts SET atmosphere = ? WHERE wrem_id = 'q'", Args{"image:wallpapers/" + target});
  const std::string older = file("wallpapers", "q_0123456789abcdef.jpg", "old");
  const std::string newer = file("wallpapers", "q.jpg", "new");
  setMtime(older, 1'000'000);
  setMtime(newer, 2'000'000);
  file("wallpapers", "qx.jpg", "not q's");
  run(db->renameNamedWallpapers());
  const std::string atmo = text("SELECT atmosphere FROM contacts WHERE wrem_id = 'p'");
  ASSERT_EQ(atmo.rfind("image:wallpapers/wp_", 0), 0u) << atmo;
  EXPECT_TRUE(isRandomWallName(rt::baseName(atmo)));
  EXPECT_FALSE(exists(named));
  EXPECT_EQ(contents(wall(rt::baseName(atmo))), "P");
  EXPECT_EQ(contents(wall(target)), "new");
  EXPECT_TRUE(exists(older));

  // Files no atmosphere names, older than the cut.
  const std::string loose = file("wallpapers", "loose.jpg");
  setMtime(loose, 5000);
  setMtime(older, 5001);
  auto unnamed = run(db->unnamedWallpapers(5001));
  EXPECT_EQ(unnamed, std::vector<std::string>{loose});
}

TEST_F(SettingsTest, TurningTheRuleTakesAStampAboveTheStoredOne) {
  contact("p");
  const std::int64_t t = now();
  EXPECT_EQ(run(db->turnShots("p", true)), t);
  EXPECT_EQ(run(db->turnShots("p", false)), t + 1);
  EXPECT_EQ(text("SELECT shots_on || '/' || shots_by FROM contacts"), "0/1");
  exec("UPDATE contacts SET shots_at = ?", Args{kMaxShotsStamp});
  EXPECT_EQ(run(db->turnShots("p", true)), kMaxShotsStamp);
  EXPECT_FALSE(run(db->turnShots("nobody", true)));
  auto shots = run(db->shotsOf("p"));
  EXPECT_TRUE(shots.known && shots.on);
  EXPECT_FALSE(run(db->shotsOf("nobody")).known);
  EXPECT_FALSE(run(db->shotsOf("p")).quiet);
}

TEST_F(SettingsTest, ThePeersWordIsTakenWhenNewerOrTurningOnAtTheSameStamp) {
  contact("p");
  const std::int64_t t = now();
  exec("UPDATE contacts SET shots_at = 100");
  auto take = [&](std::optional<ShotsWord> w, bool plain = true, std::optional<std::int64_t> written = std::nullopt) {
    return run(db->takeShots("p", w, plain, written));
  };
  EXPECT_TRUE(take(ShotsWord{true, 100}));  // equal stamp turns it on
  EXPECT_EQ(text("SELECT shots_on || '/' || shots_by || '/' || shots_when FROM contacts"),
            "1/2/" + std::to_string(t));
  EXPECT_FALSE(take(ShotsWord{false, 100}, false));  // but never off
  EXPECT_FALSE(take(ShotsWord{false, 0}, false));
  EXPECT_FALSE(take(ShotsWord{false, t + 86'400'001}, false));
  clock_->setWallMs(t + 30'000);
  EXPECT_TRUE(take(ShotsWord{false, 200}, false));
  EXPECT_EQ(text("SELECT shots_on || '/' || shots_when FROM contacts"), "0/" + std::to_string(t));
  clock_->setWallMs(t + 90'000);
  EXPECT_TRUE(take(ShotsWord{false, 300}, false));  // the same state under a newer stamp
  EXPECT_EQ(text("SELECT shots_at || '/' || shots_when FROM contacts"), "300/" + std::to_string(t));
  EXPECT_TRUE(take(std::nullopt, true, t));  // a plain message without a word: the peer cannot
  EXPECT_EQ(num("SELECT shots_can FROM contacts"), -t);

  contact("r", 0);
  EXPECT_TRUE(run(db->takeShots("r", ShotsWord{true, 500}, true, t)));
  EXPECT_EQ(text("SELECT shots_on || '/' || shots_can FROM contacts WHERE wrem_id = 'r'"), "0/" + std::to_string(t));
  EXPECT_FALSE(run(db->takeShots("nobody", ShotsWord{true, 500}, true, t)));
}

TEST_F(SettingsTest, RulesThatCouldBeTurnedOnAndCapabilities) {
  for (const char* id : {"ok", "blocked", "on", "dev:x", "never"}) contact(id);
  exec("UPDATE contacts SET shots_can = 5 WHERE wrem_id != 'never'");
  exec("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'blocked'");
  exec("UPDATE contacts SET shots_on = 1 WHERE wrem_id = 'on'");
  EXPECT_EQ(run(db->shotsCanTurnOn()), std::vector<std::string>{"ok"});

  const std::int64_t t = now();
  const std::optional<std::vector<std::string>> words = std::vector<std::string>{"pp", "gs"};
  EXPECT_TRUE(run(db->takeCaps("ok", words, false, t - 10)));
  EXPECT_EQ(text("SELECT caps || '/' || caps_at FROM contacts WHERE wrem_id = 'ok'"),
            "gs,pp/" + std::to_string(t - 10));
  EXPECT_FALSE(run(db->takeCaps("ok", words, false, t)));  // the same words
  contact("stranger", 0);
  EXPECT_FALSE(run(db->takeCaps("stranger", words, false, t)));
  EXPECT_EQ(text("SELECT caps FROM contacts WHERE wrem_id = 'stranger'"), "");
}

}  // namespace
}  // namespace velmo::db::test
