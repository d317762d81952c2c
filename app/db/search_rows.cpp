#include "app/db/search_rows.h"

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"

namespace velmo::db {

Task<FillProgress> SearchRows::fillSearchIndex() {
  Db db = co_await open();
  FillProgress result;
  // The pass reads its rows inside the transaction that indexes them, so an
  // edit can never be overwritten by the text read before it.
  auto body = [&result](Transaction& t) -> Task<void> {
    auto marks = co_await t.query("SELECT k, v FROM search_meta WHERE k IN ('fill_to', 'fill_at')");
    std::int64_t to = 0, at = 0;
    for (auto& m : marks) {
      if (m["k"].text() == "fill_to") to = m["v"].intOr(0);
      if (m["k"].text() == "fill_at") at = m["v"].intOr(0);
    }
    if (at >= to) {
      result = {at, to};
      co_return;
    }
    Args a{at, to};
    auto rows = co_await t.query(
        "SELECT id, plaintext, poll, file_name, preview, sticker FROM messages WHERE id > ? AND id <= ? "
        "ORDER BY id ASC LIMIT 300",
        a);
    const std::int64_t next = rows.empty() ? to : rows.back()["id"].intOr(to);
    std::vector<Stmt> batch;
    for (auto& r : rows) indexSearchRowIn(batch, r["id"].intOr(0), r);
    batch.push_back({"UPDATE search_meta SET v = ? WHERE k = 'fill_at'", Args{next}});
    co_await t.batch(std::move(batch));
    result = {next, to};
  };
  co_await db->transaction(body);
  co_return result;
}

Task<Rows> SearchRows::searchMessages(std::optional<std::string> match, SearchKind kind) {
  Db db = co_await open();
  auto rows = co_await runSearchQuery(*db, std::move(match), kind);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return byWritten(rowWrittenAt(a), a["id"].intOr(0), rowWrittenAt(b), b["id"].intOr(0)) > 0;
  });
  co_return rows;
}

namespace {
FillProgress g_everyday, g_vault;
void publish(bool vaultOpen) {
  FillProgress sum = g_everyday;
  if (vaultOpen) {
    sum.at += g_vault.at;
    sum.to += g_vault.to;
  }
  searchFill().setValue(sum);
}
}  // namespace

Task<void> fillSearchRun(std::shared_ptr<WremDb> db, bool vault, std::function<bool()> keepGoing) {
  while (!wipeStarted()) {
    if (keepGoing && !keepGoing()) co_return;
    FillProgress p;
    std::exception_ptr err;
    try {
      p = co_await db->fillSearchIndex();
    } catch (...) {
      err = std::current_exception();
    }
    if (err) {
      if (!vault || !keepGoing || keepGoing()) note("search fill stopped: " + errorMessage(err));
      co_return;
    }
    (vault ? g_vault : g_everyday) = p;
    publish(vault || g_vault.to > 0);
    if (p.at >= p.to) co_return;
    co_await rt::sleepMs(60);
  }
}

void resetVaultFill() {
  g_vault = {};
  publish(false);
}

}  // namespace velmo::db
