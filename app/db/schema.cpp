#include "app/db/schema.h"

#include "app/db/common.h"

#include <algorithm>

namespace velmo::db {

namespace {

Task<void> runAll(Executor& ex, std::vector<std::string> stmts) {
  for (const auto& s : stmts) co_await ex.execute(s);
}

std::string nowSql() { return kSqlNow; }

}  // namespace

std::string wallKey(const std::string& id, bool group) { return group ? "group:" + id : id; }

Task<void> addColumn(Executor& ex, std::string_view sql) {
  try {
    co_await ex.execute(sql);
  } catch (const DbError& e) {
    std::string m = e.what();
    if (m.find("duplicate column name") == std::string::npos && m.find("no such table") == std::string::npos) throw;
  }
}

Task<bool> tableExists(Executor& ex, std::string_view name, std::string_view schema) {
  const std::string sql = "SELECT 1 FROM " + quoteId(schema) + ".sqlite_master WHERE name = ? LIMIT 1";
  Args a{std::string(name)};
  auto rows = co_await ex.query(sql, a);
  co_return !rows.empty();
}

Task<std::vector<std::string>> columnsOf(Executor& ex, std::string_view table, std::string_view schema) {
  const std::string sql = "PRAGMA " + quoteId(schema) + ".table_info(" + quoteId(table) + ")";
  auto rows = co_await ex.query(sql);
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["name"].text());
  co_return out;
}

const std::vector<std::string>& groupsColumns() {
  static const std::vector<std::string> cols = {
      "group_id TEXT PRIMARY KEY", "name TEXT NOT NULL", "description TEXT", "created_at INTEGER NOT NULL",
      "is_admin INTEGER NOT NULL DEFAULT 0", "admin_id TEXT", "unread INTEGER NOT NULL DEFAULT 0",
      "atmosphere TEXT", "room_priv TEXT", "room_pub TEXT", "expires_at INTEGER", "creator_pub TEXT",
      "fc_pk TEXT", "member_cap INTEGER", "room_seen INTEGER NOT NULL DEFAULT 0",
      "mentioned INTEGER NOT NULL DEFAULT 0", "joining_at INTEGER", "door_priv TEXT", "door_pub TEXT",
      "door_was TEXT", "voice_disguise INTEGER", "ended_at INTEGER", "ended_by TEXT",
      "shots_on INTEGER NOT NULL DEFAULT 0", "shots_at INTEGER NOT NULL DEFAULT 0",
      "shots_all INTEGER NOT NULL DEFAULT 0", "shots_by INTEGER NOT NULL DEFAULT 0",
      "shots_when INTEGER NOT NULL DEFAULT 0", "shots_line INTEGER NOT NULL DEFAULT 0",
      "shots_told INTEGER NOT NULL DEFAULT 0"};
  return cols;
}

namespace {

const char* kIdentity =
    "CREATE TABLE identity (id TEXT PRIMARY KEY, ed_priv TEXT NOT NULL, x_priv TEXT NOT NULL, "
    "created_at INTEGER NOT NULL)";

const char* kContacts =
    "CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, onion TEXT NOT NULL, xpub TEXT NOT NULL, "
    "first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, back_paired INTEGER NOT NULL DEFAULT 0, "
    "nickname TEXT, blocked INTEGER NOT NULL DEFAULT 0, muted INTEGER NOT NULL DEFAULT 0, "
    "archived INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL DEFAULT 0, verified_key TEXT, "
    "unread INTEGER NOT NULL DEFAULT 0, atmosphere TEXT, note TEXT, pinned INTEGER NOT NULL DEFAULT 0, "
    "key_changed INTEGER NOT NULL DEFAULT 0, peer_bundle TEXT, accepted INTEGER NOT NULL DEFAULT 1, "
    "supporter_badge TEXT, avatar INTEGER, vouched_by TEXT, vouched_at INTEGER, voice_disguise INTEGER, "
    "name_check INTEGER NOT NULL DEFAULT 0, ack_owed INTEGER NOT NULL DEFAULT 0, "
    "shots_on INTEGER NOT NULL DEFAULT 0, shots_at INTEGER NOT NULL DEFAULT 0, "
    "shots_can INTEGER NOT NULL DEFAULT 0, shots_by INTEGER NOT NULL DEFAULT 0, "
    "shots_when INTEGER NOT NULL DEFAULT 0, opus_can INTEGER NOT NULL DEFAULT 0, "
    "caps TEXT NOT NULL DEFAULT '', caps_at INTEGER NOT NULL DEFAULT 0, ident INTEGER NOT NULL DEFAULT 0, "
    "ikey TEXT, heal_last INTEGER)";

const char* kMessages =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, peer_id TEXT NOT NULL, "
    "direction TEXT NOT NULL, plaintext TEXT NOT NULL, sent_at INTEGER NOT NULL, burn_at INTEGER, "
    "msg_uid TEXT, reply_to TEXT, group_id TEXT, edited INTEGER NOT NULL DEFAULT 0, "
    "pinned INTEGER NOT NULL DEFAULT 0, pinned_at INTEGER, secure INTEGER NOT NULL DEFAULT 0, "
    "media_path TEXT, file_path TEXT, file_name TEXT, voice_disguised INTEGER NOT NULL DEFAULT 0, "
    "saved INTEGER NOT NULL DEFAULT 0, sent INTEGER NOT NULL DEFAULT 1, delivered INTEGER NOT NULL DEFAULT 0, "
    "preview TEXT, pow_nonce INTEGER, burn_secs INTEGER, poll TEXT, sticker TEXT, "
    "burn_unseen INTEGER NOT NULL DEFAULT 0, via_dev INTEGER NOT NULL DEFAULT 0, written_at INTEGER, "
    "album_id TEXT, album_n INTEGER, album_i INTEGER, "
    "FOREIGN KEY (peer_id) REFERENCES contacts(wrem_id))";

const char* kReactions =
    "CREATE TABLE reactions (msg_uid TEXT NOT NULL, reactor TEXT NOT NULL, emoji TEXT NOT NULL, "
    "reacted_at INTEGER NOT NULL, PRIMARY KEY (msg_uid, reactor))";

const char* kGroupMembers =
    "CREATE TABLE group_members (group_id TEXT NOT NULL, wrem_id TEXT NOT NULL, joined_at INTEGER NOT NULL, "
    "opus_can INTEGER NOT NULL DEFAULT 0, shots_nudged INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (group_id, wrem_id), FOREIGN KEY (group_id) REFERENCES groups(group_id) ON DELETE CASCADE)";

const char* kSeen = "CREATE TABLE seen_msgs (hash TEXT PRIMARY KEY, ts INTEGER NOT NULL)";

const char* kMediaChunks =
    "CREATE TABLE media_chunks (media_id TEXT NOT NULL, idx INTEGER NOT NULL, slice TEXT NOT NULL, "
    "total INTEGER NOT NULL, burn INTEGER, at INTEGER NOT NULL, sender TEXT, group_id TEXT, "
    "PRIMARY KEY (media_id, idx))";

std::string groupsTable(bool ifNotExists, std::size_t ncols) {
  std::string s = ifNotExists ? "CREATE TABLE IF NOT EXISTS groups (" : "CREATE TABLE groups (";
  const auto& cols = groupsColumns();
  for (std::size_t i = 0; i < ncols && i < cols.size(); ++i) s += (i ? ", " : "") + cols[i];
  return s + ")";
}

}  // namespace

Task<void> burnIndex(Executor& ex) {
  co_await ex.execute(
      "CREATE INDEX IF NOT EXISTS idx_messages_burn ON messages(burn_at) "
      "WHERE burn_at IS NOT NULL OR burn_secs IS NOT NULL");
}

Task<void> writtenOrder(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE INDEX IF NOT EXISTS idx_messages_peer_written ON messages(peer_id, group_id, written_at)",
                       "CREATE INDEX IF NOT EXISTS idx_messages_group_written ON messages(group_id, written_at)",
                       "CREATE TRIGGER IF NOT EXISTS messages_written_at AFTER INSERT ON messages "
                       "WHEN new.written_at IS NULL BEGIN "
                       "UPDATE messages SET written_at = new.sent_at WHERE id = new.id; END"});
    co_await t_;
  }
}

Task<void> albumIndex(Executor& ex) {
  co_await ex.execute("CREATE INDEX IF NOT EXISTS idx_messages_album ON messages(album_id)");
}

Task<void> vouchTable(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS vouches (wrem_id TEXT NOT NULL, voucher_id TEXT NOT NULL, "
                       "note TEXT, created_at INTEGER NOT NULL, PRIMARY KEY (wrem_id, voucher_id))",
                       "CREATE INDEX IF NOT EXISTS idx_vouches_wrem_id ON vouches(wrem_id)"});
    co_await t_;
  }
}

Task<void> shieldTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS shield (wrem_id TEXT PRIMARY KEY, headline TEXT NOT NULL, "
      "lines TEXT NOT NULL, dismissed INTEGER NOT NULL DEFAULT 0, at INTEGER NOT NULL)");
}

Task<void> editsTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS edits_out (msg_uid TEXT PRIMARY KEY, peer_id TEXT NOT NULL, "
      "new_text TEXT NOT NULL, at INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0, "
      "next_at INTEGER NOT NULL DEFAULT 0)");
}

Task<void> pinsTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS pins_out (msg_uid TEXT PRIMARY KEY, peer_id TEXT NOT NULL, "
      "pinned INTEGER NOT NULL, at INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0, "
      "next_at INTEGER NOT NULL DEFAULT 0)");
}

Task<void> framesTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS frames_out (msg_uid TEXT NOT NULL, kind TEXT NOT NULL, peer_id TEXT NOT NULL, "
      "body TEXT NOT NULL, at INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0, "
      "next_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (msg_uid, kind, peer_id))");
}

Task<void> mediaWantsTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS media_wants (media_id TEXT PRIMARY KEY, peer_id TEXT NOT NULL, "
      "total INTEGER NOT NULL, can_resend INTEGER NOT NULL, last_at INTEGER NOT NULL, "
      "asked_at INTEGER NOT NULL DEFAULT 0, asks INTEGER NOT NULL DEFAULT 0)");
}

Task<void> dropFetchTable(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS file_seen (file_id TEXT PRIMARY KEY, at INTEGER NOT NULL)",
                       "CREATE TABLE IF NOT EXISTS file_fetches (msg_uid TEXT PRIMARY KEY, sender TEXT NOT NULL, "
                       "group_id TEXT, wire TEXT NOT NULL, back_pair INTEGER NOT NULL DEFAULT 0, "
                       "size INTEGER NOT NULL, path TEXT NOT NULL, state INTEGER NOT NULL DEFAULT 0, "
                       "tries INTEGER NOT NULL DEFAULT 0, next_at INTEGER NOT NULL DEFAULT 0, "
                       "at INTEGER NOT NULL)"});
    co_await t_;
  }
}

Task<void> heldTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS held_onion (id INTEGER PRIMARY KEY AUTOINCREMENT, peer_id TEXT NOT NULL, "
      "cipher TEXT NOT NULL, at INTEGER NOT NULL, media_id TEXT, chunk INTEGER)");
}

std::vector<std::string> signalTableStatements(const std::string& p) {
  return {
      "CREATE TABLE IF NOT EXISTS " + p + "prekeys (ident INTEGER NOT NULL DEFAULT 0, id INTEGER NOT NULL, "
      "record BLOB NOT NULL, PRIMARY KEY (ident, id))",
      "CREATE TABLE IF NOT EXISTS " + p + "signed_prekeys (ident INTEGER NOT NULL DEFAULT 0, id INTEGER NOT NULL, "
      "record BLOB NOT NULL, created_at INTEGER NOT NULL, use TEXT NOT NULL DEFAULT 'invite', "
      "invite_id TEXT NOT NULL DEFAULT '', retired_at INTEGER, PRIMARY KEY (ident, id))",
      "CREATE TABLE IF NOT EXISTS " + p + "sessions (ident INTEGER NOT NULL DEFAULT 0, address TEXT NOT NULL, "
      "device_id INTEGER NOT NULL, record BLOB NOT NULL, PRIMARY KEY (ident, address, device_id))",
      "CREATE TABLE IF NOT EXISTS " + p + "peer_identities (ident INTEGER NOT NULL DEFAULT 0, "
      "address TEXT NOT NULL, identity_key BLOB NOT NULL, PRIMARY KEY (ident, address))",
      "CREATE TABLE IF NOT EXISTS " + p + "signal_meta (k TEXT PRIMARY KEY, v TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS " + p + "kyber_prekeys (ident INTEGER NOT NULL DEFAULT 0, id INTEGER NOT NULL, "
      "record BLOB NOT NULL, last_resort INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, "
      "use TEXT NOT NULL DEFAULT 'invite', invite_id TEXT NOT NULL DEFAULT '', retired_at INTEGER, "
      "PRIMARY KEY (ident, id))",
      "CREATE TABLE IF NOT EXISTS " + p + "kyber_used (ident INTEGER NOT NULL DEFAULT 0, kyber_id INTEGER NOT NULL, "
      "signed_id INTEGER NOT NULL, base_key BLOB NOT NULL, PRIMARY KEY (ident, kyber_id, base_key))",
      "CREATE TABLE IF NOT EXISTS " + p + "opener_reads (ident INTEGER NOT NULL DEFAULT 0, "
      "kyber_id INTEGER NOT NULL, opener BLOB NOT NULL, PRIMARY KEY (ident, kyber_id, opener))",
  };
}

Task<void> signalTables(Executor& ex, std::string_view prefix, const StatementRewrite* rewrite) {
  const auto stmts = signalTableStatements(std::string(prefix));
  for (auto& s : stmts) {
    if (rewrite && *rewrite) {
      auto r = (*rewrite)(s);
      if (!r) continue;
      co_await ex.execute(*r);
    } else {
      co_await ex.execute(s);
    }
  }
}

Task<void> identityTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS identities (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, "
                       "x_priv BLOB NOT NULL, reg_id INTEGER NOT NULL, created_at INTEGER NOT NULL, "
                       "retired_at INTEGER, name TEXT, photo INTEGER, about TEXT)",
                       "CREATE TABLE IF NOT EXISTS pairs (ident INTEGER NOT NULL, peer TEXT NOT NULL, "
                       "their_device INTEGER NOT NULL DEFAULT 1, my_device INTEGER NOT NULL DEFAULT 1, "
                       "conv INTEGER NOT NULL, seed BLOB, PRIMARY KEY (ident, peer, their_device, my_device), "
                       "CHECK ((conv = 3 AND seed IS NULL) OR (conv = 4 AND length(seed) = 32)))",
                       "CREATE TABLE IF NOT EXISTS fc_keys (ident INTEGER NOT NULL, invite_id TEXT NOT NULL, "
                       "sk BLOB NOT NULL, created_at INTEGER NOT NULL, retired_at INTEGER, "
                       "PRIMARY KEY (ident, invite_id))"});
    co_await t_;
  }
}

Task<void> rosterTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS roster_invites (group_id TEXT NOT NULL, member TEXT NOT NULL, id TEXT NOT NULL, "
      "issued INTEGER NOT NULL, invite BLOB NOT NULL, pushed INTEGER NOT NULL DEFAULT 1, "
      "kept INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (group_id, member))");
}

Task<void> inviteTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS invites (ident INTEGER NOT NULL, id TEXT NOT NULL, "
                       "kind TEXT NOT NULL, issued INTEGER NOT NULL, expires INTEGER NOT NULL, used_at INTEGER, "
                       "retired_at INTEGER, spk_id INTEGER, kyber_id INTEGER, ec_id INTEGER, link BLOB NOT NULL, "
                       "qr BLOB, never_expires INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (ident, id))",
                       "CREATE TABLE IF NOT EXISTS hellos (ident INTEGER NOT NULL, way TEXT NOT NULL, "
                       "peer TEXT NOT NULL, invite_id TEXT NOT NULL, hello BLOB, fc TEXT, at INTEGER NOT NULL, "
                       "once INTEGER NOT NULL DEFAULT 0, went_at INTEGER, "
                       "PRIMARY KEY (ident, way, peer, invite_id))",
                       "CREATE TABLE IF NOT EXISTS hello_seen (ident INTEGER NOT NULL, hash TEXT NOT NULL, "
                       "at INTEGER NOT NULL, PRIMARY KEY (ident, hash))"});
    co_await t_;
  }
  co_await rosterTable(ex);
}

Task<void> pqRestartTables(Executor& ex, bool upgrade) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS pq_restarts (ident INTEGER NOT NULL, peer TEXT NOT NULL, key TEXT NOT NULL, "
      "asked_at INTEGER, asks INTEGER NOT NULL DEFAULT 0, pq_at INTEGER, dropped_at INTEGER, "
      "PRIMARY KEY (ident, peer))");
  if (upgrade) {
    co_await addColumn(ex, "ALTER TABLE hellos ADD COLUMN once INTEGER NOT NULL DEFAULT 0");
    co_await addColumn(ex, "ALTER TABLE hellos ADD COLUMN went_at INTEGER");
  }
}

Task<void> contactKeyIndex(Executor& ex) {
  co_await ex.execute("CREATE UNIQUE INDEX IF NOT EXISTS idx_contacts_ikey ON contacts(ikey)");
}

Task<void> pollTables(Executor& ex) {
  {
    auto t_ = runAll(
      ex, {"CREATE TABLE IF NOT EXISTS poll_votes (poll_uid TEXT NOT NULL, voter TEXT NOT NULL, group_id TEXT, "
           "choices TEXT NOT NULL, seq INTEGER NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (poll_uid, voter))",
           "CREATE TRIGGER IF NOT EXISTS poll_votes_follow AFTER DELETE ON messages WHEN old.msg_uid IS NOT NULL "
           "BEGIN DELETE FROM poll_votes WHERE poll_uid = old.msg_uid; END",
           "CREATE TABLE IF NOT EXISTS polls_gone (uid TEXT PRIMARY KEY, at INTEGER NOT NULL)",
           "CREATE TRIGGER IF NOT EXISTS polls_gone_mark AFTER DELETE ON messages "
           "WHEN old.poll IS NOT NULL AND old.msg_uid IS NOT NULL "
           "BEGIN INSERT OR REPLACE INTO polls_gone (uid, at) VALUES (old.msg_uid, " + nowSql() + "); END"});
    co_await t_;
  }
}

Task<void> searchTables(Executor& ex, bool fresh) {
  co_await ex.execute(
      "CREATE VIRTUAL TABLE IF NOT EXISTS msg_fts USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')");
  co_await ex.execute(
      "CREATE TRIGGER IF NOT EXISTS msg_fts_follow AFTER DELETE ON messages BEGIN "
      "DELETE FROM msg_fts WHERE rowid = old.id; END");
  if (fresh) co_await ex.execute("INSERT INTO msg_fts(msg_fts, rank) VALUES('secure-delete', 1)");
  co_await ex.execute("CREATE TABLE IF NOT EXISTS search_meta (k TEXT PRIMARY KEY, v INTEGER NOT NULL)");
  std::int64_t fillTo = 0;
  if (!fresh) {
    auto rows = co_await ex.query("SELECT MAX(id) AS m FROM messages");
    fillTo = rows.empty() ? 0 : rows[0]["m"].intOr(0);
  }
  Args to{"fill_to", fillTo};
  co_await ex.execute("INSERT OR IGNORE INTO search_meta (k, v) VALUES (?, ?)", to);
  Args at{"fill_at", 0};
  co_await ex.execute("INSERT OR IGNORE INTO search_meta (k, v) VALUES (?, ?)", at);
}

Task<void> routerTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS hidden_chats (chat_id TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                       "card TEXT NOT NULL, at INTEGER NOT NULL)",
                       "CREATE TABLE IF NOT EXISTS vault_meta (k TEXT PRIMARY KEY, v TEXT NOT NULL)",
                       "CREATE TABLE IF NOT EXISTS vault_inbox (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT, "
                       "part INTEGER, sealed BLOB NOT NULL, at INTEGER NOT NULL)",
                       "CREATE INDEX IF NOT EXISTS idx_vault_inbox_uid ON vault_inbox(uid)"});
    co_await t_;
  }
}

namespace {
// Set by the developers-chat subsystem: the key id of the built-in developer key
// ("m1"), or empty when the build carries none.
std::string devKeyId() { return "m1"; }
}  // namespace

Task<void> devChatTables(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS devchat (k INTEGER PRIMARY KEY CHECK (k = 1), state TEXT NOT NULL, "
      "key_id TEXT NOT NULL, pinned INTEGER NOT NULL DEFAULT 1, muted INTEGER NOT NULL DEFAULT 0, "
      "archived INTEGER NOT NULL DEFAULT 0, anon_id TEXT, anon_ed_priv TEXT, anon_x_priv TEXT, "
      "created_at INTEGER NOT NULL, started_at INTEGER)");
  Args a{devKeyId(), nowMs()};
  co_await ex.execute("INSERT OR IGNORE INTO devchat (k, state, key_id, created_at) VALUES (1, 'fresh', ?, ?)", a);
}

Task<void> supportTables(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS support_chats (wrem_id TEXT PRIMARY KEY, first_at INTEGER NOT NULL, "
      "state TEXT NOT NULL DEFAULT 'open', alerted_at INTEGER)");
}

Task<void> groupOwedTables(Executor& ex) {
  {
    auto t_ = runAll(
      ex, {"CREATE TABLE IF NOT EXISTS group_media_owed (msg_uid TEXT NOT NULL, group_id TEXT NOT NULL, "
           "member TEXT NOT NULL, total INTEGER NOT NULL, have TEXT NOT NULL DEFAULT '', sent_to INTEGER NOT NULL, "
           "since INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0, next_at INTEGER NOT NULL, "
           "PRIMARY KEY (msg_uid, member))",
           "CREATE TRIGGER IF NOT EXISTS group_media_owed_follow AFTER DELETE ON messages "
           "WHEN old.msg_uid IS NOT NULL BEGIN DELETE FROM group_media_owed WHERE msg_uid = old.msg_uid; END"});
    co_await t_;
  }
}

Task<void> groupCtlTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS group_ctl_out (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "group_id TEXT NOT NULL, member TEXT NOT NULL, ctl TEXT NOT NULL, since INTEGER NOT NULL, "
                       "tries INTEGER NOT NULL DEFAULT 0, next_at INTEGER NOT NULL DEFAULT 0)",
                       "CREATE TABLE IF NOT EXISTS group_roster (group_id TEXT PRIMARY KEY, "
                       "stamp INTEGER NOT NULL DEFAULT 0, gone TEXT NOT NULL DEFAULT '', "
                       "seq INTEGER NOT NULL DEFAULT 0)"});
    co_await t_;
  }
}

Task<void> goneTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS gone_in (msg_uid TEXT NOT NULL, peer_id TEXT NOT NULL, at INTEGER NOT NULL, "
      "PRIMARY KEY (msg_uid, peer_id))");
}

Task<void> blockTables(Executor& ex, bool seeding) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS block_spans (peer_id TEXT NOT NULL, from_at INTEGER NOT NULL, "
                       "to_at INTEGER, listen_from INTEGER)",
                       "CREATE INDEX IF NOT EXISTS block_spans_peer ON block_spans(peer_id)",
                       "CREATE TABLE IF NOT EXISTS blocked_drops (peer_id TEXT NOT NULL, uid TEXT NOT NULL, "
                       "at INTEGER NOT NULL, PRIMARY KEY (peer_id, uid))",
                       "CREATE INDEX IF NOT EXISTS blocked_drops_at ON blocked_drops(at)",
                       "CREATE TRIGGER IF NOT EXISTS block_spans_row_gone AFTER DELETE ON contacts BEGIN "
                       "UPDATE block_spans SET to_at = " + nowSql() +
                           " WHERE peer_id = old.wrem_id AND to_at IS NULL; END"});
    co_await t_;
  }
  if (seeding) {
    co_await addColumn(ex, "ALTER TABLE block_spans ADD COLUMN listen_from INTEGER");
    co_await ex.execute(
        "INSERT INTO block_spans (peer_id, from_at, listen_from) SELECT wrem_id, 0, " + nowSql() +
        " FROM contacts WHERE blocked = 1 AND wrem_id NOT IN (SELECT peer_id FROM block_spans WHERE to_at IS NULL)");
  }
}

Task<void> firstContactTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS first_kept (hash TEXT PRIMARY KEY, cipher TEXT NOT NULL, "
                       "peer TEXT NOT NULL DEFAULT '', uid TEXT, at INTEGER NOT NULL, "
                       "tries INTEGER NOT NULL DEFAULT 0, next_at INTEGER NOT NULL, reached_from INTEGER, "
                       "reached_until INTEGER, opened_id TEXT, opened_plain TEXT)",
                       "CREATE TRIGGER IF NOT EXISTS opener_again_row_gone AFTER DELETE ON messages BEGIN "
                       "DELETE FROM opener_again WHERE msg_uid = old.msg_uid; END",
                       "CREATE TABLE IF NOT EXISTS opener_again (msg_uid TEXT PRIMARY KEY, "
                       "tries INTEGER NOT NULL DEFAULT 0, last_at INTEGER NOT NULL, wire TEXT, "
                       "both_went INTEGER NOT NULL DEFAULT 0)"});
    co_await t_;
  }
}

Task<void> roomKeysTable(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS room_keys (group_id TEXT NOT NULL, member TEXT NOT NULL, "
      "recent TEXT NOT NULL DEFAULT '', owed TEXT NOT NULL DEFAULT '', out INTEGER NOT NULL DEFAULT 0, "
      "PRIMARY KEY (group_id, member))");
}

Task<void> frameOrderTable(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS frame_order (msg_uid TEXT NOT NULL, sender TEXT NOT NULL, "
                       "kind TEXT NOT NULL, w INTEGER NOT NULL, PRIMARY KEY (msg_uid, sender, kind))",
                       "CREATE TRIGGER IF NOT EXISTS frame_order_follow AFTER DELETE ON messages "
                       "WHEN old.msg_uid IS NOT NULL BEGIN DELETE FROM frame_order WHERE msg_uid = old.msg_uid; END"});
    co_await t_;
  }
}

Task<void> notifTagTables(Executor& ex) {
  co_await ex.execute("CREATE TABLE IF NOT EXISTS notif_tags (chat TEXT PRIMARY KEY, tag TEXT NOT NULL UNIQUE)");
}

Task<void> groupResentTables(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS group_resent (group_id TEXT NOT NULL, member TEXT NOT NULL, "
      "since INTEGER NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (group_id, member, since))");
}

Task<void> notifRingTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS notif_rings (id INTEGER PRIMARY KEY, chat TEXT NOT NULL, "
                       "msg_uid TEXT NOT NULL, at INTEGER NOT NULL)",
                       "CREATE TRIGGER IF NOT EXISTS notif_rings_follow AFTER DELETE ON messages BEGIN "
                       "DELETE FROM notif_rings WHERE msg_uid = old.msg_uid; END"});
    co_await t_;
  }
}

Task<void> blockedKeysTable(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS blocked_keys (x TEXT PRIMARY KEY, at INTEGER NOT NULL)",
                       "CREATE TABLE IF NOT EXISTS name_tombs (name TEXT PRIMARY KEY, at INTEGER NOT NULL)"});
    co_await t_;
  }
}

Task<void> groupEndIndexes(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE INDEX IF NOT EXISTS idx_media_chunks_group ON media_chunks(group_id)",
                       "CREATE INDEX IF NOT EXISTS idx_group_media_owed_group ON group_media_owed(group_id)"});
    co_await t_;
  }
}

Task<void> wallpaperTable(Executor& ex) {
  {
    auto t_ = runAll(
      ex, {"CREATE TABLE IF NOT EXISTS wallpapers (chat TEXT PRIMARY KEY, atmo TEXT NOT NULL, photo BLOB)",
           "CREATE TRIGGER IF NOT EXISTS wallpapers_contacts_gone AFTER DELETE ON contacts BEGIN "
           "DELETE FROM wallpapers WHERE chat = old.wrem_id; END",
           "CREATE TRIGGER IF NOT EXISTS wallpapers_contacts_off AFTER UPDATE OF atmosphere ON contacts "
           "WHEN new.atmosphere IS NULL OR new.atmosphere != 'photo' BEGIN "
           "DELETE FROM wallpapers WHERE chat = new.wrem_id; END",
           "CREATE TRIGGER IF NOT EXISTS wallpapers_groups_gone AFTER DELETE ON groups BEGIN "
           "DELETE FROM wallpapers WHERE chat = 'group:' || old.group_id; END",
           "CREATE TRIGGER IF NOT EXISTS wallpapers_groups_off AFTER UPDATE OF atmosphere ON groups "
           "WHEN new.atmosphere IS NULL OR new.atmosphere != 'photo' BEGIN "
           "DELETE FROM wallpapers WHERE chat = 'group:' || new.group_id; END"});
    co_await t_;
  }
}

Task<void> draftsTable(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS drafts (chat TEXT PRIMARY KEY, body TEXT NOT NULL, "
                       "reply_to TEXT, updated_at INTEGER NOT NULL, burn_secs INTEGER)",
                       "CREATE TRIGGER IF NOT EXISTS drafts_contacts_gone AFTER DELETE ON contacts BEGIN "
                       "DELETE FROM drafts WHERE chat = old.wrem_id; END",
                       "CREATE TRIGGER IF NOT EXISTS drafts_groups_gone AFTER DELETE ON groups BEGIN "
                       "DELETE FROM drafts WHERE chat = 'group:' || old.group_id; END"});
    co_await t_;
  }
}

Task<void> photoTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS my_photo (id INTEGER PRIMARY KEY CHECK (id = 1), "
                       "ver INTEGER NOT NULL, photo BLOB)",
                       "CREATE TABLE IF NOT EXISTS contact_photos (wrem_id TEXT PRIMARY KEY, mine BLOB, theirs BLOB, "
                       "their_ver INTEGER NOT NULL DEFAULT 0, took_at INTEGER NOT NULL DEFAULT 0)",
                       "CREATE TABLE IF NOT EXISTS photo_parts (wrem_id TEXT NOT NULL, idx INTEGER NOT NULL, "
                       "ver INTEGER NOT NULL, total INTEGER NOT NULL, part BLOB NOT NULL, at INTEGER NOT NULL, "
                       "PRIMARY KEY (wrem_id, idx))",
                       "CREATE TABLE IF NOT EXISTS photo_peers (wrem_id TEXT PRIMARY KEY, "
                       "held INTEGER NOT NULL DEFAULT 0, want INTEGER, stamp INTEGER NOT NULL DEFAULT 0, "
                       "next_at INTEGER NOT NULL DEFAULT 0, tries INTEGER NOT NULL DEFAULT 0, "
                       "sent_at INTEGER NOT NULL DEFAULT 0)"});
    co_await t_;
  }
  for (const char* add : {"ALTER TABLE contact_photos ADD COLUMN took_at INTEGER NOT NULL DEFAULT 0",
                          "ALTER TABLE photo_peers ADD COLUMN sent_at INTEGER NOT NULL DEFAULT 0"}) {
    try {
      co_await ex.execute(add);
    } catch (...) {
      // ALTER TABLE fails when the column is there already from an earlier run.
    }
  }
  for (const char* t : {"contact_photos", "photo_parts", "photo_peers"}) {
    const std::string sql = std::string("CREATE TRIGGER IF NOT EXISTS ") + t + "_contacts_gone AFTER DELETE ON "
                            "contacts BEGIN DELETE FROM " + t + " WHERE wrem_id = old.wrem_id; END";
    co_await ex.execute(sql);
  }
}

Task<void> healTables(Executor& ex) {
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS heal_lines (peer TEXT NOT NULL, at INTEGER NOT NULL, "
                       "kind INTEGER NOT NULL, held INTEGER NOT NULL DEFAULT 0)",
                       "CREATE INDEX IF NOT EXISTS heal_lines_peer ON heal_lines(peer)",
                       "CREATE TABLE IF NOT EXISTS heal_nonces (ident INTEGER NOT NULL, nonce TEXT NOT NULL, "
                       "at INTEGER NOT NULL, peer TEXT, PRIMARY KEY (ident, nonce))"});
    co_await t_;
  }
}

Task<void> healTablesAtOpen(Executor& ex) {
  auto rows = co_await ex.query(
      "SELECT name FROM sqlite_master WHERE name IN ('heal_lines', 'heal_lines_peer', 'heal_nonces')");
  if (rows.size() < 3) co_await healTables(ex);
  co_await addColumn(ex, "ALTER TABLE heal_nonces ADD COLUMN peer TEXT");
  co_await addColumn(ex, "ALTER TABLE contacts ADD COLUMN heal_last INTEGER");
}

Task<void> takenTables(Executor& ex) {
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS taken_out (msg_uid TEXT NOT NULL, kind TEXT NOT NULL, peer_id TEXT, "
      "group_id TEXT, at INTEGER NOT NULL, PRIMARY KEY (msg_uid, kind))");
}

Task<void> takenTablesAtOpen(Executor& ex) {
  if (!co_await tableExists(ex, "taken_out")) {
    co_await takenTables(ex);
    co_return;
  }
  Args a{nowMs() - 1382400000LL};
  auto old = co_await ex.query("SELECT 1 FROM taken_out WHERE at < ? LIMIT 1", a);
  if (!old.empty()) co_await ex.execute("DELETE FROM taken_out WHERE at < ?", a);
}

Task<void> deviceTables(Executor& ex) {
  co_await addColumn(ex, "ALTER TABLE identities ADD COLUMN dev_id INTEGER NOT NULL DEFAULT 1");
  co_await addColumn(ex, "ALTER TABLE identities ADD COLUMN ident_pub BLOB");
  {
    auto t_ = runAll(
      ex,
      {"CREATE TABLE IF NOT EXISTS dev_lists (ident INTEGER NOT NULL, owner TEXT NOT NULL, version INTEGER NOT NULL, "
       "wire BLOB NOT NULL, from_invite INTEGER NOT NULL DEFAULT 0, sent_ok INTEGER NOT NULL DEFAULT 0, "
       "PRIMARY KEY (ident, owner))",
       "CREATE TABLE IF NOT EXISTS dev_proven (ident INTEGER NOT NULL, peer TEXT NOT NULL, key TEXT NOT NULL, "
       "PRIMARY KEY (ident, peer, key))",
       "CREATE TABLE IF NOT EXISTS dev_pq (ident INTEGER NOT NULL, peer TEXT NOT NULL, PRIMARY KEY (ident, peer))",
       "CREATE TABLE IF NOT EXISTS dev_quiet (ident INTEGER NOT NULL, peer TEXT NOT NULL, device INTEGER NOT NULL, "
       "key TEXT NOT NULL, first_at INTEGER NOT NULL DEFAULT 0, rebuilt_at INTEGER NOT NULL DEFAULT 0, "
       "probe_at INTEGER NOT NULL DEFAULT 0, silent INTEGER NOT NULL DEFAULT 0, under INTEGER NOT NULL DEFAULT 0, "
       "PRIMARY KEY (ident, peer, device))",
       "CREATE TABLE IF NOT EXISTS dev_pool (ident INTEGER NOT NULL, device INTEGER NOT NULL, "
       "kyber_id INTEGER NOT NULL, key TEXT NOT NULL, reg INTEGER NOT NULL, answers INTEGER NOT NULL DEFAULT 0, "
       "spk_id INTEGER NOT NULL, vdb1 BLOB, aged_at INTEGER NOT NULL DEFAULT 0, last INTEGER NOT NULL DEFAULT 0, "
       "PRIMARY KEY (ident, device, kyber_id))",
       "CREATE TABLE IF NOT EXISTS dev_held_openers (id INTEGER PRIMARY KEY AUTOINCREMENT, ident INTEGER NOT NULL, "
       "peer TEXT NOT NULL, device INTEGER NOT NULL, cipher BLOB NOT NULL, came_at INTEGER NOT NULL)",
       "CREATE TABLE IF NOT EXISTS dev_pushes (ident INTEGER NOT NULL, peer TEXT NOT NULL, version INTEGER NOT NULL, "
       "kind TEXT NOT NULL, due_at INTEGER NOT NULL, PRIMARY KEY (ident, peer, version, kind))",
       "CREATE TABLE IF NOT EXISTS own_devices (uid TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', "
       "kind TEXT NOT NULL DEFAULT 'computer', linked_at INTEGER NOT NULL, removed_at INTEGER, "
       "heard_online_ms INTEGER NOT NULL DEFAULT 0, notice INTEGER NOT NULL DEFAULT 0, stream BLOB, hist TEXT)"});
    co_await t_;
  }
  for (const char* add : {"ALTER TABLE own_devices ADD COLUMN notice INTEGER NOT NULL DEFAULT 0",
                          "ALTER TABLE own_devices ADD COLUMN stream BLOB", "ALTER TABLE own_devices ADD COLUMN hist TEXT"})
    co_await addColumn(ex, add);
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS own_device_keys (uid TEXT NOT NULL, ident INTEGER NOT NULL, "
                       "dev_id INTEGER NOT NULL, key TEXT NOT NULL, reg INTEGER NOT NULL, PRIMARY KEY (uid, ident))",
                       "CREATE TABLE IF NOT EXISTS dev_out (uid TEXT NOT NULL, ident INTEGER NOT NULL, "
                       "peer TEXT NOT NULL, device INTEGER NOT NULL, at INTEGER NOT NULL, "
                       "PRIMARY KEY (uid, ident, peer, device))"});
    co_await t_;
  }
  for (const char* add :
       {"ALTER TABLE dev_out ADD COLUMN own INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN addr TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE dev_out ADD COLUMN pin TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE dev_out ADD COLUMN reg INTEGER NOT NULL DEFAULT 0", "ALTER TABLE dev_out ADD COLUMN plain TEXT",
        "ALTER TABLE dev_out ADD COLUMN wire TEXT", "ALTER TABLE dev_out ADD COLUMN size INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN state TEXT NOT NULL DEFAULT 'wait'",
        "ALTER TABLE dev_out ADD COLUMN opener INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN receipt INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN tries INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN next_at INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN sent_at INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE dev_out ADD COLUMN keep INTEGER NOT NULL DEFAULT 0"})
    co_await addColumn(ex, add);
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS dev_openers (ident INTEGER NOT NULL, peer TEXT NOT NULL, "
      "their_device INTEGER NOT NULL, my_device INTEGER NOT NULL, at INTEGER NOT NULL, "
      "PRIMARY KEY (ident, peer, their_device, my_device))");
  for (const char* add : {"ALTER TABLE dev_pushes ADD COLUMN devs TEXT NOT NULL DEFAULT ''",
                          "ALTER TABLE dev_pushes ADD COLUMN sent_at INTEGER NOT NULL DEFAULT 0",
                          "ALTER TABLE dev_openers ADD COLUMN key TEXT NOT NULL DEFAULT ''",
                          "ALTER TABLE dev_pushes ADD COLUMN bundles TEXT NOT NULL DEFAULT ''",
                          "ALTER TABLE dev_pushes ADD COLUMN next_at INTEGER NOT NULL DEFAULT 0",
                          "ALTER TABLE dev_pushes ADD COLUMN tries INTEGER NOT NULL DEFAULT 0",
                          "ALTER TABLE dev_pushes ADD COLUMN dev_sent INTEGER NOT NULL DEFAULT 0"})
    co_await addColumn(ex, add);
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS dev_asks (ident INTEGER NOT NULL, device INTEGER NOT NULL, "
                       "asked_at INTEGER NOT NULL, PRIMARY KEY (ident, device))",
                       "CREATE TABLE IF NOT EXISTS own_told (chat TEXT PRIMARY KEY, digest TEXT NOT NULL)"});
    co_await t_;
  }
  auto goneCols = co_await columnsOf(ex, "own_gone");
  if (!goneCols.empty() && std::find(goneCols.begin(), goneCols.end(), "chat") == goneCols.end())
    co_await ex.execute("DROP TABLE own_gone");
  {
    auto t_ = runAll(ex, {"CREATE TABLE IF NOT EXISTS own_gone (chat TEXT NOT NULL, uid TEXT NOT NULL, "
                       "at INTEGER NOT NULL, upto INTEGER, PRIMARY KEY (chat, uid))",
                       "CREATE TABLE IF NOT EXISTS own_held (uid TEXT PRIMARY KEY, chat TEXT NOT NULL, "
                       "sender TEXT NOT NULL, frame TEXT NOT NULL)",
                       "CREATE TABLE IF NOT EXISTS own_notes_out (uid TEXT PRIMARY KEY, at INTEGER NOT NULL, "
                       "tries INTEGER NOT NULL DEFAULT 0, next_at INTEGER NOT NULL DEFAULT 0)"});
    co_await t_;
  }
  co_await addColumn(ex, "ALTER TABLE own_devices ADD COLUMN heard_at INTEGER NOT NULL DEFAULT 0");
  co_await addColumn(ex, "ALTER TABLE own_devices ADD COLUMN gone_why TEXT");
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS dev_farewell (ident INTEGER NOT NULL, device INTEGER NOT NULL, key TEXT NOT NULL, "
      "arg TEXT NOT NULL, wire TEXT NOT NULL, opener INTEGER NOT NULL DEFAULT 0, at INTEGER NOT NULL, "
      "tries INTEGER NOT NULL DEFAULT 0, next_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (ident, device))");
  co_await addColumn(ex, "ALTER TABLE dev_farewell ADD COLUMN once INTEGER NOT NULL DEFAULT 0");
  co_await ex.execute(
      "CREATE TABLE IF NOT EXISTS dev_marks (ident INTEGER NOT NULL, peer TEXT NOT NULL, kind TEXT NOT NULL, "
      "key TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (ident, peer, kind, key))");
}

Task<void> deviceTablesAtOpen(Executor& ex) {
  static const std::vector<std::string> names = {
      "dev_lists", "dev_proven", "dev_pq", "dev_quiet", "dev_pool", "dev_held_openers", "dev_pushes", "own_devices",
      "own_device_keys", "dev_out", "dev_openers", "dev_asks", "dev_marks", "own_told", "own_gone", "own_held",
      "own_notes_out", "dev_farewell"};
  auto rows = co_await ex.query("SELECT name FROM sqlite_master WHERE type = 'table'");
  std::vector<std::string> have;
  for (auto& r : rows) have.push_back(r["name"].text());
  auto has = [&](const std::string& n) { return std::find(have.begin(), have.end(), n) != have.end(); };
  bool ok = true;
  for (auto& n : names) ok = ok && has(n);
  auto colHas = [](const std::vector<std::string>& cols, std::initializer_list<const char*> want) {
    for (auto w : want)
      if (std::find(cols.begin(), cols.end(), w) == cols.end()) return false;
    return true;
  };
  if (ok) {
    auto c = co_await columnsOf(ex, "own_devices");
    ok = colHas(c, {"notice", "stream", "heard_at", "gone_why"});
  }
  if (ok && has("identities")) {
    auto c = co_await columnsOf(ex, "identities");
    ok = colHas(c, {"dev_id", "ident_pub"});
  }
  const std::pair<const char*, const char*> checks[] = {
      {"dev_out", "keep"}, {"own_gone", "chat"}, {"dev_pushes", "dev_sent"}, {"dev_openers", "key"},
      {"dev_farewell", "once"}};
  for (auto& [table, col] : checks) {
    if (!ok) break;
    auto c = co_await columnsOf(ex, table);
    ok = std::find(c.begin(), c.end(), col) != c.end();
  }
  if (!ok) co_await deviceTables(ex);
}

Task<void> optionalTablesAtOpen(Executor& ex) {
  auto rows = co_await ex.query("SELECT name FROM sqlite_master");
  std::vector<std::string> have;
  for (auto& r : rows) have.push_back(r["name"].text());
  auto missing = [&](std::initializer_list<const char*> names) {
    for (auto n : names)
      if (std::find(have.begin(), have.end(), n) == have.end()) return true;
    return false;
  };
  if (missing({"devchat"})) co_await devChatTables(ex);
  if (missing({"dev_prekeys", "dev_signed_prekeys", "dev_sessions", "dev_peer_identities", "dev_signal_meta",
               "dev_kyber_prekeys", "dev_kyber_used", "dev_opener_reads"}))
    co_await signalTables(ex, "dev_");
  if (missing({"support_chats"})) co_await supportTables(ex);
  if (missing({"block_spans", "block_spans_peer", "blocked_drops", "blocked_drops_at", "block_spans_row_gone"}))
    co_await blockTables(ex, false);
  if (missing({"drafts", "drafts_contacts_gone", "drafts_groups_gone"})) co_await draftsTable(ex);
  if (missing({"my_photo", "contact_photos", "photo_parts", "photo_peers", "contact_photos_contacts_gone",
               "photo_parts_contacts_gone", "photo_peers_contacts_gone"}))
    co_await photoTables(ex);
}

namespace {
template <class F>
Task<void> caught(F maker, const char* label, bool byType) {
  std::exception_ptr err;
  try {
    co_await maker();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note(byType ? std::string(label) + " (" + errorType(err) + ")" : std::string(label) + errorMessage(err));
}
}  // namespace

Task<void> createSchema(Executor& ex) {
  {
    auto t_ = runAll(ex, {kIdentity, kContacts, kMessages, kReactions,
                       "CREATE INDEX idx_messages_msg_uid ON messages(msg_uid)",
                       "CREATE INDEX idx_messages_group_id ON messages(group_id)"});
    co_await t_;
  }
  co_await burnIndex(ex);
  co_await writtenOrder(ex);
  co_await albumIndex(ex);
  {
    auto t_ = runAll(ex, {groupsTable(false, groupsColumns().size()), kGroupMembers, kSeen, kMediaChunks});
    co_await t_;
  }
  co_await vouchTable(ex);
  co_await shieldTable(ex);
  co_await editsTable(ex);
  co_await pinsTable(ex);
  co_await framesTable(ex);
  co_await mediaWantsTable(ex);
  co_await dropFetchTable(ex);
  co_await heldTable(ex);
  co_await signalTables(ex);
  co_await identityTables(ex);
  co_await inviteTables(ex);
  co_await pqRestartTables(ex, false);
  co_await contactKeyIndex(ex);
  co_await pollTables(ex);
  co_await searchTables(ex, true);
  co_await routerTables(ex);
  co_await caught([&]() { return devChatTables(ex); }, "devchat table: ", false);
  co_await caught([&]() { return signalTables(ex, "dev_"); }, "dev signal tables: ", false);
  co_await caught([&]() { return supportTables(ex); }, "support table: ", false);
  co_await groupOwedTables(ex);
  co_await groupCtlTables(ex);
  co_await goneTable(ex);
  co_await caught([&]() { return blockTables(ex, false); }, "block tables: ", false);
  co_await firstContactTables(ex);
  co_await roomKeysTable(ex);
  co_await frameOrderTable(ex);
  co_await notifTagTables(ex);
  co_await groupResentTables(ex);
  co_await notifRingTables(ex);
  co_await blockedKeysTable(ex);
  co_await groupEndIndexes(ex);
  co_await wallpaperTable(ex);
  co_await caught([&]() { return draftsTable(ex); }, "drafts: no table", true);
  co_await caught([&]() { return photoTables(ex); }, "photo: no tables", true);
  co_await healTables(ex);
  co_await takenTables(ex);
  co_await deviceTables(ex);
}

}  // namespace velmo::db
