#include "app/db/message_rows.h"

#include <regex>

#include "app/db/bidi_marks.h"
#include "app/db/common.h"
#include "app/db/first_url.h"
#include "app/db/message_rules.h"
#include "app/db/search.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

std::string scopeWhere(const ChatScope& scope, Args& args) {
  if (scope.group && !scope.group->empty()) {
    args.push_back(*scope.group);
    return " AND group_id = ?";
  }
  if (scope.peer) {
    args.push_back(*scope.peer);
    return " AND peer_id = ? AND (group_id IS NULL OR group_id = '')";
  }
  return "";
}

namespace {

Value optText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

Row indexRowOf(const std::string& text, const std::optional<std::string>& poll, const std::optional<std::string>& file,
               const std::optional<std::string>& preview, const std::optional<std::string>& sticker) {
  Row r;
  r.set("plaintext", text);
  r.set("poll", optText(poll));
  r.set("file_name", optText(file));
  r.set("preview", optText(preview));
  r.set("sticker", optText(sticker));
  return r;
}

Task<void> indexQuietly(Executor& ex, std::int64_t id, Row row) {
  std::exception_ptr err;
  try {
    co_await indexSearchRow(ex, id, row);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("search: not indexed now: " + errorMessage(err));
}

const char* kRowCols = "*, rowid AS rowid";

}  // namespace

Task<std::int64_t> MessageRows::saveMessage(std::string_view peerV, std::string_view directionV,
                                            std::string_view textV, std::optional<std::string_view> uidV,
                                            std::optional<std::int64_t> writtenAt, const SaveMessage& optsIn) {
  const std::string peer(peerV), direction(directionV), text = unmarked(std::string(textV));
  std::optional<std::string> uid;
  if (uidV) uid = std::string(*uidV);
  const SaveMessage o = optsIn;
  Db db = co_await open();
  const std::int64_t sentAt = o.sentAt.value_or(nowMs());
  const std::int64_t written = writtenAt.value_or(sentAt);
  std::optional<std::string> fileName;
  if (o.fileName) fileName = unmarked(*o.fileName);
  std::string cols =
      "peer_id, direction, plaintext, sent_at, written_at, burn_at, burn_secs, msg_uid, reply_to, group_id, "
      "media_path, file_path, file_name, voice_disguised, preview, saved, sent, secure";
  Args a{peer,       direction,        text,          sentAt,       written,      o.burnAt,
         o.burnSecs, optText(uid),     optText(o.replyTo), optText(o.groupId), optText(o.mediaPath),
         optText(o.filePath), optText(fileName), o.voiceDisguised, optText(o.preview), 0, o.sent, o.secure};
  if (direction == "in" && o.burnSecs && o.burnAt) {
    cols += ", burn_unseen";
    a.push_back(1);
  }
  if (o.poll) {
    cols += ", poll";
    a.push_back(*o.poll);
  }
  if (o.sticker) {
    cols += ", sticker";
    a.push_back(*o.sticker);
  }
  if (o.viaDev) {
    cols += ", via_dev";
    a.push_back(1);
  }
  if (o.album) {
    cols += ", album_id, album_n, album_i";
    a.push_back(o.album->id);
    a.push_back(o.album->n);
    a.push_back(o.album->i);
  }
  const std::string sql = "INSERT INTO messages (" + cols + ") VALUES (" + placeholders(a.size()) + ")";
  // The row, its index entry and the contact flags go in one worker job and
  // one transaction; a failing index entry is rolled back to its savepoint
  // alone, so that the message stays stored.
  const Row ir = indexRowOf(text, o.poll, o.fileName, o.preview, o.sticker);
  const std::string body = searchBody(ir);
  const bool inbound = direction == "in";
  const bool oneToOne = !o.groupId || o.groupId->empty();
  auto job = [sql, a, body, inbound, oneToOne, peer](Conn& c) -> std::pair<std::int64_t, std::string> {
    c.run("BEGIN IMMEDIATE", Args{});
    try {
      c.run(sql, a);
      const std::int64_t newId = c.lastId();
      std::string indexError;
      c.run("SAVEPOINT search_row", Args{});
      try {
        c.run("DELETE FROM msg_fts WHERE rowid = ?", Args{newId});
        if (body.find_first_not_of(" \t\r\n") != std::string::npos)
          c.run("INSERT INTO msg_fts (rowid, body) VALUES (?, ?)", Args{newId, body});
        c.run("RELEASE search_row", Args{});
      } catch (const std::exception& e) {
        indexError = e.what();
        c.run("ROLLBACK TO search_row", Args{});
        c.run("RELEASE search_row", Args{});
      }
      if (inbound) c.run("UPDATE contacts SET back_paired = 1 WHERE wrem_id = ? AND back_paired != 1", Args{peer});
      if (oneToOne) c.run("UPDATE contacts SET ack_owed = 0 WHERE wrem_id = ? AND ack_owed = 2", Args{peer});
      c.run("COMMIT", Args{});
      return {newId, indexError};
    } catch (...) {
      try {
        c.run("ROLLBACK", Args{});
      } catch (...) {
        // Cleanup on a path that already failed: the first error is the one rethrown.
      }
      throw;
    }
  };
  auto saving = db->onConn(std::move(job));
  auto [id, indexError] = co_await saving;
  if (!indexError.empty()) note("search: not indexed now: " + indexError);
  co_return id;
}

Task<bool> MessageRows::saveInChat(std::string_view peerV, const SaveInChat& optsIn) {
  const std::string peer(peerV);
  const SaveInChat o = optsIn;
  Db db = co_await open();
  std::optional<std::string> fileName;
  if (o.fileName) fileName = unmarked(*o.fileName);
  std::int64_t id = 0;
  auto body = [&](Transaction& t) -> Task<void> {
    Args q{peer};
    auto rows = co_await t.query("SELECT accepted, archived FROM contacts WHERE wrem_id = ? LIMIT 1", q);
    if (rows.empty()) co_return;
    if (rows[0]["accepted"].intOr(0) != 1) {
      if (o.wasAccepted || rows[0]["archived"].intOr(0) == 1) co_return;
    }
    const std::int64_t now = nowMs();
    Args a{peer, now, o.writtenAt.value_or(now), o.burnAt, o.burnSecs, optText(o.msgUid), optText(o.replyTo),
           optText(o.filePath), optText(fileName), o.voiceDisguised};
    id = co_await t.insert(
        "INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, burn_at, burn_secs, msg_uid, "
        "reply_to, file_path, file_name, voice_disguised, saved, sent, secure) "
        "VALUES (?, 'out', '', ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)",
        a);
  };
  co_await db->transaction(body);
  if (!id) co_return false;
  const std::optional<std::string> none;
  Row ir = indexRowOf("", none, o.fileName, none, none);
  co_await indexQuietly(*db, id, std::move(ir));
  co_return true;
}

Task<bool> MessageRows::saveInGroup(std::string_view ownV, std::string_view textV, std::string_view groupV,
                                    const SaveInGroup& optsIn) {
  const std::string own(ownV), text = unmarked(std::string(textV)), group(groupV);
  const SaveInGroup o = optsIn;
  Db db = co_await open();
  std::optional<std::string> fileName;
  if (o.fileName) fileName = unmarked(*o.fileName);
  std::int64_t id = 0;
  auto body = [&](Transaction& t) -> Task<void> {
    Args q{group};
    auto rows = co_await t.query("SELECT 1 FROM groups WHERE group_id = ? AND ended_at IS NULL", q);
    if (rows.empty()) co_return;
    const std::int64_t now = nowMs();
    std::string cols =
        "peer_id, direction, plaintext, sent_at, written_at, burn_secs, msg_uid, reply_to, group_id, media_path, "
        "file_path, file_name, voice_disguised, preview, saved, sent, secure";
    Args a{own,          "out",           text,  now, o.writtenAt.value_or(now), o.burnSecs, optText(o.msgUid),
           optText(o.replyTo), group, optText(o.mediaPath), optText(o.filePath), optText(fileName),
           o.voiceDisguised, optText(o.preview), 0, 0, 0};
    if (o.poll) {
      cols += ", poll";
      a.push_back(*o.poll);
    }
    if (o.sticker) {
      cols += ", sticker";
      a.push_back(*o.sticker);
    }
    if (o.album) {
      cols += ", album_id, album_n, album_i";
      a.push_back(o.album->id);
      a.push_back(o.album->n);
      a.push_back(o.album->i);
    }
    const std::string sql = "INSERT INTO messages (" + cols + ") VALUES (" + placeholders(a.size()) + ")";
    id = co_await t.insert(sql, a);
  };
  co_await db->transaction(body);
  if (!id) co_return false;
  Row ir = indexRowOf(text, o.poll, o.fileName, o.preview, o.sticker);
  co_await indexQuietly(*db, id, std::move(ir));
  co_return true;
}

Task<void> MessageRows::assignUidIfMissing(std::string_view peer, std::int64_t sentAt, std::string_view uid) {
  Args a{std::string(uid), std::string(peer), sentAt};
  Db db = co_await open();
  co_await db->execute("UPDATE messages SET msg_uid = ? WHERE peer_id = ? AND sent_at = ? AND msg_uid IS NULL", a);
}

Task<void> MessageRows::editMessage(std::string_view uidV, std::string_view textV,
                                    std::optional<std::string_view> fromV, const ChatScope& scopeIn) {
  const std::string uid(uidV), text = unmarked(std::string(textV));
  std::optional<std::string> from;
  if (fromV) from = std::string(*fromV);
  const ChatScope scope = scopeIn;
  Db db = co_await open();
  Args a{uid};
  std::string where = "msg_uid = ?";
  if (from) {
    where += " AND direction = 'in' AND peer_id = ?";
    a.push_back(*from);
  }
  where += scopeWhere(scope, a);
  const std::string first = "SELECT plaintext FROM messages WHERE " + where + " LIMIT 1";
  auto rows = co_await db->query(first, a);
  bool dropPreview = false;
  if (!rows.empty()) {
    auto oldUrl = firstUrl(rows[0]["plaintext"].text()).value_or("");
    auto newUrl = firstUrl(text).value_or("");
    dropPreview = oldUrl != newUrl;
  }
  Args u{text};
  for (auto& v : a) u.push_back(v);
  const std::string upd = std::string("UPDATE messages SET plaintext = ?, edited = 1") +
                          (dropPreview ? ", preview = NULL" : "") + " WHERE " + where + " AND sticker IS NULL";
  co_await db->execute(upd, u);
  Args w{uid};
  co_await db->execute("UPDATE opener_again SET wire = NULL WHERE msg_uid = ?", w);
  const std::string again = "SELECT id, plaintext, poll, file_name, preview, sticker FROM messages WHERE " + where;
  auto changed = co_await db->query(again, a);
  for (auto& r : changed) co_await indexSearchRow(*db, r["id"].intOr(0), r);
}

Task<void> MessageRows::addReaction(std::string_view uid, std::string_view reactor, std::string_view emoji,
                                    std::optional<std::int64_t> at) {
  Args a{std::string(uid), std::string(reactor), std::string(emoji), at.value_or(nowMs())};
  Db db = co_await open();
  co_await db->execute("INSERT OR REPLACE INTO reactions (msg_uid, reactor, emoji, reacted_at) VALUES (?, ?, ?, ?)",
                       a);
}

Task<void> MessageRows::removeReaction(std::string_view uid, std::string_view reactor) {
  Args a{std::string(uid), std::string(reactor)};
  Db db = co_await open();
  co_await db->execute("DELETE FROM reactions WHERE msg_uid = ? AND reactor = ?", a);
}

Task<void> MessageRows::setPinned(std::string_view uid, bool pinned, std::optional<std::int64_t> at,
                                  const ChatScope& scope) {
  Args a{pinned, pinned ? Value(at.value_or(nowMs())) : Value(), std::string(uid)};
  const std::string sql = "UPDATE messages SET pinned = ?, pinned_at = ? WHERE msg_uid = ?" + scopeWhere(scope, a);
  Db db = co_await open();
  co_await db->execute(sql, a);
}

Task<void> MessageRows::setSaved(std::string_view uid, bool saved, const ChatScope& scope) {
  Args a{saved, std::string(uid)};
  const std::string sql = "UPDATE messages SET saved = ? WHERE msg_uid = ?" + scopeWhere(scope, a);
  Db db = co_await open();
  co_await db->execute(sql, a);
}

namespace {
Task<Rows> page(Task<Db> opening, std::string chatWhere, Args chatArgs, std::optional<std::int64_t> beforeAt,
                std::optional<std::int64_t> beforeRowid, std::int64_t limit) {
  Db db = co_await opening;
  std::string where = chatWhere;
  Args a = chatArgs;
  if (beforeRowid) {
    std::int64_t at = 0;
    if (beforeAt) {
      at = *beforeAt;
    } else {
      Args q{*beforeRowid};
      auto r = co_await db->query("SELECT written_at FROM messages WHERE id = ? LIMIT 1", q);
      if (r.empty() || r[0]["written_at"].isNull()) co_return Rows{};
      at = r[0]["written_at"].intOr(0);
    }
    where += " AND (written_at < ? OR (written_at = ? AND id < ?))";
    a.push_back(at);
    a.push_back(at);
    a.push_back(*beforeRowid);
  }
  a.push_back(limit);
  const std::string sql =
      std::string("SELECT ") + kRowCols + " FROM messages WHERE " + where + " ORDER BY written_at DESC, id DESC LIMIT ?";
  auto rows = co_await db->query(sql, a);
  std::reverse(rows.begin(), rows.end());
  co_return rows;
}
Task<Rows> listOf(Task<Db> opening, std::string sql, Args a) {
  Db db = co_await opening;
  co_return co_await db->query(sql, a);
}
}  // namespace

Task<Rows> MessageRows::messagesPage(std::string_view peer, std::optional<std::int64_t> beforeAt,
                                     std::optional<std::int64_t> beforeRowid, std::int64_t limit) {
  return page(open(), "peer_id = ? AND group_id IS NULL", Args{std::string(peer)}, beforeAt, beforeRowid, limit);
}

Task<Rows> MessageRows::groupMessagesPage(std::string_view group, std::optional<std::int64_t> beforeAt,
                                          std::optional<std::int64_t> beforeRowid, std::int64_t limit) {
  return page(open(), "group_id = ?", Args{std::string(group)}, beforeAt, beforeRowid, limit);
}

Task<Rows> MessageRows::messagesFrom(std::string_view peer, std::int64_t at, std::int64_t rowid) {
  return listOf(open(),
                std::string("SELECT ") + kRowCols +
                    " FROM messages WHERE peer_id = ? AND group_id IS NULL AND (written_at > ? OR (written_at = ? AND "
                    "id >= ?)) ORDER BY written_at ASC, id ASC",
                Args{std::string(peer), at, at, rowid});
}

namespace {
const std::string& wholeChatSql() {
  static const std::string sql = std::string("SELECT ") + kRowCols +
                                 " FROM messages WHERE peer_id = ? AND group_id IS NULL ORDER BY written_at ASC, id ASC";
  return sql;
}
}  // namespace

Task<Rows> MessageRows::messagesFor(std::string_view peer) {
  return listOf(open(), wholeChatSql(), Args{std::string(peer)});
}

Task<std::shared_ptr<const Rows>> MessageRows::wholeChat(std::string_view peer) {
  const Args a{std::string(peer)};
  Db db = co_await open();
  auto reading = db->queryShared(wholeChatSql(), a);
  co_return co_await reading;
}

Task<void> MessageRows::wholeChatEach(std::string_view peer, std::function<void(Row&&)> each) {
  const Args a{std::string(peer)};
  Db db = co_await open();
  auto reading = db->queryEach(wholeChatSql(), a, std::move(each));
  co_await reading;
}

Task<Rows> MessageRows::loadGroupMessages(std::string_view group) {
  return listOf(open(),
                std::string("SELECT ") + kRowCols + " FROM messages WHERE group_id = ? ORDER BY written_at ASC, id ASC",
                Args{std::string(group)});
}

Task<Rows> MessageRows::messagesAfter(std::string_view peer, std::int64_t rowid) {
  return listOf(open(),
                std::string("SELECT ") + kRowCols +
                    " FROM messages WHERE peer_id = ? AND group_id IS NULL AND rowid > ? ORDER BY rowid ASC",
                Args{std::string(peer), rowid});
}

Task<Rows> MessageRows::groupMessagesAfter(std::string_view group, std::int64_t rowid) {
  return listOf(open(),
                std::string("SELECT ") + kRowCols + " FROM messages WHERE group_id = ? AND rowid > ? ORDER BY sent_at ASC",
                Args{std::string(group), rowid});
}

Task<std::map<std::string, Row>> MessageRows::lastMessages() {
  Db db = co_await open();
  // The peers of one-to-one rows are found by stepping through the
  // (peer_id, group_id, written_at) index, one seek per peer; each peer's
  // newest row comes from the same index.
  auto rows = co_await db->query(
      "WITH RECURSIVE p(id) AS (SELECT (SELECT MIN(peer_id) FROM messages WHERE +group_id IS NULL) "
      "UNION ALL SELECT (SELECT MIN(peer_id) FROM messages WHERE +group_id IS NULL AND peer_id > p.id) "
      "FROM p WHERE p.id IS NOT NULL) "
      "SELECT m.peer_id, m.direction, m.plaintext, m.media_path, m.file_name, m.sent_at, m.written_at, m.sticker, "
      "m.burn_secs, m.burn_at, m.burn_unseen FROM p JOIN messages m ON m.id = (SELECT y.id FROM messages y "
      "WHERE y.peer_id = p.id AND y.group_id IS NULL ORDER BY y.written_at DESC, y.id DESC LIMIT 1) "
      "WHERE p.id IS NOT NULL");
  std::map<std::string, Row> out;
  for (auto& r : rows) out[r["peer_id"].text()] = r;
  co_return out;
}

Task<Rows> MessageRows::pinnedIn(std::optional<std::string_view> group, std::optional<std::string_view> peer) {
  if (group) {
    return listOf(open(),
                  std::string("SELECT ") + kRowCols +
                      " FROM messages WHERE group_id = ? AND pinned = 1 ORDER BY COALESCE(pinned_at, written_at) DESC",
                  Args{std::string(*group)});
  }
  return listOf(open(),
                std::string("SELECT ") + kRowCols +
                    " FROM messages WHERE peer_id = ? AND (group_id IS NULL OR group_id = '') AND pinned = 1 "
                    "ORDER BY COALESCE(pinned_at, written_at) DESC",
                Args{peer ? std::string(*peer) : std::string()});
}

Task<Rows> MessageRows::savedMessages() {
  Db db = co_await open();
  const std::string sql = std::string("SELECT ") + kRowCols +
                                 " FROM messages WHERE saved = 1 ORDER BY written_at DESC, id DESC LIMIT 500";
  auto rows = co_await db->query(sql);
  Rows out;
  for (auto& r : rows)
    if (!burnWaitsRow(r)) out.push_back(std::move(r));
  co_return out;
}

Task<Rows> MessageRows::mediaFor(std::string_view peerV) {
  Args a{std::string(peerV), ""};
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT media_path, secure, direction, burn_secs, burn_at, burn_unseen FROM messages WHERE peer_id = ? AND "
      "group_id IS NULL AND media_path IS NOT NULL AND media_path != ? ORDER BY rowid DESC",
      a);
  Rows out;
  for (auto& r : rows) {
    if (burnWaitsRow(r)) continue;
    Row m;
    m.set("media_path", r["media_path"]);
    m.set("secure", r["secure"]);
    out.push_back(std::move(m));
  }
  co_return out;
}

Task<bool> MessageRows::messageExists(std::string_view uid) {
  Args a{std::string(uid)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT 1 FROM messages WHERE msg_uid = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<std::optional<Row>> MessageRows::messageIn(std::string_view peer, std::string_view uid) {
  Args a{std::string(uid), std::string(peer), nowMs()};
  Db db = co_await open();
  const std::string sql = std::string("SELECT ") + kRowCols +
                                     " FROM messages WHERE msg_uid = ? AND peer_id = ? AND group_id IS NULL AND "
                                     "(burn_at IS NULL OR burn_at > ?) LIMIT 1";
  auto rows = co_await db->query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

Task<std::optional<Row>> MessageRows::groupMessageIn(std::string_view group, std::string_view uid) {
  Args a{std::string(uid), std::string(group), nowMs()};
  Db db = co_await open();
  const std::string sql = std::string("SELECT ") + kRowCols +
                          " FROM messages WHERE msg_uid = ? AND group_id = ? AND (burn_at IS NULL OR burn_at > ?) LIMIT 1";
  auto rows = co_await db->query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

Task<std::optional<std::pair<std::string, std::optional<std::string>>>> MessageRows::chatOf(std::string_view uid) {
  Args a{std::string(uid)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT peer_id, group_id FROM messages WHERE msg_uid = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return std::make_pair(rows[0]["peer_id"].text(), rows[0]["group_id"].asText());
}

Task<bool> MessageRows::messageFrom(std::string_view uidV, std::string_view peerV,
                                    std::optional<std::string_view> groupV) {
  const std::string uid(uidV), peer(peerV);
  std::optional<std::string> group;
  if (groupV) group = std::string(*groupV);
  Db db = co_await open();
  Args own{uid};
  auto a = co_await db->query("SELECT rowid AS rowid FROM messages WHERE msg_uid = ? AND direction = 'out' LIMIT 1", own);
  if (!a.empty()) co_return true;
  if (!group) {
    Args q{uid, peer};
    auto b = co_await db->query(
        "SELECT rowid AS rowid FROM messages WHERE msg_uid = ? AND peer_id = ? AND group_id IS NULL LIMIT 1", q);
    co_return !b.empty();
  }
  Args q{uid, peer, *group};
  auto b = co_await db->query(
      "SELECT rowid AS rowid FROM messages WHERE msg_uid = ? AND peer_id = ? AND group_id = ? LIMIT 1", q);
  co_return !b.empty();
}

Task<bool> MessageRows::isTheirs(std::string_view uid, std::string_view peer) {
  Args a{std::string(uid), std::string(peer)};
  Db db = co_await open();
  auto rows =
      co_await db->query("SELECT 1 FROM messages WHERE msg_uid = ? AND direction = 'in' AND peer_id = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<std::optional<std::string>> MessageRows::stickerOf(std::string_view uid) {
  Args a{std::string(uid)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT sticker FROM messages WHERE msg_uid = ? AND sticker IS NOT NULL LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  static const std::regex re("^([a-z][a-z0-9]{0,15}):([1-9][0-9]{0,3}):([1-9][0-9]{0,2})$");
  const std::string s = rows[0]["sticker"].text();
  if (!std::regex_match(s, re)) co_return std::nullopt;
  co_return s;
}

Task<std::optional<std::int64_t>> MessageRows::firstMessageAt(std::string_view peer) {
  Args a{std::string(peer)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT MIN(sent_at) t FROM messages WHERE peer_id = ? AND group_id IS NULL", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["t"].asInt();
}

Task<std::optional<std::int64_t>> MessageRows::lastHeardAt(std::string_view peer) {
  Args a{std::string(peer)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT MAX(sent_at) t FROM messages WHERE peer_id = ? AND direction = 'in'", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["t"].asInt();
}

Task<std::optional<AlbumHeld>> MessageRows::albumHeld(std::string_view album, std::string_view peer,
                                                      std::optional<std::string_view> group) {
  Args a{std::string(album), std::string(peer), group ? std::string(*group) : std::string()};
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT album_n, album_i, written_at, sent_at FROM messages WHERE album_id = ? AND peer_id = ? AND "
      "IFNULL(group_id, '') = ? AND direction = 'in'",
      a);
  if (rows.empty()) co_return std::nullopt;
  AlbumHeld h;
  h.came = INT64_MAX;
  h.first = INT64_MAX;
  h.n = rows[0]["album_n"].intOr(0);
  for (auto& r : rows) {
    h.came = std::min(h.came, r["sent_at"].intOr(0));
    h.first = std::min(h.first, rowWrittenAt(r));
    h.taken.insert(r["album_i"].intOr(-1));
  }
  co_return h;
}

Task<std::map<std::string, std::vector<Reaction>>> MessageRows::loadReactionsFor(const std::vector<std::string>& uidsIn) {
  std::map<std::string, std::vector<Reaction>> out;
  if (uidsIn.empty()) co_return out;
  const std::vector<std::string> uids = uidsIn;
  Db db = co_await open();
  // Every slice of 500 in one job on the worker: a long chat's reactions take one trip.
  auto reading = db->onConn([uids](Conn& c) {
    std::map<std::string, std::vector<Reaction>> got;
    for (std::size_t start = 0; start < uids.size(); start += 500) {
      Args a;
      std::string marks;
      for (std::size_t i = start; i < uids.size() && i < start + 500; ++i) {
        marks += marks.empty() ? "?" : ",?";
        a.push_back(uids[i]);
      }
      const std::string sql = "SELECT msg_uid, reactor, emoji FROM reactions WHERE msg_uid IN (" + marks + ")";
      for (auto& r : c.query(sql, std::move(a)))
        got[r["msg_uid"].text()].push_back({r["reactor"].text(), r["emoji"].text()});
    }
    return std::make_shared<const std::map<std::string, std::vector<Reaction>>>(std::move(got));
  });
  out = *co_await reading;
  co_return out;
}

Task<void> MessageRows::markSeen(std::string_view hash) {
  const std::int64_t now = nowMs();
  Args a{std::string(hash), now};
  Args b{now - 86'400'000};
  Db db = co_await open();
  co_await db->execute("INSERT OR IGNORE INTO seen_msgs (hash, ts) VALUES (?, ?)", a);
  co_await db->execute("DELETE FROM seen_msgs WHERE ts < ?", b);
}

Task<void> MessageRows::markSeenLong(std::string_view hash) {
  Args a{std::string(hash), nowMs() + 2'592'000'000LL};
  Db db = co_await open();
  co_await db->execute("INSERT OR REPLACE INTO seen_msgs (hash, ts) VALUES (?, ?)", a);
}

Task<bool> MessageRows::alreadySeen(std::string_view hash) {
  Args a{std::string(hash)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT 1 FROM seen_msgs WHERE hash = ? LIMIT 1", a);
  co_return !rows.empty();
}

}  // namespace velmo::db
