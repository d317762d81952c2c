#include "app/db/drop_fetch_rows.h"

#include <algorithm>

#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
constexpr const char* kFetchColumns =
    "SELECT msg_uid, sender, group_id, wire, back_pair, size, path, state, tries, at FROM file_fetches";

// The file's name in an envelope "j" (its JSON object, after the head
// "wrem/1:"): its "fn" when that is a text. SQLite's own JSON reading spares
// the envelopes' way out of the database.
constexpr const char* kNameOfWire =
    "CASE WHEN json_valid(j) THEN CASE WHEN json_type(j, '$.fn') = 'text' THEN json_extract(j, '$.fn') END END";

std::vector<DropFetch> fetchesOf(const Rows& rows) {
  std::vector<DropFetch> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(DropFetch::fromRow(r));
  return out;
}
}  // namespace

std::int64_t fetchBackOffMs(std::int64_t tries) {
  const std::int64_t steps = std::clamp<std::int64_t>(tries, 0, 7);
  return std::min<std::int64_t>(30'000LL << steps, 3'600'000);
}

DropFetch DropFetch::fromRow(const Row& r) {
  DropFetch f;
  f.uid = r["msg_uid"].text();
  f.sender = r["sender"].text();
  f.groupId = r["group_id"].asText();
  f.wire = r["wire"].text();
  f.backPaired = r["back_pair"].intOr(0) == 1;
  f.size = r["size"].intOr(0);
  f.path = r["path"].text();
  f.state = static_cast<int>(r["state"].intOr(0));
  f.tries = r["tries"].intOr(0);
  f.at = r["at"].intOr(0);
  return f;
}

Task<std::optional<DropFetch>> DropFetchRows::fetchOf(std::string_view uidV) {
  const std::string uid(uidV);
  Db db = co_await open();
  Args a{uid};
  const std::string sql = std::string(kFetchColumns) + " WHERE msg_uid = ?";
  auto rows = co_await db->query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return DropFetch::fromRow(rows[0]);
}

Task<bool> DropFetchRows::noteFetch(DropFetch row) {
  Db db = co_await open();
  Args a{row.uid};
  auto there = co_await db->query("SELECT 1 FROM file_fetches WHERE msg_uid = ?", a);
  if (!there.empty()) co_return false;
  Args in{row.uid, row.sender, row.groupId, row.wire, row.backPaired ? 1 : 0, row.size, row.path, row.state, row.at};
  co_await db->execute(
      "INSERT OR IGNORE INTO file_fetches (msg_uid, sender, group_id, wire, back_pair, size, path, state, tries, "
      "next_at, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?)",
      in);
  co_return true;
}

Task<void> DropFetchRows::noteSeen(std::string_view fileIdV, std::int64_t now) {
  const std::string fileId(fileIdV);
  Db db = co_await open();
  Args a{fileId, now};
  co_await db->execute("INSERT OR IGNORE INTO file_seen (file_id, at) VALUES (?, ?)", a);
  Args old{now - kFetchSeenKeepMs};
  co_await db->execute("DELETE FROM file_seen WHERE at < ?", old);
}

Task<std::optional<std::string>> DropFetchRows::fetchRefused(std::string_view fileIdV) {
  const std::string fileId(fileIdV);
  Db db = co_await open();
  Args a{fileId};
  auto seen = co_await db->query("SELECT 1 FROM file_seen WHERE file_id = ?", a);
  if (!seen.empty()) co_return std::string("a file already here");
  auto n = co_await db->query("SELECT COUNT(*) AS n FROM file_fetches");
  if (!n.empty() && n[0]["n"].intOr(0) >= kFetchRowsMax) co_return std::string("too many coming");
  co_return std::nullopt;
}

Task<void> DropFetchRows::fetchState(std::string_view uidV, int state) {
  const std::string uid(uidV);
  Db db = co_await open();
  Args a{state, uid};
  co_await db->execute("UPDATE file_fetches SET state = ?, next_at = 0 WHERE msg_uid = ?", a);
}

Task<void> DropFetchRows::fetchTried(std::string_view uidV, std::int64_t tries, std::int64_t now,
                                     std::optional<int> state) {
  const std::string uid(uidV);
  Db db = co_await open();
  const std::int64_t next = now + fetchBackOffMs(tries);
  if (state) {
    Args a{*state, tries, next, uid};
    co_await db->execute("UPDATE file_fetches SET state = ?, tries = ?, next_at = ? WHERE msg_uid = ?", a);
  } else {
    Args a{tries, next, uid};
    co_await db->execute("UPDATE file_fetches SET tries = ?, next_at = ? WHERE msg_uid = ?", a);
  }
}

Task<void> DropFetchRows::setFetchPath(std::string_view uidV, std::string_view pathV) {
  const std::string uid(uidV), path(pathV);
  Db db = co_await open();
  Args a{path, uid};
  co_await db->execute("UPDATE file_fetches SET path = ? WHERE msg_uid = ?", a);
}

Task<void> DropFetchRows::dropFetchRow(std::string_view uidV) {
  const std::string uid(uidV);
  Db db = co_await open();
  Args a{uid};
  co_await db->execute("DELETE FROM file_fetches WHERE msg_uid = ?", a);
}

Task<std::vector<DropFetch>> DropFetchRows::dueFetches(std::int64_t now) {
  Db db = co_await open();
  Args a{now + 1};
  const std::string sql = std::string(kFetchColumns) + " WHERE next_at < ? ORDER BY at ASC";
  auto rows = co_await db->query(sql, a);
  co_return fetchesOf(rows);
}

Task<std::vector<FetchHead>> DropFetchRows::fetchHeads(bool withNames) {
  Db db = co_await open();
  Args a;
  std::string sql = "SELECT msg_uid, size, state, next_at FROM file_fetches";
  if (withNames) {
    sql = std::string("SELECT msg_uid, size, state, next_at, CASE WHEN state >= ? THEN ") + kNameOfWire +
          " END AS fn FROM (SELECT msg_uid, size, state, next_at, substr(wire, instr(wire, '{')) AS j "
          "FROM file_fetches)";
    a.push_back(static_cast<int>(kFetchAsks));
  }
  // The heads are made on the database worker as the rows are read: a long
  // table's rows are never held whole.
  auto heads = std::make_shared<std::vector<FetchHead>>();
  std::function<void(Row&&)> take = [heads, withNames](Row&& r) {
    FetchHead h{r["msg_uid"].text(), r["size"].intOr(0), static_cast<int>(r["state"].intOr(0)),
                r["next_at"].intOr(0), std::nullopt};
    if (withNames) h.fileName = r["fn"].asText();
    heads->push_back(std::move(h));
  };
  auto reading = db->queryEach(sql, a, std::move(take));
  co_await reading;
  co_return std::move(*heads);
}

Task<std::map<std::string, std::optional<std::string>>> DropFetchRows::filedNames(std::set<std::string> uids) {
  std::map<std::string, std::optional<std::string>> out;
  if (uids.empty()) co_return out;
  Db db = co_await open();
  std::string sql = std::string("SELECT msg_uid, ") + kNameOfWire +
                    " AS fn FROM (SELECT msg_uid, substr(wire, instr(wire, '{')) AS j FROM file_fetches WHERE state >= ?";
  // A few are asked for by their uids; many (a first read) with one walk over the table.
  constexpr std::size_t kByUid = 64;
  Args a{static_cast<int>(kFetchAsks)};
  if (uids.size() <= kByUid) {
    sql += " AND msg_uid IN (";
    for (const auto& uid : uids) {
      sql += a.size() > 1 ? ", ?" : "?";
      a.push_back(uid);
    }
    sql += ")";
  }
  sql += ")";
  auto rows = co_await db->query(sql, a);
  for (auto& r : rows) {
    std::string uid = r["msg_uid"].text();
    if (uids.count(uid)) out.emplace(std::move(uid), r["fn"].asText());
  }
  co_return out;
}

Task<std::set<std::string>> DropFetchRows::fetchPaths() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT path FROM file_fetches");
  std::set<std::string> out;
  for (const auto& r : rows) out.insert(r["path"].text());
  co_return out;
}

}  // namespace velmo::db
