#pragma once
// Draft rows: the composer draft of each chat kept in the database that holds
// the chat, and the drafts whose disappearing time ran out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

struct Draft {
  std::string text;
  std::optional<std::string> replyTo;
  std::int64_t updatedAt = 0;
  std::optional<std::int64_t> burnSecs;
  bool operator==(const Draft&) const = default;
};

struct SpentDraft {
  std::string chat;
  bool group = false;
  bool operator==(const SpentDraft&) const = default;
};

class DraftRows : protected RowsBase {
 public:
  Task<void> putDraft(std::string_view chat, const Draft& draft, bool group);
  Task<std::optional<Draft>> draftOf(std::string_view chat, bool group);
  Task<void> dropDraftRow(std::string_view chat, bool group);
  Task<std::vector<SpentDraft>> spentDrafts(std::int64_t now);

 protected:
  explicit DraftRows(WremDb& db) : RowsBase(db) {}
};

// The drafts whose time ran out by now, read on the given handle.
Task<std::vector<SpentDraft>> spentDraftsIn(Executor& ex, std::int64_t now);

}  // namespace velmo::db
