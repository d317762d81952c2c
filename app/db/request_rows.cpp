// Message requests and the removal of chats (part of the contact rows).
#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/delete_rows.h"
#include "app/db/gone_rows.h"
#include "app/db/migrations.h"
#include "app/db/ports.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
const char* kAsked =
    "accepted = 0 AND blocked = 0 AND IFNULL(archived, 0) = 0 AND (EXISTS (SELECT 1 FROM messages m WHERE "
    "m.peer_id = contacts.wrem_id AND m.group_id IS NULL) OR EXISTS (SELECT 1 FROM held_onion h WHERE h.peer_id = "
    "contacts.wrem_id) OR EXISTS (SELECT 1 FROM vouches v WHERE v.wrem_id = contacts.wrem_id) OR EXISTS (SELECT 1 "
    "FROM hellos hl WHERE hl.way = 'in' AND hl.peer = contacts.ikey AND hl.ident = contacts.ident))";
const char* kParked = "accepted = 0 AND blocked = 0 AND IFNULL(archived, 0) = 1";
const std::string kRequestDel = kDeletionColumns;

Task<Rows> listed(Task<Db> opening, std::string sql) {
  Db db = co_await opening;
  co_return co_await db->query(sql);
}
}  // namespace

Task<Rows> ContactRows::askedRequests() {
  return listed(open(), std::string("SELECT * FROM contacts WHERE ") + kAsked + " ORDER BY last_seen DESC");
}

Task<Rows> ContactRows::requestsInbox() {
  auto rows = co_await askedRequests();
  if (rows.empty()) co_return rows;
  Db db = co_await open();
  auto support = co_await supportIdsIn(*db);
  if (support.empty()) co_return rows;
  Rows out;
  for (auto& r : rows)
    if (!support.count(r["wrem_id"].text())) out.push_back(std::move(r));
  co_return out;
}

Task<std::int64_t> ContactRows::pendingRequestCount() {
  Db db = co_await open();
  const std::string sql = std::string("SELECT COUNT(*) c FROM contacts WHERE ") + kAsked;
  auto rows = co_await db->query(sql);
  const std::int64_t n = rows.empty() ? 0 : rows[0]["c"].intOr(0);
  if (n == 0) co_return 0;
  auto support = co_await supportIdsIn(*db);
  if (support.empty()) co_return n;
  auto inbox = co_await requestsInbox();
  co_return static_cast<std::int64_t>(inbox.size());
}

Task<bool> ContactRows::askedBefore(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  const std::string sql = std::string("SELECT 1 FROM contacts WHERE wrem_id = ? AND ((") + kAsked + ") OR (" +
                          kParked + ")) LIMIT 1";
  auto rows = co_await db->query(sql, a);
  co_return !rows.empty();
}

Task<Rows> ContactRows::pendingRequests() {
  return listed(open(),
                "SELECT * FROM contacts WHERE accepted = 0 AND blocked = 0 AND IFNULL(archived, 0) = 0 "
                "ORDER BY last_seen DESC");
}

Task<Rows> ContactRows::parkedRequests() {
  return listed(open(), std::string("SELECT * FROM contacts WHERE ") + kParked);
}

Task<Rows> ContactRows::vouchedPending() {
  return listed(open(),
                "SELECT DISTINCT c.* FROM contacts c JOIN vouches v ON v.wrem_id = c.wrem_id "
                "WHERE c.accepted = 0 AND c.blocked = 0");
}

Task<void> ContactRows::acceptRequest(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  co_await db->execute("UPDATE contacts SET accepted = 1, ack_owed = 1 WHERE wrem_id = ?", a);
}

Task<void> ContactRows::unparkIfArchived(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  co_await db->execute("UPDATE contacts SET archived = 0 WHERE wrem_id = ? AND archived = 1 AND accepted = 0", a);
}

Task<void> ContactRows::declineRequest(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  std::optional<std::string> atmo;
  Rows rows;
  WremDb& self = db_;
  auto body = [&](Transaction& t) -> Task<void> {
    atmo = co_await atmosphereOf(t, id);
    Args p{id};
    const std::string sql = "SELECT " + kRequestDel + " FROM messages WHERE peer_id = ? AND group_id IS NULL";
    rows = co_await t.query(sql, p);
    for (auto& r : rows) {
      if (auto uid = r["msg_uid"].asText()) {
        Args u{*uid};
        co_await t.execute("DELETE FROM reactions WHERE msg_uid = ?", u);
      }
    }
    Rows gone = rows;
    auto held = co_await t.query("SELECT cipher, at FROM held_onion WHERE peer_id = ?", p);
    for (auto& h : held) {
      const std::string cipher = h["cipher"].text();
      if (cipher.rfind("wire:", 0) != 0) continue;
      std::optional<std::string> uid;
      try {
        uid = ports().envelopes->uidOf(cipher.substr(5));
      } catch (...) {
        // An envelope that does not parse names no message.
      }
      if (!uid) continue;
      Row g;
      g.set("msg_uid", *uid);
      g.set("peer_id", id);
      g.set("direction", "in");
      g.set("sent_at", h["at"]);
      gone.push_back(std::move(g));
    }
    co_await noteGone(t, gone);
    co_await t.execute("DELETE FROM messages WHERE peer_id = ? AND group_id IS NULL", p);
    co_await t.execute("DELETE FROM held_onion WHERE peer_id = ?", p);
    co_await t.execute("DELETE FROM first_kept WHERE peer = ?", p);
    co_await dropFilesComingFrom(t, self, id);
    co_await t.execute(
        "UPDATE contacts SET accepted = 0, archived = 1, unread = 0, ack_owed = 0, atmosphere = NULL WHERE wrem_id = ?",
        p);
  };
  co_await db->transaction(body);
  co_await scrubMedia(rows, db_.container());
  const std::vector<std::optional<std::string>> atmos{atmo};
  co_await dropPhotos(*db, db_.container(), atmos);
}

Task<void> ContactRows::deleteConversation(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  std::optional<std::string> atmo;
  Rows rows;
  WremDb& self = db_;
  auto body = [&](Transaction& t) -> Task<void> {
    atmo = co_await atmosphereOf(t, id);
    Args p{id};
    const std::string sql = "SELECT " + kRequestDel + " FROM messages WHERE peer_id = ? AND group_id IS NULL";
    rows = co_await t.query(sql, p);
    for (auto& r : rows) {
      if (auto uid = r["msg_uid"].asText()) {
        Args u{*uid};
        co_await t.execute("DELETE FROM reactions WHERE msg_uid = ?", u);
      }
    }
    co_await noteGone(t, rows);
    co_await ports().ownDevices->dropWaiting(t, rows);
    co_await ports().ownDevices->goneUpTo(t, self.container(), false, id, true);
    co_await t.execute("DELETE FROM messages WHERE peer_id = ? AND group_id IS NULL", p);
    co_await dropFilesComingFrom(t, self, id);
    co_await t.execute(
        "UPDATE contacts SET accepted = 0, archived = 1, unread = 0, nickname = NULL, note = NULL, atmosphere = NULL, "
        "voice_disguise = NULL, muted = 0, pinned = 0, ack_owed = 0 WHERE wrem_id = ?",
        p);
    co_await t.execute("DELETE FROM shield WHERE wrem_id = ?", p);
    co_await t.execute("DELETE FROM notif_tags WHERE chat = ?", p);
    co_await t.execute("DELETE FROM notif_rings WHERE chat = ?", p);
    co_await dropQueuedTo(t, id);
    if (!rows.empty()) co_await metaPut(t, "tidy_owed", "1");
  };
  co_await db->transaction(body);
  co_await scrubMedia(rows, db_.container());
  const std::vector<std::optional<std::string>> atmos{atmo};
  co_await dropPhotos(*db, db_.container(), atmos);
}

Task<void> ContactRows::forgetRequest(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  std::vector<std::optional<std::string>> atmos;
  auto body = [&](Transaction& t) -> Task<void> {
    Args q{id, 0};
    auto rows = co_await t.query("SELECT atmosphere FROM contacts WHERE wrem_id = ? AND accepted = ?", q);
    for (auto& r : rows) atmos.push_back(r["atmosphere"].asText());
    co_await t.execute("DELETE FROM contacts WHERE wrem_id = ? AND accepted = ?", q);
    Args p{id};
    co_await t.execute("DELETE FROM shield WHERE wrem_id = ?", p);
    co_await t.execute("DELETE FROM first_kept WHERE peer = ?", p);
    co_await t.execute("DELETE FROM notif_tags WHERE chat = ?", p);
  };
  co_await db->transaction(body);
  co_await dropPhotos(*db, db_.container(), atmos);
}

Task<void> ContactRows::forgetName(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  std::optional<std::string> atmo;
  auto body = [&](Transaction& t) -> Task<void> {
    atmo = co_await atmosphereOf(t, id);
    Args p{id};
    co_await t.execute(
        "UPDATE contacts SET xpub = '', peer_bundle = NULL, key_changed = 0, verified = 0, verified_key = NULL, "
        "back_paired = 0, avatar = NULL, supporter_badge = NULL, vouched_by = NULL, vouched_at = NULL, "
        "nickname = NULL, note = NULL, atmosphere = NULL, pinned = 0, muted = 0, voice_disguise = NULL, "
        "name_check = 3 WHERE wrem_id = ?",
        p);
    co_await t.execute("DELETE FROM vouches WHERE wrem_id = ?", p);
    co_await t.execute("DELETE FROM vouches WHERE voucher_id = ?", p);
    co_await t.execute("DELETE FROM shield WHERE wrem_id = ?", p);
    co_await claimContactKeys(t, id);
  };
  co_await db->transaction(body);
  const std::vector<std::optional<std::string>> atmos{atmo};
  co_await dropPhotos(*db, db_.container(), atmos);
}

}  // namespace velmo::db
