// The voice part of the application state: it reads whether the other side
// plays Opus from the session and the serving id in force, so a container
// switch moves its answers at once (nothing of the former container is kept),
// and the filing's Opus word reaches the chat's database through it.
#include <filesystem>
#include <unistd.h>

#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/media_ports.h"
#include "core_fixture.h"

namespace coretest {

namespace {

template <class T>
auto onVoiceDb(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

}  // namespace

class VoiceStateTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-voice-state-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    everyday = db::WremDb::withKey(db::WremContainer::everyday(), rt::SecureString(std::string(64, 'a')));
    quiet = db::WremDb::withKey(db::WremContainer::quiet(), rt::SecureString(std::string(64, 'b')));
  }
  void TearDown() override {
    settle();
    db::setCurrentSession(nullptr);
    onVoiceDb(everyday->close());
    onVoiceDb(quiet->close());
    CoreTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void exec(const std::shared_ptr<db::WremDb>& d, const std::string& sql, db::Args args) {
    db::Db conn = onVoiceDb(d->open());
    onVoiceDb(conn->execute(sql, args));
  }
  static void contact(const std::shared_ptr<db::WremDb>& d, const std::string& id, std::int64_t opus) {
    exec(d,
         "INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, opus_can) "
         "VALUES (?, '', '', 0, 0, 1, ?)",
         db::Args{id, opus});
  }
  static void member(const std::shared_ptr<db::WremDb>& d, const std::string& group, const std::string& id,
                     std::int64_t opus) {
    exec(d, "INSERT INTO group_members (group_id, wrem_id, joined_at, opus_can) VALUES (?, ?, 0, ?)",
         db::Args{group, id, opus});
  }
  // Switches the session in force to the container's database and the serving id.
  void serve(const std::shared_ptr<db::WremDb>& d, const std::string& ownId) {
    db::setCurrentSession(db::Session::plain(d));
    fakes().sessionId = [ownId] { return ownId; };
  }
  bool opusFor(const std::string& peer) { return onVoiceDb(app->voice.opusFor(peer)); }
  bool opusForGroup(const std::string& group) { return onVoiceDb(app->voice.opusForGroup(group)); }

  std::filesystem::path dir;
  std::shared_ptr<db::WremDb> everyday, quiet;
};

TEST_F(VoiceStateTest, AContainerSwitchMovesEveryAnswerToTheContainerNowServing) {
  // The everyday side: the peer plays Opus; the group's only other member does.
  contact(everyday, "ann", 1'700'000'000'000);
  member(everyday, "g1", "me", 0);
  member(everyday, "g1", "bob", 5);
  // The quiet side knows nothing of the peer's Opus; in its group the own row
  // is the decoy's id, and the everyday id is a member who never said.
  contact(quiet, "ann", 0);
  member(quiet, "g1", "decoy-me", 5);
  member(quiet, "g1", "me", 0);

  serve(everyday, "me");
  EXPECT_TRUE(opusFor("ann"));
  EXPECT_TRUE(opusForGroup("g1")) << "the own row is left out";
  EXPECT_FALSE(opusFor("nobody"));

  serve(quiet, "decoy-me");
  EXPECT_FALSE(opusFor("ann")) << "nothing of the everyday container answers any more";
  EXPECT_FALSE(opusForGroup("g1")) << "the own row is the serving id's: the other member never said";

  serve(everyday, "me");
  EXPECT_TRUE(opusFor("ann"));
  EXPECT_TRUE(opusForGroup("g1"));

  db::setCurrentSession(nullptr);  // a wipe: no session in force
  EXPECT_FALSE(opusFor("ann"));
  EXPECT_FALSE(opusForGroup("g1"));
}

TEST_F(VoiceStateTest, TheFilingsOpusWordIsMergedThroughTheState) {
  contact(everyday, "ann", 0);
  serve(everyday, "me");
  auto filing = sliceFilingMedia(nullptr);
  messaging::UnwrappedMessage m;
  m.msgUid = "u1";
  m.playsOpus = true;
  m.writtenAt = 1'700'000'000'000;
  onVoiceDb(filing->takeOpus("ann", m, everyday));
  EXPECT_TRUE(opusFor("ann")) << "a voice note to the peer now goes as Ogg Opus";
  // A later plain message without the word turns the peer back to WAV.
  m.playsOpus = false;
  m.writtenAt = 1'700'000'000'001;
  onVoiceDb(filing->takeOpus("ann", m, everyday));
  EXPECT_FALSE(opusFor("ann"));
}

}  // namespace coretest
