// The schema of a new file, its triggers, and migrations from older versions.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/db/migrations.h"
#include "app/db/schema.h"
#include "db_fixture.h"

namespace velmo::db::test {
namespace {

class SchemaTest : public DbTest {
 protected:
  static std::set<std::string> objects(const Db& db) {
    auto rows = run(db->query("SELECT type, name FROM sqlite_master"));
    std::set<std::string> out;
    for (auto& r : rows) {
      const std::string name = r["name"].text();
      if (name.rfind("sqlite_", 0) == 0 || (r["type"].text() == "table" && name.rfind("msg_fts_", 0) == 0)) continue;
      out.insert(r["type"].text() + " " + name);
    }
    return out;
  }
  static std::map<std::string, std::set<std::string>> columns(const Db& db) {
    std::map<std::string, std::set<std::string>> out;
    auto rows = run(db->query(
        "SELECT m.name AS t, p.name AS c FROM sqlite_master m JOIN pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND m.name NOT LIKE 'msg_fts%'"));
    for (auto& r : rows) out[r["t"].text()].insert(r["c"].text());
    return out;
  }
};

const char* kTables[] = {
    "identity", "contacts", "messages", "reactions", "groups", "group_members", "seen_msgs", "media_chunks",
    "vouches", "shield", "edits_out", "pins_out", "frames_out", "media_wants", "file_seen", "file_fetches",
    "held_onion", "prekeys", "signed_prekeys", "sessions", "peer_identities", "signal_meta", "kyber_prekeys",
    "kyber_used", "opener_reads", "identities", "pairs", "fc_keys", "invites", "hellos", "hello_seen",
    "roster_invites", "pq_restarts", "poll_votes", "polls_gone", "msg_fts", "search_meta", "hidden_chats",
    "vault_meta", "vault_inbox", "devchat", "dev_prekeys", "dev_signed_prekeys", "dev_sessions",
    "dev_peer_identities", "dev_signal_meta", "dev_kyber_prekeys", "dev_kyber_used", "dev_opener_reads",
    "support_chats", "group_media_owed", "group_ctl_out", "group_roster", "gone_in", "block_spans", "blocked_drops",
    "first_kept", "opener_again", "room_keys", "frame_order", "notif_tags", "group_resent", "notif_rings",
    "blocked_keys", "name_tombs", "wallpapers", "drafts", "my_photo", "contact_photos", "photo_parts", "photo_peers",
    "heal_lines", "heal_nonces", "taken_out", "dev_lists", "dev_proven", "dev_pq", "dev_quiet", "dev_pool",
    "dev_held_openers", "dev_pushes", "own_devices", "own_device_keys", "dev_out", "dev_openers", "dev_asks",
    "own_told", "own_gone", "own_held", "own_notes_out", "dev_farewell", "dev_marks"};
const char* kIndexes[] = {"idx_messages_msg_uid", "idx_messages_group_id", "idx_messages_burn",
                          "idx_messages_peer_written", "idx_messages_group_written", "idx_messages_album",
                          "idx_vouches_wrem_id", "idx_contacts_ikey", "idx_vault_inbox_uid", "block_spans_peer",
                          "blocked_drops_at", "idx_media_chunks_group", "idx_group_media_owed_group",
                          "heal_lines_peer"};
const char* kTriggers[] = {"messages_written_at", "poll_votes_follow", "polls_gone_mark", "msg_fts_follow",
                           "group_media_owed_follow", "block_spans_row_gone", "opener_again_row_gone",
                           "frame_order_follow", "notif_rings_follow", "wallpapers_contacts_gone",
                           "wallpapers_contacts_off", "wallpapers_groups_gone", "wallpapers_groups_off",
                           "drafts_contacts_gone", "drafts_groups_gone", "contact_photos_contacts_gone",
                           "photo_parts_contacts_gone", "photo_peers_contacts_gone"};

TEST_F(SchemaTest, NewFileHoldsExactlyTheListedObjects) {
  Db db = run(vaultDb()->open());
  std::set<std::string> want;
  for (auto t : kTables) want.insert(std::string("table ") + t);
  for (auto i : kIndexes) want.insert(std::string("index ") + i);
  for (auto t : kTriggers) want.insert(std::string("trigger ") + t);
  auto have = objects(db);
  for (auto& w : want) EXPECT_TRUE(have.count(w)) << "missing " << w;
  for (auto& h : have) EXPECT_TRUE(want.count(h)) << "extra " << h;
  EXPECT_EQ(run(db->query("PRAGMA user_version"))[0]["user_version"].intOr(0), 96);
  auto meta = run(db->query("SELECT k, v FROM search_meta ORDER BY k"));
  ASSERT_EQ(meta.size(), 2u);
  EXPECT_EQ(meta[0]["v"].intOr(-1), 0);
}

TEST_F(SchemaTest, TriggersFollowDeletesAndUpdates) {
  Db db = run(vaultDb()->open());
  auto exec = [&](const std::string& sql) { run(db->execute(sql)); };
  auto count = [&](const std::string& sql) { return run(db->query(sql))[0].columns()[0].second.intOr(-1); };
  exec("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES ('p', '', '', 1, 1)");
  exec("INSERT INTO block_spans (peer_id, from_at) VALUES ('p', 5)");
  exec("INSERT INTO wallpapers (chat, atmo) VALUES ('p', 'photo')");
  exec("INSERT INTO drafts (chat, body, updated_at) VALUES ('p', 'x', 1)");
  exec("INSERT INTO contact_photos (wrem_id) VALUES ('p')");
  exec("INSERT INTO photo_parts (wrem_id, idx, ver, total, part, at) VALUES ('p', 0, 1, 1, x'00', 1)");
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, poll) VALUES ('p', 'in', 'hi', 7, 'u1', '{}')");
  EXPECT_EQ(count("SELECT written_at FROM messages"), 7);
  exec("INSERT INTO poll_votes VALUES ('u1', 'v', NULL, '[]', 1, 1)");
  exec("INSERT INTO notif_rings (chat, msg_uid, at) VALUES ('p', 'u1', 1)");
  exec("INSERT INTO frame_order VALUES ('u1', 's', 'k', 1)");
  exec("INSERT INTO group_media_owed (msg_uid, group_id, member, total, sent_to, since, next_at) VALUES ('u1', 'g', 'm', 1, 0, 0, 0)");
  exec("INSERT INTO opener_again (msg_uid, last_at) VALUES ('u1', 1)");
  exec("DELETE FROM contacts WHERE wrem_id = 'p'");
  auto span = run(db->query("SELECT to_at FROM block_spans"));
  ASSERT_EQ(span.size(), 1u);
  EXPECT_EQ(span[0]["to_at"].intOr(1) % 1000, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallpapers") + count("SELECT COUNT(*) FROM drafts") +
                count("SELECT COUNT(*) FROM contact_photos") + count("SELECT COUNT(*) FROM photo_parts"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);  // the schema deletes no messages of the peer
  exec("DELETE FROM messages");
  for (auto t : {"poll_votes", "notif_rings", "frame_order", "group_media_owed", "opener_again"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  EXPECT_EQ(count("SELECT COUNT(*) FROM polls_gone WHERE uid = 'u1'"), 1);

  exec("INSERT INTO groups (group_id, name, created_at, atmosphere) VALUES ('g', 'G', 1, 'photo')");
  exec("INSERT INTO wallpapers (chat, atmo) VALUES ('group:g', 'photo')");
  exec("UPDATE groups SET atmosphere = NULL WHERE group_id = 'g'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallpapers"), 0);

  exec("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, ikey) VALUES ('a', '', '', 1, 1, 'k')");
  EXPECT_NE(errorOf(db->execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, ikey) VALUES ('b', '', '', 1, 1, 'k')")), "");
  exec("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES ('c', '', '', 1, 1)");
  exec("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES ('d', '', '', 1, 1)");
  EXPECT_EQ(errorOf(db->execute("INSERT INTO pairs (ident, peer, conv) VALUES (0, 'x', 3)")), "");
  EXPECT_NE(errorOf(db->execute("INSERT INTO pairs (ident, peer, their_device, conv, seed) VALUES (0, 'x', 2, 3, x'00')")), "");
  EXPECT_NE(errorOf(db->execute("INSERT INTO pairs (ident, peer, their_device, conv) VALUES (0, 'x', 3, 5)")), "");
  EXPECT_EQ(errorOf(db->execute("INSERT INTO pairs (ident, peer, their_device, conv, seed) VALUES (0, 'x', 4, 4, zeroblob(32))")), "");
  EXPECT_NE(errorOf(db->execute("INSERT INTO my_photo (id, ver) VALUES (2, 1)")), "");
}

// Builds a file at an older version from the baseline tables of version 1.
class MigrationTest : public SchemaTest {
 protected:
  void buildFixture(int version, const std::function<void(Database&)>& fill = nullptr) {
    OpenOptions o;
    o.path = WremContainer::vault().dbPath();
    o.key = rt::SecureString("x'" + std::string(64, 'a') + "'");
    o.version = version;
    const std::string folder = dir_.string();
    o.onCreate = [version, folder](Transaction& t) -> Task<void> {
      co_await t.execute(
          "CREATE TABLE identity (id TEXT PRIMARY KEY, ed_priv TEXT NOT NULL, x_priv TEXT NOT NULL, "
          "created_at INTEGER NOT NULL)");
      co_await t.execute(
          "CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, onion TEXT NOT NULL, xpub TEXT NOT NULL, "
          "first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL)");
      co_await t.execute(
          "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, peer_id TEXT NOT NULL, direction TEXT NOT "
          "NULL, plaintext TEXT NOT NULL, sent_at INTEGER NOT NULL, FOREIGN KEY (peer_id) REFERENCES "
          "contacts(wrem_id))");
      if (version > 1) {
        auto up = upgradeSchema(t, 1, WremContainer::vault(), folder, version);
        co_await up;
      }
    };
    Db db = run(openDatabase(std::move(o)));
    if (fill) fill(*db);
    run(db->close());
  }
};

TEST_F(MigrationTest, EveryOldVersionEndsWithTheColumnsOfANewFile) {
  Db fresh = run(vaultDb(WremContainer::decoyVault())->open());
  const auto wantCols = columns(fresh);
  const auto wantObjects = objects(fresh);
  for (int v : {1, 5, 7, 37, 62, 63, 78, 79, 84, 85, 93, 94, 95}) {
    SCOPED_TRACE("version " + std::to_string(v));
    buildFixture(v);
    auto db = WremDb::withKey(WremContainer::vault(), rawHex());
    Db conn = run(db->open());
    EXPECT_EQ(run(conn->query("PRAGMA user_version"))[0]["user_version"].intOr(0), 96);
    EXPECT_EQ(columns(conn), wantCols);
    EXPECT_EQ(objects(conn), wantObjects);
    // Running the upgrade again over the file is harmless (the steps of files
    // older than 7 make "groups" and "reactions" without IF NOT EXISTS).
    if (v >= 7) {
      const std::string folder = dir_.string();
      auto again = [folder, v](Transaction& t) -> Task<void> {
        auto up = upgradeSchema(t, v, WremContainer::vault(), folder);
        co_await up;
      };
      EXPECT_EQ(errorOf(conn->transaction(again)), "");
      EXPECT_EQ(columns(conn), wantCols);
    }
    run(db->close());
    std::filesystem::remove(WremContainer::vault().dbPath());
  }
}

TEST_F(MigrationTest, BlockSpansSeededAndWallpapersAdopted) {
  const std::string oldDir = (dir_ / "wallpapers_k3").string();
  std::filesystem::create_directories(oldDir);
  const std::string inside = oldDir + "/pic.jpg", outside = (dir_ / "elsewhere.jpg").string();
  std::ofstream(inside) << "picture";
  std::ofstream(outside) << "other";
  auto files = std::make_shared<FakeFileReader>();
  files->reads = [](const std::string& p) -> std::optional<Blob> {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return Blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto photos = std::make_shared<FakePhotoConverter>();
  photos->clean = [](const Blob& b) -> std::optional<Blob> {
    Blob out = b;
    out.push_back('!');
    return out;
  };
  withPorts([&](DataPorts& p) {
    p.files = files;
    p.photos = photos;
  });
  buildFixture(62, [&](Database& d) {
    run(d.execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, blocked) VALUES ('b', '', '', 1, 1, 1)"));
    Args a{"image:" + inside};
    run(d.execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, atmosphere) VALUES ('w', '', '', 1, 1, ?)", a));
    Args b{"image:" + outside};
    run(d.execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, atmosphere) VALUES ('x', '', '', 1, 1, ?)", b));
  });
  auto db = vaultDb();
  Db conn = run(db->open());
  auto span = run(conn->query("SELECT from_at, listen_from, to_at FROM block_spans WHERE peer_id = 'b'"));
  ASSERT_EQ(span.size(), 1u);
  EXPECT_EQ(span[0]["from_at"].intOr(-1), 0);
  EXPECT_FALSE(span[0]["listen_from"].isNull());
  auto w = run(conn->query("SELECT wrem_id, atmosphere FROM contacts WHERE wrem_id IN ('w', 'x') ORDER BY wrem_id"));
  EXPECT_EQ(w[0]["atmosphere"].text(), "photo");
  EXPECT_TRUE(w[1]["atmosphere"].isNull());
  auto pic = run(conn->query("SELECT photo FROM wallpapers WHERE chat = 'w'"));
  ASSERT_EQ(pic.size(), 1u);
  EXPECT_EQ(std::string(pic[0]["photo"].blob()->begin(), pic[0]["photo"].blob()->end()), "picture!");
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

// An old picture that does not become a wallpaper row stays what it was: the
// chat keeps its "image:" value and the file stays, for a later pass.
TEST_F(MigrationTest, AnOldWallpaperThatDoesNotConvertKeepsItsFileAndValue) {
  const std::string oldDir = (dir_ / "wallpapers_k3").string();
  std::filesystem::create_directories(oldDir);
  const std::string contactPic = oldDir + "/c.jpg", groupPic = oldDir + "/g.jpg";
  auto rawRead = [](const std::string& p) -> std::optional<Blob> {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return Blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  struct Case {
    const char* what;
    std::function<std::optional<Blob>(const std::string&)> read;
    std::function<std::optional<Blob>(const Blob&)> clean;
  } cases[] = {
      {"the picture pipeline is not built yet (raw reads, its stand-in refuses)", rawRead, nullptr},
      {"the cleaner refuses the bytes (a sealed file read raw)", rawRead,
       [](const Blob&) { return std::optional<Blob>(); }},
      {"the cleaner fails", rawRead, [](const Blob&) -> std::optional<Blob> { throw std::runtime_error("bad"); }},
      {"the file does not read", [](const std::string&) { return std::optional<Blob>(); },
       [](const Blob& b) { return std::optional<Blob>(b); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(contactPic) << "sealed bytes";
    std::ofstream(groupPic) << "sealed bytes";
    auto files = std::make_shared<FakeFileReader>();
    files->reads = c.read;
    std::shared_ptr<PhotoConverter> photos;  // none: the picture pipeline's stand-in
    if (c.clean) {
      auto fake = std::make_shared<FakePhotoConverter>();
      fake->clean = c.clean;
      photos = fake;
    }
    withPorts([&](DataPorts& p) {
      p.files = files;
      p.photos = photos ? photos : DataPorts{}.photos;
    });
    notes_.clear();
    buildFixture(84, [&](Database& d) {
      run(d.execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, atmosphere) "
                    "VALUES ('w', '', '', 1, 1, ?)",
                    Args{"image:" + contactPic}));
      run(d.execute("INSERT INTO groups (group_id, name, created_at, atmosphere) VALUES ('g', 'G', 1, ?)",
                    Args{"image:" + groupPic}));
    });
    auto db = WremDb::withKey(WremContainer::vault(), rawHex());
    Db conn = run(db->open());
    EXPECT_EQ(run(conn->query("PRAGMA user_version"))[0]["user_version"].intOr(0), 96);
    EXPECT_EQ(run(conn->query("SELECT atmosphere FROM contacts WHERE wrem_id = 'w'"))[0]["atmosphere"].text(),
              "image:" + contactPic);
    EXPECT_EQ(run(conn->query("SELECT atmosphere FROM groups WHERE group_id = 'g'"))[0]["atmosphere"].text(),
              "image:" + groupPic);
    EXPECT_TRUE(run(conn->query("SELECT chat FROM wallpapers")).empty());
    EXPECT_TRUE(std::filesystem::exists(contactPic));
    EXPECT_TRUE(std::filesystem::exists(groupPic));
    EXPECT_EQ(std::count_if(notes_.begin(), notes_.end(),
                            [](const std::string& n) { return n.rfind("wallpaper: an old file did not read", 0) == 0; }),
              2);
    run(conn->close());
    std::filesystem::remove(WremContainer::vault().dbPath());
  }
}

TEST_F(MigrationTest, RepairsAtOpen) {
  Db conn = run(vaultDb()->open());
  run(conn->execute("DROP TABLE roster_invites"));
  run(conn->execute("DROP TABLE drafts"));
  run(conn->execute("INSERT INTO groups (group_id, name, created_at, atmosphere) VALUES ('g', 'G', 1, 'photo')"));
  run(conn->execute("INSERT INTO wallpapers (chat, atmo) VALUES ('group:g', 'photo'), ('', 'sea'), ('gone', 'photo')"));
  run(atOpenSteps(conn, WremContainer::vault()));
  EXPECT_TRUE(run(tableExists(*conn, "roster_invites")));
  EXPECT_TRUE(run(tableExists(*conn, "drafts")));
  auto left = run(conn->query("SELECT chat FROM wallpapers ORDER BY chat"));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["chat"].text(), "");
  EXPECT_EQ(left[1]["chat"].text(), "group:g");
  EXPECT_FALSE(unhex(std::string("0")));
  EXPECT_FALSE(unhex(std::string("zz")));
  EXPECT_EQ(*unhex(std::string("0a")), Blob{10});
}

}  // namespace
}  // namespace velmo::db::test
