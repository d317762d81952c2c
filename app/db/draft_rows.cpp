#include "app/db/draft_rows.h"

#include "app/db/schema.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

Task<std::vector<SpentDraft>> spentDraftsIn(Executor& ex, std::int64_t now) {
  auto rows = co_await ex.query("SELECT chat, body, updated_at, burn_secs FROM drafts WHERE burn_secs IS NOT NULL");
  std::vector<SpentDraft> out;
  static const std::string head = "group:";
  for (auto& r : rows) {
    auto chat = r["chat"].asText();
    auto secs = r["burn_secs"].asInt();
    if (!chat || !secs) continue;
    if (now < r["updated_at"].intOr(0) + *secs * 1000) continue;
    if (chat->compare(0, head.size(), head) == 0) {
      out.push_back(SpentDraft{chat->substr(head.size()), true});
    } else {
      out.push_back(SpentDraft{*chat, false});
    }
  }
  co_return out;
}

Task<void> DraftRows::putDraft(std::string_view chatV, const Draft& draftIn, bool group) {
  const std::string key = wallKey(std::string(chatV), group);
  const Draft d = draftIn;
  Db db = co_await open();
  Args a{key, d.text, Value(d.replyTo), d.updatedAt, Value(d.burnSecs)};
  co_await db->execute(
      "INSERT OR REPLACE INTO drafts (chat, body, reply_to, updated_at, burn_secs) VALUES (?, ?, ?, ?, ?)", a);
}

Task<std::optional<Draft>> DraftRows::draftOf(std::string_view chatV, bool group) {
  const std::string key = wallKey(std::string(chatV), group);
  Db db = co_await open();
  Args a{key};
  auto rows = co_await db->query("SELECT body, reply_to, updated_at, burn_secs FROM drafts WHERE chat = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  auto& r = rows[0];
  co_return Draft{r["body"].text(), r["reply_to"].asText(), r["updated_at"].intOr(0), r["burn_secs"].asInt()};
}

Task<void> DraftRows::dropDraftRow(std::string_view chatV, bool group) {
  const std::string key = wallKey(std::string(chatV), group);
  Db db = co_await open();
  Args a{key};
  co_await db->execute("DELETE FROM drafts WHERE chat = ?", a);
}

Task<std::vector<SpentDraft>> DraftRows::spentDrafts(std::int64_t now) {
  Db db = co_await open();
  co_return co_await spentDraftsIn(*db, now);
}

}  // namespace velmo::db
