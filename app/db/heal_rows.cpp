#include "app/db/heal_rows.h"

#include <string>

#include "runtime/encoding.h"

namespace velmo::db {

namespace {
constexpr std::int64_t kDayMs = 86'400'000;
}

Task<bool> noteHealNonce(Executor& ex, int ident, std::span<const std::uint8_t> nonce, std::int64_t nowMs,
                         std::string_view peer) {
  const Args old{nowMs - (kHealNonceKeepMs - 1)};
  co_await ex.execute("DELETE FROM heal_nonces WHERE at < ?", old);
  const std::string b64 = rt::toBase64(nonce);
  const Args key{ident, b64};
  Rows seen = co_await ex.query("SELECT 1 FROM heal_nonces WHERE ident = ? AND nonce = ?", key);
  if (!seen.empty()) co_return false;
  const Args row{ident, b64, nowMs, peer};
  co_await ex.execute("INSERT INTO heal_nonces (ident, nonce, at, peer) VALUES (?, ?, ?, ?)", row);
  co_return true;
}

Task<void> keepLastHeal(Executor& ex, std::string_view peer, std::int64_t hour) {
  // One statement, so the hour only ever moves forward even between two takers.
  const Args a{hour, peer, hour};
  co_await ex.execute("UPDATE contacts SET heal_last = ? WHERE wrem_id = ? AND (heal_last IS NULL OR heal_last < ?)",
                      a);
}

Task<std::optional<std::int64_t>> lastHealOf(Executor& ex, std::string_view peer) {
  const Args a{peer};
  Rows rows = co_await ex.query("SELECT heal_last FROM contacts WHERE wrem_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["heal_last"].asInt();
}

Task<void> addHealLine(Executor& ex, std::string_view peer, std::int64_t at, int kind, bool held) {
  const Args a{peer, at, kind, held ? 1 : 0};
  co_await ex.execute("INSERT INTO heal_lines (peer, at, kind, held) VALUES (?, ?, ?, ?)", a);
}

std::int64_t healDayHour(std::int64_t ms) {
  std::int64_t days = ms / kDayMs;
  if (ms < 0 && ms % kDayMs != 0) --days;
  return days * 24;
}

Task<std::int64_t> healSinceFor(Executor& ex, std::string_view peer, std::int64_t fallbackMs) {
  const Args a{peer};
  Rows rows = co_await ex.query(
      "SELECT MAX(sent_at) AS newest FROM messages WHERE peer_id = ? AND direction = 'in' AND group_id IS NULL", a);
  std::int64_t t = fallbackMs;
  if (!rows.empty()) {
    const std::int64_t newest = rows[0]["newest"].intOr(0);
    if (newest > 0) t = newest;
  }
  co_return healDayHour(t);
}

}  // namespace velmo::db
