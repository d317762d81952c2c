#pragma once
// Notification rows: the random tag of each chat under which its
// notifications are posted, and the rings that tie a posted notification to
// the chat and the message it announced (kept 7 days).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/db/rows_base.h"

namespace velmo::db {

class NotifRows : protected RowsBase {
 public:
  Task<void> noteRing(std::int64_t id, std::string_view chat, std::string_view uid);
  Task<std::optional<std::string>> ringOf(std::int64_t id, std::string_view chat);
  // Does nothing (and opens nothing) while the database is not open.
  Task<void> forgetRings(std::optional<std::string_view> chat, std::optional<std::string_view> uid);
  Task<std::string> notifTag(std::string_view chat);
  Task<std::optional<std::string>> notifTagOf(std::string_view chat);
  Task<std::optional<std::string>> notifChatOf(std::string_view tag);

 protected:
  explicit NotifRows(WremDb& db) : RowsBase(db) {}
};

// The chat of a notification tag, or none.
Task<std::optional<std::string>> notifChatIn(Executor& ex, std::string_view tag);

}  // namespace velmo::db
