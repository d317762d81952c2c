#include "app/db/media_rows.h"

#include <map>

#include "app/db/common.h"
#include "app/db/taken_rows.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
std::string trimmedText(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}
}  // namespace

Task<UnfinishedTally> MediaRows::unfinishedTally() {
  if (db_.unfinishedFiles) co_return *db_.unfinishedFiles;
  Db db = co_await open();
  auto rows = co_await db->query("SELECT media_id, length(slice) AS n, at FROM media_chunks");
  UnfinishedTally tally;
  for (auto& r : rows) {
    auto& f = tally[r["media_id"].text()];
    f.lastAt = std::max(f.lastAt, r["at"].intOr(0));
    f.bytes += r["n"].intOr(0) + kSliceRowWeight;
  }
  db_.unfinishedFiles = tally;
  ++tallyBuild_;
  co_return tally;
}

Task<void> MediaRows::reweigh(std::string_view mediaV) {
  const std::string media(mediaV);
  Db db = co_await open();
  Args a{media};
  auto rows = co_await db->query("SELECT length(slice) AS n, at FROM media_chunks WHERE media_id = ?", a);
  if (!db_.unfinishedFiles) co_return;
  auto& tally = *db_.unfinishedFiles;
  if (rows.empty()) {
    tally.erase(media);
    co_return;
  }
  UnfinishedFile f;
  for (auto& r : rows) {
    f.lastAt = std::max(f.lastAt, r["at"].intOr(0));
    f.bytes += r["n"].intOr(0) + kSliceRowWeight;
  }
  tally[media] = f;
}

Task<std::int64_t> MediaRows::putMediaChunk(std::string_view mediaV, std::int64_t idx, std::string_view sliceV,
                                            std::int64_t total, std::optional<std::int64_t> burn,
                                            std::optional<std::string_view> senderV,
                                            std::optional<std::string_view> groupV) {
  const std::string media(mediaV), slice(sliceV);
  std::optional<std::string> sender, group;
  if (senderV) sender = std::string(*senderV);
  if (groupV) group = std::string(*groupV);
  const std::int64_t now = nowMs();
  Db db = co_await open();
  Args other{media, total};
  const std::int64_t gone = co_await db->update("DELETE FROM media_chunks WHERE media_id = ? AND total != ?", other);
  if (gone > 0 && db_.unfinishedFiles) co_await reweigh(media);
  // The tally noted now is updated below only when it is still the one in
  // force after the awaits (a sweep may discard it, a later read rebuild it).
  const bool noted = db_.unfinishedFiles.has_value();
  const std::uint64_t build = tallyBuild_;
  std::optional<std::int64_t> replaced;
  if (noted) {
    Args q{media, idx};
    auto held = co_await db->query("SELECT length(slice) AS n FROM media_chunks WHERE media_id = ? AND idx = ? LIMIT 1", q);
    if (!held.empty()) replaced = held[0]["n"].intOr(0);
  }
  Args a{media, idx, slice, total, Value(burn), now, Value(sender), Value(group)};
  co_await db->execute(
      "INSERT OR REPLACE INTO media_chunks (media_id, idx, slice, total, burn, at, sender, group_id) VALUES (?, ?, ?, "
      "?, ?, ?, ?, ?)",
      a);
  if (noted && db_.unfinishedFiles && build == tallyBuild_) {
    auto& f = (*db_.unfinishedFiles)[media];
    f.lastAt = now;
    f.bytes = f.bytes + textLength(slice) + kSliceRowWeight - (replaced ? *replaced + kSliceRowWeight : 0);
  }
  Args c{media};
  auto count = co_await db->query("SELECT COUNT(*) c FROM media_chunks WHERE media_id = ?", c);
  co_return count.empty() ? 0 : count[0]["c"].intOr(0);
}

Task<std::optional<std::string>> MediaRows::mediaChunkSlice(std::string_view media, std::int64_t idx) {
  Args a{media, idx};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT slice FROM media_chunks WHERE media_id = ? AND idx = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["slice"].asText();
}

Task<std::optional<std::int64_t>> MediaRows::mediaChunkBurn(std::string_view media) {
  Args a{media};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT burn FROM media_chunks WHERE media_id = ? AND burn IS NOT NULL LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["burn"].asInt();
}

Task<std::optional<std::string>> MediaRows::mediaChunkSender(std::string_view media) {
  Args a{media};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT sender FROM media_chunks WHERE media_id = ? AND sender IS NOT NULL LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["sender"].asText();
}

Task<std::set<std::int64_t>> MediaRows::heldSlices(std::string_view media) {
  Args a{media};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT idx FROM media_chunks WHERE media_id = ?", a);
  std::set<std::int64_t> out;
  for (auto& r : rows) out.insert(r["idx"].intOr(0));
  co_return out;
}

Task<std::int64_t> MediaRows::dropMediaChunks(std::string_view mediaV, std::optional<std::string_view> fromV) {
  const std::string media(mediaV);
  std::optional<std::string> from;
  if (fromV) from = std::string(*fromV);
  Db db = co_await open();
  Args a{media};
  if (from) a.push_back(*from);
  const std::int64_t gone = co_await db->update(from ? "DELETE FROM media_chunks WHERE media_id = ? AND sender = ?"
                                                     : "DELETE FROM media_chunks WHERE media_id = ?",
                                                a);
  if (gone > 0 && db_.unfinishedFiles) co_await reweigh(media);
  co_return gone;
}

Task<void> MediaRows::noteMediaWant(std::string_view media, std::string_view peer, std::int64_t total, bool canResend) {
  Args a{media, peer, total, canResend ? 1 : 0, nowMs()};
  Db db = co_await open();
  co_await db->execute(
      "INSERT INTO media_wants (media_id, peer_id, total, can_resend, last_at) VALUES (?, ?, ?, ?, ?) ON "
      "CONFLICT(media_id) DO UPDATE SET last_at = excluded.last_at, total = excluded.total, can_resend = "
      "MAX(can_resend, excluded.can_resend)",
      a);
}

Task<void> MediaRows::dropMediaWant(std::string_view media) {
  Args a{media};
  Db db = co_await open();
  co_await db->execute("DELETE FROM media_wants WHERE media_id = ?", a);
}

Task<Rows> MediaRows::mediaWants() {
  Db db = co_await open();
  co_return co_await db->query("SELECT * FROM media_wants WHERE can_resend = 1");
}

Task<void> MediaRows::markMediaAsked(std::string_view mediaV, std::int64_t at) {
  const std::string media(mediaV);
  Db db = co_await open();
  auto body = [media, at](Transaction& t) -> Task<void> {
    Args a{media};
    auto rows = co_await t.query("SELECT last_at, asked_at, asks FROM media_wants WHERE media_id = ? LIMIT 1", a);
    if (rows.empty()) co_return;
    const std::int64_t asks =
        asksAfterAsk(rows[0]["asked_at"].intOr(0), rows[0]["asks"].intOr(0), rows[0]["last_at"].intOr(0));
    Args u{at, asks, media};
    co_await t.execute("UPDATE media_wants SET asked_at = ?, asks = ? WHERE media_id = ?", u);
  };
  co_await db->transaction(body);
}

Task<std::int64_t> MediaRows::filesInFlightFrom(std::string_view peerV, std::string_view leaveOutV) {
  const std::string peer(peerV), leaveOut(leaveOutV);
  Db db = co_await open();
  Args p{peer};
  auto chunks = co_await db->query("SELECT DISTINCT media_id FROM media_chunks WHERE sender = ?", p);
  auto wants = co_await db->query("SELECT media_id FROM media_wants WHERE peer_id = ?", p);
  std::set<std::string> wanted;
  for (auto& w : wants) wanted.insert(w["media_id"].text());
  std::int64_t n = 0;
  for (auto& c : chunks) {
    const std::string id = c["media_id"].text();
    if (id != leaveOut && wanted.count(id)) ++n;
  }
  n += co_await fetchesFrom(*db, peer, leaveOut);
  co_return n;
}

Task<std::set<std::string>> MediaRows::trimUnfinishedMedia(const std::set<std::string>& keepIn) {
  const std::set<std::string> keep = keepIn;
  auto tally = co_await unfinishedTally();
  auto named = unfinishedPastCap(tally, keep);
  std::set<std::string> out;
  if (named.empty()) co_return out;
  Db db = co_await open();
  for (auto& id : named) {
    if (keep.count(id)) continue;
    Args a{id};
    co_await db->execute("DELETE FROM media_chunks WHERE media_id = ?", a);
    co_await dropMediaWant(id);
    if (db_.unfinishedFiles) db_.unfinishedFiles->erase(id);
    out.insert(id);
  }
  co_return out;
}

Task<bool> MediaRows::heldHere(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  Args a{peer, 1};
  auto c = co_await db->query("SELECT 1 FROM contacts WHERE wrem_id = ? AND accepted = ? LIMIT 1", a);
  if (!c.empty()) co_return true;
  Args m{peer};
  auto g = co_await db->query(
      "SELECT 1 FROM group_members WHERE wrem_id = ? AND group_id NOT IN (SELECT group_id FROM groups WHERE ended_at "
      "IS NOT NULL) LIMIT 1",
      m);
  co_return !g.empty();
}

Task<void> MediaRows::sweepMediaChunks() {
  Db db = co_await open();
  const std::int64_t now = nowMs();
  const std::int64_t week = now - 604'800'000LL;
  const std::int64_t day = now - 86'400'000LL;
  Args w{week};
  co_await db->execute("DELETE FROM media_chunks WHERE at < ?", w);
  Args d{day};
  auto pairs =
      co_await db->query("SELECT DISTINCT media_id, sender FROM media_chunks WHERE at < ? AND sender IS NOT NULL", d);
  std::map<std::string, bool> held;
  for (auto& p : pairs) {
    const std::string media = p["media_id"].text();
    const std::string sender = p["sender"].text();
    auto it = held.find(sender);
    if (it == held.end()) {
      const bool here = co_await heldHere(sender);
      it = held.emplace(sender, here).first;
    }
    if (it->second) continue;
    const std::optional<std::string_view> from(sender);
    co_await dropMediaChunks(media, from);
    co_await dropMediaWant(media);
  }
  co_await db->execute("DELETE FROM media_wants WHERE last_at < ?", w);
  db_.unfinishedFiles.reset();
  co_await trimUnfinishedMedia();
}

Task<bool> MediaRows::fileNeverCame(std::string_view uidV, std::string_view noteV) {
  const std::string uid(uidV), noteText(noteV);
  Db db = co_await open();
  Args a{uid};
  auto rows = co_await db->query("SELECT id, plaintext FROM messages WHERE msg_uid = ? AND direction = 'in' LIMIT 1", a);
  if (rows.empty()) co_return false;
  std::string text;
  const std::string former = rows[0]["plaintext"].text();
  if (!trimmedText(former).empty()) text = former;
  if (!trimmedText(noteText).empty()) text += (text.empty() ? "" : "\n") + noteText;
  Args u{text, rows[0]["id"].intOr(0)};
  co_await db->execute("UPDATE messages SET plaintext = ?, media_path = NULL, file_path = NULL WHERE id = ?", u);
  co_return true;
}

Task<std::optional<std::string>> MediaRows::incomingFilePath(std::string_view uid) {
  Args a{uid};
  Db db = co_await open();
  auto rows =
      co_await db->query("SELECT file_path, media_path FROM messages WHERE msg_uid = ? AND direction = 'in' LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  if (auto f = rows[0]["file_path"].asText()) co_return f;
  co_return rows[0]["media_path"].asText();
}

Task<std::optional<Row>> MediaRows::sentMediaRow(std::string_view uidV, const ChatScope& scopeIn) {
  const ChatScope scope = scopeIn;
  Args a{uidV};
  const std::string sql = "SELECT * FROM messages WHERE msg_uid = ?" + scopeWhere(scope, a) + " LIMIT 1";
  Db db = co_await open();
  auto rows = co_await db->query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

}  // namespace velmo::db
