#include "app/db/outbox_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/delete_rows.h"
#include "app/db/ports.h"
#include "app/db/taken_rows.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
constexpr std::int64_t kWeek = 604'800'000;

// " AND peer_id NOT IN (?, ?)" with the peers bound, or "" for none.
std::string notIn(const std::set<std::string>& peers, Args& args) {
  if (peers.empty()) return "";
  for (auto& p : peers) args.push_back(p);
  return " AND peer_id NOT IN (" + placeholders(peers.size()) + ")";
}

const char* tableOf(int q) {
  static const char* const kTables[] = {"frames_out", "edits_out", "pins_out"};
  return kTables[q];
}
}  // namespace

std::int64_t outboxRetryDelay(std::int64_t formerTries) {
  const std::int64_t shift = std::clamp<std::int64_t>(formerTries, 0, 4);
  return std::min<std::int64_t>(45'000LL << shift, 600'000);
}

Task<std::set<std::string>> healHeldPeers(Executor& ex) {
  std::set<std::string> out;
  std::exception_ptr err;
  try {
    auto rows = co_await ex.query("SELECT DISTINCT peer FROM heal_lines WHERE held = 1");
    for (auto& r : rows) out.insert(r["peer"].text());
  } catch (...) {
    err = std::current_exception();
  }
  if (err) out.clear();
  co_return out;
}

// ---- queuing ---------------------------------------------------------------------------------

Task<void> OutboxRows::queueFrame(std::string_view uidV, std::string_view kindV, std::string_view peerV,
                                  std::string_view bodyV) {
  const std::string uid(uidV), kind(kindV), peer(peerV), body(bodyV);
  Db db = co_await open();
  auto work = [uid, kind, peer, body](Transaction& t) -> Task<void> {
    const bool unsend = kind == "unsend";
    if (unsend) {
      Args up{uid, peer};
      co_await t.execute("DELETE FROM edits_out WHERE msg_uid = ? AND peer_id = ?", up);
      co_await t.execute("DELETE FROM pins_out WHERE msg_uid = ? AND peer_id = ?", up);
      co_await t.execute("DELETE FROM frames_out WHERE msg_uid = ? AND peer_id = ?", up);
    }
    const std::int64_t now = nowMs();
    Args a{uid, kind, peer, body, now};
    co_await t.execute("INSERT OR REPLACE INTO frames_out (msg_uid, kind, peer_id, body, at) VALUES (?, ?, ?, ?, ?)", a);
    if (unsend) {
      const std::optional<std::string_view> toPeer(peer);
      const std::optional<std::string_view> noGroup;
      co_await noteTaken(t, uid, "unsend", now, toPeer, noGroup);
    }
  };
  co_await db->transaction(work);
}

Task<void> OutboxRows::queueEdit(std::string_view uidV, std::string_view peerV, std::string_view textV) {
  const std::string uid(uidV), peer(peerV), text(textV);
  const std::int64_t now = nowMs();
  Db db = co_await open();
  auto work = [uid, peer, text, now](Transaction& t) -> Task<void> {
    Args a{uid, peer, text, now};
    co_await t.execute("INSERT OR REPLACE INTO edits_out (msg_uid, peer_id, new_text, at) VALUES (?, ?, ?, ?)", a);
    const std::optional<std::string_view> toPeer(peer);
    const std::optional<std::string_view> noGroup;
    co_await noteTaken(t, uid, "edit", now, toPeer, noGroup);
  };
  co_await db->transaction(work);
}

Task<void> OutboxRows::queuePin(std::string_view uidV, std::string_view peerV, bool pinned) {
  const std::string uid(uidV), peer(peerV);
  Db db = co_await open();
  Args a{uid, peer, pinned ? 1 : 0, nowMs()};
  co_await db->execute("INSERT OR REPLACE INTO pins_out (msg_uid, peer_id, pinned, at) VALUES (?, ?, ?, ?)", a);
}

// ---- due rows --------------------------------------------------------------------------------

Task<Rows> OutboxRows::unsentFrames(const std::set<std::string>& leaveOutIn) {
  const std::set<std::string> leaveOut = leaveOutIn;
  Db db = co_await open();
  const std::int64_t now = nowMs();
  static const char* const kAged[] = {"receipt", "reaction"};
  for (const char* kind : kAged) {
    Args a{kind, now - kWeek};
    co_await db->execute("DELETE FROM frames_out WHERE kind = ? AND at < ?", a);
  }
  static const char* const kTried[] = {"reaction", "shots"};
  for (const char* kind : kTried) {
    Args a{kind, 149};
    co_await db->execute("DELETE FROM frames_out WHERE kind = ? AND tries > ?", a);
  }
  Args a{now + 1};
  const std::string sql = "SELECT * FROM frames_out WHERE next_at < ?" + notIn(leaveOut, a) + " ORDER BY at ASC LIMIT 40";
  co_return co_await db->query(sql, a);
}

Task<Rows> OutboxRows::unsentEdits(const std::set<std::string>& leaveOutIn) {
  const std::set<std::string> leaveOut = leaveOutIn;
  Db db = co_await open();
  Args a{nowMs() + 1};
  const std::string sql =
      "SELECT * FROM edits_out WHERE peer_id NOT IN (SELECT wrem_id FROM contacts WHERE blocked = 1) AND next_at < ?" +
      notIn(leaveOut, a) + " ORDER BY at ASC LIMIT 40";
  co_return co_await db->query(sql, a);
}

Task<Rows> OutboxRows::unsentPins(const std::set<std::string>& leaveOutIn) {
  const std::set<std::string> leaveOut = leaveOutIn;
  Db db = co_await open();
  Args a{nowMs() + 1};
  const std::string sql =
      "SELECT * FROM pins_out WHERE peer_id NOT IN (SELECT wrem_id FROM contacts WHERE blocked = 1) AND next_at < ?" +
      notIn(leaveOut, a) + " ORDER BY at ASC LIMIT 40";
  co_return co_await db->query(sql, a);
}

// The outbox: outgoing unsent messages with an id, one-to-one texts and any
// media (group texts go by the group lanes), to peers not blocked here.
constexpr const char* kUnsentOutbox =
    "direction = 'out' AND sent = 0 AND msg_uid IS NOT NULL AND (group_id IS NULL OR group_id = '' OR media_path IS "
    "NOT NULL OR file_path IS NOT NULL) AND peer_id NOT IN (SELECT wrem_id FROM contacts WHERE blocked = 1)";

Task<Rows> OutboxRows::unsentOutbox(const std::set<std::string>& leaveOutIn) {
  const std::set<std::string> leaveOut = leaveOutIn;
  Db db = co_await open();
  Args a;
  const std::string sql =
      std::string("SELECT * FROM messages WHERE ") + kUnsentOutbox + notIn(leaveOut, a) +
      " ORDER BY sent_at ASC LIMIT 40";
  co_return co_await db->query(sql, a);
}

Task<std::shared_ptr<Rows>> OutboxRows::unsentOutboxHeads(const std::set<std::string>& leaveOutIn) {
  const std::set<std::string> leaveOut = leaveOutIn;
  Db db = co_await open();
  Args a;
  const std::string sql =
      std::string("SELECT msg_uid, peer_id, group_id, sent_at, media_path, file_path, (SELECT back_paired FROM "
                  "contacts WHERE wrem_id = messages.peer_id) AS back_paired FROM messages WHERE ") +
      kUnsentOutbox + notIn(leaveOut, a) + " ORDER BY sent_at ASC, id ASC";
  std::function<std::shared_ptr<Rows>(Conn&)> read = [sql, a](Conn& c) { return std::make_shared<Rows>(c.query(sql, a)); };
  std::shared_ptr<Rows> rows = co_await db->onConn(std::move(read));
  co_return rows;
}

// ---- tries and drops ----------------------------------------------------------------------------

Task<void> OutboxRows::tried(Queue table, std::string where, Args args, std::int64_t formerTries, std::int64_t now) {
  Db db = co_await open();
  Args a{formerTries + 1, now + outboxRetryDelay(formerTries)};
  a.insert(a.end(), args.begin(), args.end());
  const std::string sql =
      std::string("UPDATE ") + tableOf(static_cast<int>(table)) + " SET tries = ?, next_at = ? WHERE " + where;
  co_await db->execute(sql, a);
}

Task<void> OutboxRows::triedFrame(std::string_view uid, std::string_view kind, std::string_view peer,
                                  std::string_view body, std::int64_t formerTries, std::int64_t now) {
  Args a{uid, kind, peer, body};
  return tried(Queue::frames, "msg_uid = ? AND kind = ? AND peer_id = ? AND body = ?", std::move(a), formerTries, now);
}

Task<void> OutboxRows::triedEdit(std::string_view uid, std::string_view newText, std::int64_t formerTries,
                                 std::int64_t now) {
  Args a{uid, newText};
  return tried(Queue::edits, "msg_uid = ? AND new_text = ?", std::move(a), formerTries, now);
}

Task<void> OutboxRows::triedPin(std::string_view uid, bool pinned, std::int64_t formerTries, std::int64_t now) {
  Args a{uid, pinned ? 1 : 0};
  return tried(Queue::pins, "msg_uid = ? AND pinned = ?", std::move(a), formerTries, now);
}

Task<void> OutboxRows::dropFrame(std::string_view uidV, std::string_view kindV, std::string_view peerV,
                                 std::string_view bodyV) {
  Args a{uidV, kindV, peerV, bodyV};
  Db db = co_await open();
  co_await db->execute("DELETE FROM frames_out WHERE msg_uid = ? AND kind = ? AND peer_id = ? AND body = ?", a);
}

Task<void> OutboxRows::dropEdit(std::string_view uidV, std::optional<std::string_view> newText) {
  Args a{uidV};
  if (newText) a.push_back(*newText);
  Db db = co_await open();
  co_await db->execute(a.size() == 2 ? "DELETE FROM edits_out WHERE msg_uid = ? AND new_text = ?"
                                     : "DELETE FROM edits_out WHERE msg_uid = ?",
                       a);
}

Task<void> OutboxRows::dropPin(std::string_view uidV, bool pinned) {
  Args a{uidV, pinned ? 1 : 0};
  Db db = co_await open();
  co_await db->execute("DELETE FROM pins_out WHERE msg_uid = ? AND pinned = ?", a);
}

Task<std::optional<Row>> OutboxRows::queuedEdit(std::string_view uidV, std::optional<std::string_view> peer) {
  Args a{uidV};
  if (peer) a.push_back(*peer);
  Db db = co_await open();
  auto rows = co_await db->query(a.size() == 2 ? "SELECT * FROM edits_out WHERE msg_uid = ? AND peer_id = ? LIMIT 1"
                                               : "SELECT * FROM edits_out WHERE msg_uid = ? LIMIT 1",
                                 a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

// ---- row marks ---------------------------------------------------------------------------------

Task<void> OutboxRows::markSent(std::string_view uidV, const ChatScope& scopeIn) {
  const ChatScope scope = scopeIn;
  const std::string uid(uidV);
  Args a{uid};
  const std::string sql = "UPDATE messages SET sent = 1 WHERE msg_uid = ?" + scopeWhere(scope, a);
  Db db = co_await open();
  co_await db->execute(sql, a);
  ports().media->sendSettled(uid);
}

Task<void> OutboxRows::holdBack(std::string_view uidV, const ChatScope& scopeIn) {
  const ChatScope scope = scopeIn;
  Args a{uidV, "out", 0};
  const std::string sql =
      "UPDATE messages SET sent = -1 WHERE msg_uid = ? AND direction = ? AND sent = ?" + scopeWhere(scope, a);
  Db db = co_await open();
  co_await db->execute(sql, a);
}

Task<void> OutboxRows::sendAgain(std::string_view uidV, const ChatScope& scopeIn) {
  const ChatScope scope = scopeIn;
  Args a{uidV, -1};
  const std::string sql = "UPDATE messages SET sent = 0 WHERE msg_uid = ? AND sent = ?" + scopeWhere(scope, a);
  Db db = co_await open();
  co_await db->execute(sql, a);
}

Task<std::optional<Row>> OutboxRows::sendRow(std::string_view uidV, const ChatScope& scopeIn) {
  const ChatScope scope = scopeIn;
  const std::string uid(uidV);
  Args a{uid};
  const std::string sql = "SELECT sent, delivered FROM messages WHERE msg_uid = ?" + scopeWhere(scope, a) + " LIMIT 1";
  Db db = co_await open();
  auto rows = co_await db->query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

Task<bool> OutboxRows::isSent(std::string_view uidV, const ChatScope& scopeIn) {
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  auto row = co_await sendRow(uid, scope);
  co_return row && (*row)["sent"].intOr(0) == 1;
}

Task<bool> OutboxRows::heldBack(std::string_view uidV, const ChatScope& scopeIn) {
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  auto row = co_await sendRow(uid, scope);
  co_return row && (*row)["sent"].intOr(0) == -1;
}

Task<SendState> OutboxRows::sendState(std::string_view uidV, const ChatScope& scopeIn) {
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  auto row = co_await sendRow(uid, scope);
  if (!row) co_return SendState{};
  co_return SendState{(*row)["delivered"].intOr(0) == 1, (*row)["sent"].intOr(0) == 1};
}

Task<void> OutboxRows::markDelivered(std::string_view uidV, std::string_view senderV, std::optional<std::int64_t> before) {
  const std::string uid(uidV), sender(senderV);
  Db db = co_await open();
  Args q{uid, "out"};
  auto rows = co_await db->query(
      "SELECT peer_id, group_id, burn_secs, burn_at, sent_at FROM messages WHERE msg_uid = ? AND direction = ?", q);
  std::set<std::string> done;
  for (auto& r : rows) {
    if (before) {
      auto sent = r["sent_at"].asInt();
      if (!sent || *sent >= *before) continue;
    }
    const std::string group = r["group_id"].text();
    if (group.empty()) {
      if (r["peer_id"].text() != sender || !done.insert("p").second) continue;
    } else {
      if (done.count("g:" + group)) continue;
      auto members = co_await db_.getGroupMembers(group);
      if (std::find(members.begin(), members.end(), sender) == members.end()) continue;
      done.insert("g:" + group);
    }
    const std::int64_t now = nowMs();
    std::string sql =
        "UPDATE messages SET sent = 1, delivered = 1, burn_at = CASE WHEN burn_secs IS NOT NULL AND burn_at IS NULL "
        "THEN ? + burn_secs * 1000 ELSE burn_at END WHERE msg_uid = ? AND direction = ?";
    Args u{now, uid, "out"};
    if (group.empty()) {
      sql += " AND peer_id = ? AND (group_id IS NULL OR group_id = '')";
      u.push_back(sender);
    } else {
      sql += " AND group_id = ?";
      u.push_back(group);
    }
    if (before) {
      sql += " AND sent_at < ?";
      u.push_back(*before);
    }
    const std::int64_t marked = co_await db->update(sql, u);
    if (marked > 0) ports().media->sendSettled(uid);
  }
}

Task<bool> OutboxRows::takeFrameOrder(std::string_view uidV, std::string_view senderV, std::string_view kindV,
                                      std::int64_t writtenAt) {
  const std::string uid(uidV), sender(senderV), kind(kindV);
  Db db = co_await open();
  auto work = [uid, sender, kind, writtenAt](Transaction& t) -> Task<bool> {
    Args q{uid, sender, kind};
    auto rows = co_await t.query("SELECT w FROM frame_order WHERE msg_uid = ? AND sender = ? AND kind = ? LIMIT 1", q);
    if (!rows.empty() && writtenAt < rows[0]["w"].intOr(0)) co_return false;
    Args a{uid, sender, kind, writtenAt};
    co_await t.execute("INSERT OR REPLACE INTO frame_order (msg_uid, sender, kind, w) VALUES (?, ?, ?, ?)", a);
    co_return true;
  };
  co_return co_await db->transaction(work);
}

Task<std::set<std::string>> OutboxRows::heldPeers() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT wrem_id FROM contacts WHERE verified_key IS NOT NULL");
  const IdentitySource* source = db_.identitySource();
  std::set<std::string> out;
  for (auto& r : rows) {
    const std::string peer = r["wrem_id"].text();
    if (co_await keyHeldIn(*db, peer, source, true)) out.insert(peer);
  }
  auto heal = co_await healHeldPeers(*db);
  out.insert(heal.begin(), heal.end());
  co_return out;
}

Task<void> OutboxRows::dropQueuedTo(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  co_await ::velmo::db::dropQueuedTo(*db, peer);
}

Task<std::int64_t> OutboxRows::resendUndelivered(std::string_view peerV, std::int64_t floor) {
  const std::string peer(peerV);
  Db db = co_await open();
  Args p{peer};
  auto rows = co_await db->query(
      "SELECT msg_uid, sent_at FROM messages WHERE peer_id = ? AND group_id IS NULL AND direction = 'out' AND sent = 1 "
      "AND delivered = 0 AND msg_uid IS NOT NULL AND media_path IS NULL AND file_path IS NULL",
      p);
  std::int64_t total = 0;
  for (auto& r : rows) {
    if (r["sent_at"].intOr(0) < floor) continue;
    Args a{r["msg_uid"].text(), peer};
    total += co_await db->update(
        "UPDATE messages SET sent = 0 WHERE msg_uid = ? AND peer_id = ? AND group_id IS NULL AND direction = 'out' AND "
        "sent = 1 AND delivered = 0",
        a);
  }
  co_return total;
}

Task<std::int64_t> OutboxRows::requeueTakenSince(std::string_view peerV, std::int64_t since) {
  const std::string peer(peerV);
  Db db = co_await open();
  auto work = [peer, since](Transaction& t) -> Task<std::int64_t> {
    const std::optional<std::string_view> toPeer(peer);
    auto notes = co_await takenSince(t, since, toPeer);
    std::int64_t count = 0;
    for (auto& n : notes) {
      if (n.kind == "unsend") {
        Args q{n.uid, "unsend", peer};
        auto have =
            co_await t.query("SELECT 1 FROM frames_out WHERE msg_uid = ? AND kind = ? AND peer_id = ? LIMIT 1", q);
        if (!have.empty()) continue;
        Args a{n.uid, "unsend", peer, "", n.at};
        co_await t.execute("INSERT INTO frames_out (msg_uid, kind, peer_id, body, at) VALUES (?, ?, ?, ?, ?)", a);
      } else {
        Args q{n.uid};
        auto have = co_await t.query("SELECT 1 FROM edits_out WHERE msg_uid = ? LIMIT 1", q);
        if (!have.empty()) continue;
        Args m{n.uid, peer};
        auto msg = co_await t.query(
            "SELECT plaintext FROM messages WHERE msg_uid = ? AND direction = 'out' AND peer_id = ? LIMIT 1", m);
        if (msg.empty()) continue;
        Args a{n.uid, peer, msg[0]["plaintext"].text(), n.at};
        co_await t.execute("INSERT INTO edits_out (msg_uid, peer_id, new_text, at) VALUES (?, ?, ?, ?)", a);
      }
      ++count;
    }
    co_return count;
  };
  co_return co_await db->transaction(work);
}

}  // namespace velmo::db
