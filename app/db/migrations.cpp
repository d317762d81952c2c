#include "app/db/migrations.h"

#include <algorithm>
#include <regex>

#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/ports.h"
#include "app/db/new_ids.h"
#include "app/db/schema.h"
#include "runtime/files.h"

namespace velmo::db {

std::optional<Blob> unhex(const std::optional<std::string>& text) {
  if (!text || text->size() % 2) return std::nullopt;
  Blob out;
  for (std::size_t i = 0; i < text->size(); i += 2) {
    auto h = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int a = h((*text)[i]), b = h((*text)[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(a * 16 + b));
  }
  return out;
}

namespace {

Task<void> addAll(Executor& ex, std::vector<std::string> sqls) {
  for (auto& s : sqls) co_await addColumn(ex, s);
}

// Adds columns to a table, each through addColumn.
template <class... D>
Task<void> add(Executor& ex, std::string_view table, D... defs) {
  const std::string t(table);
  std::vector<std::string> sqls;
  for (const char* d : {static_cast<const char*>(defs)...}) sqls.push_back("ALTER TABLE " + t + " ADD COLUMN " + d);
  return addAll(ex, std::move(sqls));
}

template <class F>
Task<void> caughtNote(F step, const char* label) {
  std::exception_ptr err;
  try {
    co_await step();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note(std::string(label) + errorMessage(err));
}

Task<void> writtenAtColumn(Executor& ex) {
  co_await add(ex, "messages", "written_at INTEGER");
  co_await ex.execute("UPDATE messages SET written_at = sent_at WHERE written_at IS NULL");
  co_await writtenOrder(ex);
}

Task<void> ackOwedColumn(Executor& ex) { co_await add(ex, "contacts", "ack_owed INTEGER NOT NULL DEFAULT 0"); }

Task<void> blockListenColumn(Executor& ex) {
  co_await caughtNote([&]() { return add(ex, "first_kept", "reached_from INTEGER", "reached_until INTEGER"); },
                      "first kept columns: ");
  co_await caughtNote(
      [&]() -> Task<void> {
        co_await add(ex, "block_spans", "listen_from INTEGER");
        co_await ex.execute(
            "UPDATE block_spans SET listen_from = CAST(strftime('%s', 'now') AS INTEGER) * 1000 "
            "WHERE from_at = 0 AND to_at IS NULL AND listen_from IS NULL");
      },
      "block listen column: ");
}

Task<void> upgradeTo92(Executor& ex) {
  co_await identColumns(ex, "");
  co_await identColumns(ex, "dev_");
  co_await identityTables(ex);
  co_await add(ex, "contacts", "ident INTEGER NOT NULL DEFAULT 0", "ikey TEXT");
  co_await contactKeyIndex(ex);
  auto ids = co_await ex.query("SELECT x_priv FROM identity LIMIT 1");
  if (!ids.empty()) {
    auto key = unhex(ids[0]["x_priv"].asText());
    if (key && key->size() == 32) {
      auto reg = co_await ex.query("SELECT v FROM signal_meta WHERE k = 'regId' LIMIT 1");
      std::int64_t regId = 0;
      bool have = false;
      if (!reg.empty()) {
        try {
          regId = std::stoll(reg[0]["v"].text());
          have = true;
        } catch (...) {
          // A stored number that does not parse counts as none.
        }
      }
      if (!have) regId = newRegistrationId();
      Args a{*key, regId, nowMs()};
      co_await ex.execute(
          "INSERT OR IGNORE INTO identities (id, kind, x_priv, reg_id, created_at) VALUES (0, 'face', ?, ?, ?)", a);
    }
  }
  co_await claimContactKeys(ex);
}

}  // namespace

Task<void> identColumns(Executor& ex, std::string_view prefixView) {
  const std::string prefix(prefixView);
  static const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"prekeys", {"id", "record"}},
      {"signed_prekeys", {"id", "record", "created_at"}},
      {"sessions", {"address", "device_id", "record"}},
      {"peer_identities", {"address", "identity_key"}},
      {"kyber_prekeys", {"id", "record", "last_resort", "created_at"}},
      {"kyber_used", {"kyber_id", "signed_id", "base_key"}},
      {"opener_reads", {"kyber_id", "opener"}}};
  for (const auto& [base, cols] : tables) {
    const std::string name = prefix + base;
    Args a{name};
    auto info = co_await ex.query("SELECT name FROM pragma_table_info(?)", a);
    if (info.empty()) continue;
    bool hasIdent = false;
    for (auto& r : info) hasIdent = hasIdent || r["name"].text() == "ident";
    if (hasIdent) continue;
    const std::string marker = "IF NOT EXISTS " + name + " (";
    StatementRewrite rewrite = [marker, name](const std::string& s) -> std::optional<std::string> {
      auto pos = s.find(marker);
      if (pos == std::string::npos) return std::nullopt;
      return s.substr(0, pos) + name + "_92 (" + s.substr(pos + marker.size());
    };
    co_await signalTables(ex, prefix, &rewrite);
    std::string list;
    for (std::size_t i = 0; i < cols.size(); ++i) list += (i ? ", " : "") + cols[i];
    const std::string copy = "INSERT INTO " + name + "_92 (ident, " + list + ") SELECT 0, " + list + " FROM " + name;
    co_await ex.execute(copy);
    const std::string drop = "DROP TABLE " + name;
    co_await ex.execute(drop);
    const std::string rename = "ALTER TABLE " + name + "_92 RENAME TO " + name;
    co_await ex.execute(rename);
  }
}

Task<void> claimContactKeys(Executor& ex, std::optional<std::string_view> onlyView) {
  std::optional<std::string> only;
  if (onlyView) only = std::string(*onlyView);
  Rows rows;
  if (only) {
    Args a{*only};
    rows = co_await ex.query("SELECT wrem_id, xpub, ikey, ident FROM contacts WHERE wrem_id = ?", a);
  } else {
    rows = co_await ex.query("SELECT wrem_id, xpub, ikey, ident FROM contacts");
  }
  static const std::regex hex64("^[0-9a-f]{64}$");
  for (auto& r : rows) {
    const std::string id = r["wrem_id"].text();
    std::string x = r["xpub"].text();
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<std::string> ikey;
    if (x.size() == 64 && std::regex_match(x, hex64)) {
      const std::string cand = "05" + x;
      Args a{cand, id};
      auto other = co_await ex.query("SELECT 1 FROM contacts WHERE ikey = ? AND wrem_id != ? LIMIT 1", a);
      if (other.empty()) ikey = cand;
    }
    if (r["ikey"].asText() != ikey) {
      Args a{ikey, id};
      co_await ex.execute("UPDATE contacts SET ikey = ? WHERE wrem_id = ?", a);
    }
    if (ikey) {
      Args a{r["ident"].intOr(0), *ikey};
      co_await ex.execute(
          "INSERT OR IGNORE INTO pairs (ident, peer, their_device, my_device, conv) VALUES (?, ?, 1, 1, 3)", a);
    }
  }
}

Task<void> tieVerifiedToKeys(Executor& ex) {
  auto rows = co_await ex.query("SELECT wrem_id, xpub FROM contacts WHERE verified = 1");
  for (auto& r : rows) {
    auto id = r["wrem_id"].asText();
    if (!id) continue;
    auto xpub = r["xpub"].asText();
    auto held = co_await heldKeyHexIn(ex, *id, xpub, nullptr);
    if (!held) {
      Args a{*id};
      co_await ex.execute("UPDATE contacts SET verified = 0 WHERE wrem_id = ?", a);
    } else {
      Args a{*held, *id};
      co_await ex.execute("UPDATE contacts SET verified_key = ? WHERE wrem_id = ?", a);
    }
  }
}

// A chat's old picture is destroyed (its value replaced, its file listed for
// shredding) only once the cleaned picture is in "wallpapers". A file that does
// not read or clean, or a system without the picture cleaner, leaves the chat's
// "image:" value and the file as they were, for a later pass.
Task<std::vector<std::string>> adoptWallpaperFiles(Executor& ex, std::string_view oldFolderView) {
  const std::string oldFolder = rt::normalizePath(oldFolderView);
  std::vector<std::string> listed;
  const std::pair<const char*, bool> tables[] = {{"contacts", false}, {"groups", true}};
  for (auto& [table, group] : tables) {
    const std::string idCol = group ? "group_id" : "wrem_id";
    const std::string sql =
        "SELECT " + idCol + " AS id, atmosphere FROM " + table + " WHERE atmosphere LIKE 'image:%'";
    auto rows = co_await ex.query(sql);
    for (auto& r : rows) {
      auto id = r["id"].asText();
      auto atmo = r["atmosphere"].asText();
      if (!id || !atmo || atmo->rfind("image:", 0) != 0) continue;
      const std::string path = atmo->substr(6);
      const std::string dir = rt::normalizePath(rt::dirName(path));
      std::optional<Blob> picture;
      const bool inOld = dir == oldFolder;
      if (inOld) {
        std::exception_ptr err;
        try {
          auto photos = ports().photos;
          auto raw = ports().files->read(path);
          if (!raw) throw StateError("unreadable");
          auto cleaning = rt::onWorker([photos, bytes = std::move(*raw)]() { return photos->toSend(bytes); });
          picture = co_await cleaning;
          if (!picture) throw FormatError("not a picture");
        } catch (...) {
          err = std::current_exception();
        }
        if (err) {
          note("wallpaper: an old file did not read (" + errorType(err) + ")");
          continue;
        }
      }
      if (picture) {
        Args a{wallKey(*id, group), *picture};
        co_await ex.execute("INSERT OR REPLACE INTO wallpapers (chat, atmo, photo) VALUES (?, 'photo', ?)", a);
      }
      const std::string upd = "UPDATE " + std::string(table) + " SET atmosphere = ? WHERE " + idCol + " = ?";
      Args u{picture ? Value("photo") : Value(), *id};
      co_await ex.execute(upd, u);
      if (inOld) listed.push_back(path);
    }
  }
  co_return listed;
}

Task<std::vector<std::string>> upgradeSchema(Executor& ex, int v, WremContainer container, std::string dbFolder,
                                             int target) {
  std::vector<std::string> adopted;
  auto below = [v, target](int threshold) { return v < threshold && threshold <= target; };
  // The triggers that later steps make name messages.msg_uid, which files older
  // than version 5 do not have yet: its column comes first for them.
  if (below(5)) co_await add(ex, "messages", "msg_uid TEXT");
  if (below(65)) co_await add(ex, "groups", "joining_at INTEGER");
  if (below(64)) {
    co_await caughtNote([&]() { return blockTables(ex, true); }, "block tables: ");
    co_await goneTable(ex);
  }
  if (below(61)) co_await add(ex, "group_roster", "seq INTEGER NOT NULL DEFAULT 0");
  if (below(60)) co_await groupCtlTables(ex);
  if (below(59)) co_await groupOwedTables(ex);
  if (below(58)) co_await framesTable(ex);
  if (below(57)) co_await add(ex, "media_chunks", "sender TEXT");
  if (below(56)) co_await caughtNote([&]() { return supportTables(ex); }, "support table: ");
  if (below(55)) co_await caughtNote([&]() { return signalTables(ex, "dev_"); }, "dev signal tables: ");
  if (below(54)) co_await caughtNote([&]() { return devChatTables(ex); }, "devchat table: ");
  if (below(53)) co_await routerTables(ex);
  if (below(52)) co_await add(ex, "messages", "sticker TEXT");
  if (below(51)) co_await searchTables(ex, false);
  if (below(50)) {
    co_await add(ex, "messages", "poll TEXT");
    co_await pollTables(ex);
  }
  if (below(49)) co_await mediaWantsTable(ex);
  if (below(48)) {
    co_await pinsTable(ex);
    co_await add(ex, "messages", "pinned_at INTEGER");
  }
  if (below(47)) co_await caughtNote([&]() { return ex.execute("DROP TABLE IF EXISTS link_titles"); }, "migration 47: ");
  if (below(46)) co_await heldTable(ex);
  if (below(45)) co_await editsTable(ex);
  if (below(44)) co_await add(ex, "messages", "burn_secs INTEGER");
  if (below(43)) co_await shieldTable(ex);
  if (below(42)) co_await add(ex, "groups", "mentioned INTEGER NOT NULL DEFAULT 0");
  if (below(41)) co_await add(ex, "messages", "pow_nonce INTEGER");
  if (below(40))
    co_await add(ex, "groups", "room_priv TEXT", "room_pub TEXT", "expires_at INTEGER", "creator_pub TEXT", "fc_pk TEXT",
                  "member_cap INTEGER", "room_seen INTEGER NOT NULL DEFAULT 0");
  if (below(39)) co_await shieldTable(ex);
  if (below(38)) {
    co_await vouchTable(ex);
    co_await caughtNote(
        [&]() {
          return ex.execute(
              "INSERT OR IGNORE INTO vouches (wrem_id, voucher_id, note, created_at) "
              "SELECT wrem_id, vouched_by, NULL, COALESCE(vouched_at, first_seen) FROM contacts "
              "WHERE vouched_by IS NOT NULL");
        },
        "migrate v38: backfill skipped ");
  }
  if (below(37)) co_await add(ex, "contacts", "vouched_by TEXT", "vouched_at INTEGER");
  if (below(36)) co_await add(ex, "contacts", "avatar INTEGER");
  if (below(35)) co_await add(ex, "messages", "secure INTEGER NOT NULL DEFAULT 0");
  if (below(34))
    co_await ex.execute(
        "CREATE TABLE IF NOT EXISTS media_chunks (media_id TEXT NOT NULL, idx INTEGER NOT NULL, slice TEXT NOT NULL, "
        "total INTEGER NOT NULL, burn INTEGER, at INTEGER NOT NULL, sender TEXT, group_id TEXT, "
        "PRIMARY KEY (media_id, idx))");
  if (below(33)) co_await add(ex, "messages", "delivered INTEGER NOT NULL DEFAULT 0");
  if (below(32)) co_await add(ex, "contacts", "supporter_badge TEXT");
  if (below(31))
    co_await ex.execute(
        "DELETE FROM messages WHERE msg_uid IS NOT NULL AND id NOT IN "
        "(SELECT MIN(id) FROM messages WHERE msg_uid IS NOT NULL GROUP BY msg_uid)");
  if (below(30)) co_await add(ex, "contacts", "peer_bundle TEXT");
  if (below(29)) co_await add(ex, "groups", "atmosphere TEXT");
  if (below(28)) co_await add(ex, "groups", "unread INTEGER NOT NULL DEFAULT 0");
  if (below(27)) co_await ex.execute("CREATE TABLE IF NOT EXISTS seen_msgs (hash TEXT PRIMARY KEY, ts INTEGER NOT NULL)");
  if (below(26)) co_await add(ex, "contacts", "accepted INTEGER NOT NULL DEFAULT 1");
  if (below(25)) co_await add(ex, "groups", "admin_id TEXT");
  if (below(24)) co_await add(ex, "groups", "description TEXT");
  if (below(23)) co_await add(ex, "messages", "preview TEXT");
  if (below(22))
    co_await add(ex, "messages", "voice_disguised INTEGER NOT NULL DEFAULT 0", "saved INTEGER NOT NULL DEFAULT 0");
  if (below(21)) co_await add(ex, "messages", "file_path TEXT", "file_name TEXT");
  if (below(20)) co_await add(ex, "contacts", "key_changed INTEGER NOT NULL DEFAULT 0");
  if (below(19)) co_await add(ex, "messages", "sent INTEGER NOT NULL DEFAULT 1");
  if (below(2)) co_await signalTables(ex);
  if (below(3)) co_await add(ex, "messages", "burn_at INTEGER");
  if (below(4)) co_await add(ex, "contacts", "back_paired INTEGER NOT NULL DEFAULT 0");
  if (below(5)) {
    co_await add(ex, "messages", "msg_uid TEXT");
    co_await ex.execute("CREATE INDEX IF NOT EXISTS idx_messages_msg_uid ON messages(msg_uid)");
    co_await ex.execute(
        "CREATE TABLE reactions (msg_uid TEXT NOT NULL, reactor TEXT NOT NULL, emoji TEXT NOT NULL, "
        "reacted_at INTEGER NOT NULL, PRIMARY KEY (msg_uid, reactor))");
  }
  if (below(6)) co_await add(ex, "messages", "reply_to TEXT");
  if (below(8)) co_await add(ex, "contacts", "nickname TEXT");
  if (below(9)) co_await add(ex, "messages", "edited INTEGER NOT NULL DEFAULT 0");
  if (below(10)) co_await add(ex, "contacts", "blocked INTEGER NOT NULL DEFAULT 0");
  if (below(11)) co_await add(ex, "contacts", "muted INTEGER NOT NULL DEFAULT 0");
  if (below(12)) co_await add(ex, "contacts", "archived INTEGER NOT NULL DEFAULT 0");
  if (below(13)) co_await add(ex, "messages", "pinned INTEGER NOT NULL DEFAULT 0");
  if (below(14)) co_await add(ex, "contacts", "verified INTEGER NOT NULL DEFAULT 0");
  if (below(16)) co_await add(ex, "contacts", "unread INTEGER NOT NULL DEFAULT 0");
  if (below(17)) co_await add(ex, "contacts", "atmosphere TEXT");
  if (below(18)) co_await add(ex, "contacts", "note TEXT", "pinned INTEGER NOT NULL DEFAULT 0");
  if (below(15)) co_await add(ex, "messages", "media_path TEXT");
  if (below(7)) {
    co_await add(ex, "messages", "group_id TEXT");
    co_await ex.execute("CREATE INDEX IF NOT EXISTS idx_messages_group_id ON messages(group_id)");
    std::string groups = "CREATE TABLE groups (";
    for (std::size_t i = 0; i < 23; ++i) groups += (i ? ", " : "") + groupsColumns()[i];
    groups += ")";
    co_await ex.execute(groups);
    co_await ex.execute(
        "CREATE TABLE group_members (group_id TEXT NOT NULL, wrem_id TEXT NOT NULL, joined_at INTEGER NOT NULL, "
        "PRIMARY KEY (group_id, wrem_id), FOREIGN KEY (group_id) REFERENCES groups(group_id) ON DELETE CASCADE)");
  }
  if (below(62)) {
    co_await add(ex, "messages", "burn_unseen INTEGER NOT NULL DEFAULT 0");
    co_await burnIndex(ex);
  }
  if (below(66)) {
    co_await add(ex, "contacts", "verified_key TEXT");
    co_await tieVerifiedToKeys(ex);
  }
  if (below(67)) co_await add(ex, "messages", "via_dev INTEGER NOT NULL DEFAULT 0");
  if (below(68)) co_await add(ex, "groups", "door_priv TEXT", "door_pub TEXT", "door_was TEXT");
  if (below(69)) co_await add(ex, "held_onion", "media_id TEXT", "chunk INTEGER");
  if (below(70)) co_await firstContactTables(ex);
  if (below(71)) {
    co_await add(ex, "media_chunks", "group_id TEXT");
    co_await roomKeysTable(ex);
    co_await add(ex, "room_keys", "recent TEXT NOT NULL DEFAULT ''", "owed TEXT NOT NULL DEFAULT ''", "out INTEGER NOT NULL DEFAULT 0");
  }
  if (below(72)) {
    for (const char* t : {"edits_out", "pins_out", "frames_out"})
      co_await add(ex, t, "tries INTEGER NOT NULL DEFAULT 0", "next_at INTEGER NOT NULL DEFAULT 0");
    co_await frameOrderTable(ex);
  }
  if (below(73)) co_await notifTagTables(ex);
  if (below(74)) co_await groupResentTables(ex);
  if (below(75)) co_await blockListenColumn(ex);
  if (below(76)) {
    co_await add(ex, "contacts", "voice_disguise INTEGER");
    co_await add(ex, "groups", "voice_disguise INTEGER");
  }
  if (below(77)) {
    co_await add(ex, "contacts", "name_check INTEGER NOT NULL DEFAULT 0");
    co_await ex.execute(
        "UPDATE contacts SET name_check = 3 WHERE accepted = 0 AND IFNULL(archived, 0) = 0 AND verified = 0");
  }
  if (below(78)) co_await writtenAtColumn(ex);
  if (below(79)) co_await notifRingTables(ex);
  if (below(80)) {
    if (v == 78 || v == 79) {
      co_await writtenAtColumn(ex);
      co_await notifRingTables(ex);
    }
    co_await ackOwedColumn(ex);
  }
  if (below(85)) {
    co_await blockedKeysTable(ex);
    co_await ackOwedColumn(ex);
    co_await add(ex, "groups", "ended_at INTEGER", "ended_by TEXT");
    co_await groupEndIndexes(ex);
    co_await add(ex, "contacts", "shots_on INTEGER NOT NULL DEFAULT 0", "shots_at INTEGER NOT NULL DEFAULT 0",
                  "shots_can INTEGER NOT NULL DEFAULT 0", "shots_by INTEGER NOT NULL DEFAULT 0",
                  "shots_when INTEGER NOT NULL DEFAULT 0");
    co_await add(ex, "messages", "album_id TEXT", "album_n INTEGER", "album_i INTEGER");
    co_await albumIndex(ex);
    co_await wallpaperTable(ex);
    const std::string old = rt::joinPath(dbFolder, "wallpapers" + container.suffix());
    adopted = co_await adoptWallpaperFiles(ex, old);
  }
  if (below(86)) co_await caughtNote([&]() { return draftsTable(ex); }, "drafts: no table ");
  if (below(87)) {
    co_await add(ex, "contacts", "opus_can INTEGER NOT NULL DEFAULT 0");
    co_await add(ex, "group_members", "opus_can INTEGER NOT NULL DEFAULT 0");
  }
  if (below(88)) co_await add(ex, "contacts", "caps TEXT NOT NULL DEFAULT ''", "caps_at INTEGER NOT NULL DEFAULT 0");
  if (below(89)) {
    co_await add(ex, "groups", "shots_on INTEGER NOT NULL DEFAULT 0", "shots_at INTEGER NOT NULL DEFAULT 0",
                  "shots_all INTEGER NOT NULL DEFAULT 0", "shots_by INTEGER NOT NULL DEFAULT 0",
                  "shots_when INTEGER NOT NULL DEFAULT 0", "shots_line INTEGER NOT NULL DEFAULT 0",
                  "shots_told INTEGER NOT NULL DEFAULT 0");
    co_await add(ex, "group_members", "shots_nudged INTEGER NOT NULL DEFAULT 0");
  }
  if (below(90)) co_await dropFetchTable(ex);
  if (below(91)) {
    co_await signalTables(ex);
    co_await signalTables(ex, "dev_");
    co_await add(ex, "first_kept", "opened_id TEXT", "opened_plain TEXT");
  }
  if (below(92)) co_await upgradeTo92(ex);
  if (below(94)) co_await inviteTables(ex);
  if (below(95)) co_await deviceTables(ex);
  if (below(96)) co_await pqRestartTables(ex, true);
  if (target >= 96) co_await caughtNote([&]() { return photoTables(ex); }, "photo: no tables ");
  co_return adopted;
}

Task<void> dropOrphanWallpapers(Executor& ex) {
  static const char* cond =
      "chat <> '' AND NOT EXISTS (SELECT 1 FROM contacts c WHERE c.wrem_id = wallpapers.chat AND "
      "c.atmosphere = 'photo') AND NOT EXISTS (SELECT 1 FROM groups g WHERE substr(wallpapers.chat, 1, 6) = "
      "'group:' AND g.group_id = substr(wallpapers.chat, 7) AND g.atmosphere = 'photo')";
  const std::string probe = std::string("SELECT 1 FROM wallpapers WHERE ") + cond + " LIMIT 1";
  auto rows = co_await ex.query(probe);
  if (rows.empty()) co_return;
  const std::string del = std::string("DELETE FROM wallpapers WHERE ") + cond;
  co_await ex.execute(del);
}

Task<void> rosterTableAtOpen(Executor& ex) {
  auto cols = co_await ex.query("PRAGMA table_info('roster_invites')");
  if (cols.empty()) {
    co_await rosterTable(ex);
    co_return;
  }
  for (auto& c : cols)
    if (c["name"].text() == "kept") co_return;
  co_await addColumn(ex, "ALTER TABLE roster_invites ADD COLUMN kept INTEGER NOT NULL DEFAULT 0");
}

}  // namespace velmo::db
