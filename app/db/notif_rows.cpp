#include "app/db/notif_rows.h"

#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

Task<std::optional<std::string>> notifChatIn(Executor& ex, std::string_view tagV) {
  Args a{tagV};
  auto rows = co_await ex.query("SELECT chat FROM notif_tags WHERE tag = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["chat"].asText();
}

Task<void> NotifRows::noteRing(std::int64_t id, std::string_view chatV, std::string_view uidV) {
  const std::int64_t now = nowMs();
  Args a{id, chatV, uidV, now};
  Db db = co_await open();
  co_await db->execute("INSERT OR REPLACE INTO notif_rings (id, chat, msg_uid, at) VALUES (?, ?, ?, ?)", a);
  Args old{now - 604'800'000LL};
  co_await db->execute("DELETE FROM notif_rings WHERE at < ?", old);
}

Task<std::optional<std::string>> NotifRows::ringOf(std::int64_t id, std::string_view chatV) {
  Args a{id, chatV};
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT r.msg_uid FROM notif_rings r JOIN messages m ON m.msg_uid = r.msg_uid WHERE r.id = ? AND r.chat = ? "
      "LIMIT 1",
      a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["msg_uid"].asText();
}

Task<void> NotifRows::forgetRings(std::optional<std::string_view> chat, std::optional<std::string_view> uid) {
  Db db = db_.handleIfOpen();
  if (!db) co_return;
  std::optional<Args> byChat, byUid;
  if (chat) byChat = Args{*chat};
  if (uid) byUid = Args{*uid};
  if (byChat) co_await db->execute("DELETE FROM notif_rings WHERE chat = ?", *byChat);
  if (byUid) co_await db->execute("DELETE FROM notif_rings WHERE msg_uid = ?", *byUid);
}

Task<std::string> NotifRows::notifTag(std::string_view chatV) {
  const std::string chat(chatV);
  Db db = co_await open();
  co_return co_await notifTagIn(*db, chat);
}

Task<std::optional<std::string>> NotifRows::notifTagOf(std::string_view chatV) {
  const std::string chat(chatV);
  Db db = co_await open();
  co_return co_await notifTagOfIn(*db, chat);
}

Task<std::optional<std::string>> NotifRows::notifChatOf(std::string_view tagV) {
  const std::string tag(tagV);
  Db db = co_await open();
  co_return co_await notifChatIn(*db, tag);
}

}  // namespace velmo::db
