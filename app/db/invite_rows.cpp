#include "app/db/invite_rows.h"

#include <stdexcept>

namespace velmo::db {

namespace {

std::optional<std::int64_t> optInt(const Row& r, std::string_view col) {
  const Value& v = r[col];
  if (v.isNull()) return std::nullopt;
  if (!v.isInt()) throw std::invalid_argument(std::string("invite row: ") + std::string(col) + " is not a number");
  return v.asInt();
}

std::int64_t mustInt(const Row& r, std::string_view col) {
  auto v = optInt(r, col);
  if (!v) throw std::invalid_argument(std::string("invite row: ") + std::string(col) + " is missing");
  return *v;
}

const char* const kCols =
    "ident, id, kind, issued, expires, used_at, retired_at, spk_id, kyber_id, ec_id, link, qr, never_expires";

Task<std::vector<InviteRow>> rowsOf(Executor& ex, std::string sql, Args args) {
  Rows rows = co_await ex.query(sql, args);
  std::vector<InviteRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(InviteRow::of(r));
  co_return out;
}

}  // namespace

InviteRow InviteRow::of(const Row& r) {
  InviteRow row;
  row.ident = mustInt(r, "ident");
  if (!r["id"].isText() || !r["kind"].isText()) throw std::invalid_argument("invite row: id or kind is not a text");
  row.id = r["id"].text();
  row.kind = r["kind"].text();
  row.issued = mustInt(r, "issued");
  row.expires = mustInt(r, "expires");
  row.usedAt = optInt(r, "used_at");
  row.retiredAt = optInt(r, "retired_at");
  row.spkId = optInt(r, "spk_id");
  row.kyberId = optInt(r, "kyber_id");
  row.ecId = optInt(r, "ec_id");
  const Blob* link = r["link"].blob();
  if (!link) throw std::invalid_argument("invite row: link is not bytes");
  row.link = *link;
  if (const Blob* qr = r["qr"].blob()) row.qr = *qr;
  row.neverExpires = optInt(r, "never_expires").value_or(0) == 1;
  return row;
}

Task<std::vector<InviteRow>> invitesOf(Executor& ex, std::int64_t ident, std::optional<std::string> kind) {
  std::string sql = std::string("SELECT ") + kCols + " FROM invites WHERE ident = ?";
  Args args{ident};
  if (kind) {
    sql += " AND kind = ?";
    args.emplace_back(*kind);
  }
  sql += " ORDER BY issued ASC, rowid ASC";
  auto reading = rowsOf(ex, sql, args);
  co_return co_await reading;
}

Task<std::optional<InviteRow>> inviteOf(Executor& ex, std::int64_t ident, std::string id) {
  const std::string sql = std::string("SELECT ") + kCols + " FROM invites WHERE ident = ? AND id = ?";
  Args args{ident, id};
  auto reading = rowsOf(ex, sql, args);
  std::vector<InviteRow> rows = co_await reading;
  if (rows.empty()) co_return std::nullopt;
  co_return std::move(rows.front());
}

Task<std::optional<InviteRow>> currentMainInvite(Executor& ex, std::int64_t ident) {
  const std::string sql = std::string("SELECT ") + kCols +
                          " FROM invites WHERE ident = ? AND kind = 'main' AND retired_at IS NULL "
                          "ORDER BY issued DESC, rowid DESC LIMIT 1";
  Args args{ident};
  auto reading = rowsOf(ex, sql, args);
  std::vector<InviteRow> rows = co_await reading;
  if (rows.empty()) co_return std::nullopt;
  co_return std::move(rows.front());
}

Task<void> insertInvite(Executor& ex, const InviteRow& row) {
  Args args{row.ident,   row.id,      row.kind, row.issued, row.expires, row.usedAt,
            row.retiredAt, row.spkId, row.kyberId, row.ecId, row.link,   row.qr,
            row.neverExpires ? 1 : 0};
  co_await ex.execute(
      "INSERT INTO invites (ident, id, kind, issued, expires, used_at, retired_at, spk_id, kyber_id, ec_id, link, qr, "
      "never_expires) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      args);
}

Task<void> retireInvites(Executor& ex, std::int64_t ident, std::vector<std::string> ids, std::int64_t at) {
  for (const auto& id : ids) {
    Args args{at, ident, id};
    co_await ex.execute("UPDATE invites SET retired_at = ? WHERE ident = ? AND id = ?", args);
  }
}

Task<void> markInviteUsed(Executor& ex, std::int64_t ident, std::string id, std::int64_t at) {
  Args args{at, ident, id};
  co_await ex.execute("UPDATE invites SET used_at = ? WHERE ident = ? AND id = ?", args);
}

Task<void> deleteInviteRow(Executor& ex, std::int64_t ident, std::string id) {
  Args args{ident, id};
  co_await ex.execute("DELETE FROM invites WHERE ident = ? AND id = ?", args);
}

Task<void> deleteFcKey(Executor& ex, std::int64_t ident, std::string inviteId) {
  Args args{ident, inviteId};
  co_await ex.execute("DELETE FROM fc_keys WHERE ident = ? AND invite_id = ?", args);
}

std::string mainMadeKey(std::int64_t ident) {
  if (ident == 0) return "vin4_main_made";
  return "i" + std::to_string(ident) + ":vin4_main_made";
}

Task<std::optional<std::int64_t>> mainMadeAt(Executor& ex, std::int64_t ident) {
  Args args{mainMadeKey(ident)};
  Rows rows = co_await ex.query("SELECT v FROM signal_meta WHERE k = ?", args);
  if (rows.empty()) co_return std::nullopt;
  const std::string& v = rows[0]["v"].text();
  try {
    std::size_t used = 0;
    const long long ms = std::stoll(v, &used);
    if (used == v.size()) co_return static_cast<std::int64_t>(ms);
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

Task<void> noteMainMade(Executor& ex, std::int64_t ident, std::int64_t ms) {
  Args args{mainMadeKey(ident), std::to_string(ms)};
  co_await ex.execute("INSERT OR IGNORE INTO signal_meta (k, v) VALUES (?, ?)", args);
}

Task<void> replaceOpenRow(Executor& ex, const OpenRow& row) {
  Args del{row.peer};
  co_await ex.execute("DELETE FROM hellos WHERE ident = 0 AND way = 'open' AND peer = ?", del);
  Args ins{row.peer, row.inviteId, row.fc, row.at, row.once ? 1 : 0, row.wentAt};
  co_await ex.execute(
      "INSERT INTO hellos (ident, way, peer, invite_id, fc, at, once, went_at) VALUES (0, 'open', ?, ?, ?, ?, ?, ?)",
      ins);
}

Task<std::optional<OpenRow>> openRowOf(Executor& ex, std::int64_t ident, std::string peer) {
  Args args{ident, peer};
  Rows rows = co_await ex.query(
      "SELECT peer, invite_id, fc, at, once, went_at FROM hellos WHERE ident = ? AND way = 'open' AND peer = ? "
      "ORDER BY at DESC LIMIT 1",
      args);
  if (rows.empty()) co_return std::nullopt;
  const Row& r = rows[0];
  OpenRow o;
  o.peer = r["peer"].text();
  o.inviteId = r["invite_id"].text();
  o.fc = r["fc"].text();
  o.at = r["at"].intOr(0);
  o.once = r["once"].intOr(0) == 1;
  if (r["went_at"].isInt()) o.wentAt = r["went_at"].asInt();
  co_return o;
}

Task<void> setOpenWentAt(Executor& ex, std::int64_t ident, std::string peer, std::string inviteId, std::int64_t at) {
  Args args{at, ident, peer, inviteId};
  co_await ex.execute("UPDATE hellos SET went_at = ? WHERE ident = ? AND way = 'open' AND peer = ? AND invite_id = ?",
                      args);
}

Task<std::vector<std::string>> helloPeersOf(Executor& ex, std::int64_t ident, std::string way, std::string inviteId) {
  Args args{ident, way, inviteId};
  Rows rows = co_await ex.query("SELECT peer FROM hellos WHERE ident = ? AND way = ? AND invite_id = ?", args);
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["peer"].text());
  co_return out;
}

Task<std::set<std::string>> helloInviteIds(Executor& ex, std::int64_t ident, std::string way) {
  Args args{ident, way};
  Rows rows = co_await ex.query("SELECT invite_id FROM hellos WHERE ident = ? AND way = ?", args);
  std::set<std::string> out;
  for (const auto& r : rows) out.insert(r["invite_id"].text());
  co_return out;
}

Task<void> deleteHellos(Executor& ex, std::int64_t ident, std::string way, std::string inviteId) {
  Args args{ident, way, inviteId};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way = ? AND invite_id = ?", args);
}

Task<void> dropOldInHellos(Executor& ex, std::int64_t before) {
  Args args{before};
  co_await ex.execute("DELETE FROM hellos WHERE way = 'in' AND at < ?", args);
}

}  // namespace velmo::db
