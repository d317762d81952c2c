#include "app/db/row_forms.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "app/db/container.h"
#include "app/db/poll_options.h"

namespace velmo::db {

namespace {
using OJson = nlohmann::ordered_json;

std::string dumpCompact(const OJson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::optional<nlohmann::json> parseObject(std::string_view text) {
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

bool startsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

std::optional<std::string> nonEmptyText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  std::string s = it->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::string hexOf(const unsigned char* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += d[p[i] >> 4];
    out += d[p[i] & 15];
  }
  return out;
}

std::string sha256Hex16(const std::string& text) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hexOf(h, 8);
}

std::int64_t nextStamp(std::int64_t stored, std::int64_t now) {
  const std::int64_t after = stored >= kMaxShotsStamp ? kMaxShotsStamp : stored + 1;
  return std::min(std::max(now, after), kMaxShotsStamp);
}
}  // namespace

// ---- group lane rows ---------------------------------------------------------

std::string groupWrappedRow(std::string_view envelope) {
  OJson j;
  j["wr"] = std::string(envelope);
  return dumpCompact(j);
}
std::string groupUnsendRow(std::string_view uid) {
  OJson j;
  j["un"] = std::string(uid);
  return dumpCompact(j);
}
std::string groupEditRow(std::string_view uid, std::string_view text) {
  OJson j;
  j["ed"] = std::string(uid);
  j["t"] = std::string(text);
  return dumpCompact(j);
}
std::string groupReactRow(std::string_view uid, std::string_view emoji) {
  OJson j;
  j["re"] = std::string(uid);
  j["e"] = std::string(emoji);
  return dumpCompact(j);
}

std::optional<std::string> groupUnsendOf(std::string_view row) {
  if (!startsWith(row, "{\"un\"")) return std::nullopt;
  auto j = parseObject(row);
  if (!j) return std::nullopt;
  return nonEmptyText(*j, "un");
}

std::optional<std::string> groupWrappedOf(std::string_view row) {
  if (!startsWith(row, "{\"wr\"")) return std::nullopt;
  auto j = parseObject(row);
  if (!j) return std::nullopt;
  return nonEmptyText(*j, "wr");
}

std::optional<GroupFrame> groupFrameOf(std::string_view row) {
  if (!startsWith(row, "{\"ed\"") && !startsWith(row, "{\"re\"")) return std::nullopt;
  auto j = parseObject(row);
  if (!j) return std::nullopt;
  if (auto uid = nonEmptyText(*j, "ed")) {
    auto t = j->find("t");
    if (t != j->end() && t->is_string()) return GroupFrame{*uid, t->get<std::string>(), std::nullopt};
  }
  if (auto uid = nonEmptyText(*j, "re")) {
    auto e = j->find("e");
    if (e != j->end() && e->is_string()) return GroupFrame{*uid, std::nullopt, e->get<std::string>()};
  }
  return std::nullopt;
}

std::string GroupControl::toWire() const {
  OJson j;
  j["t"] = kind;
  if (name) j["n"] = *name;
  if (members) j["m"] = *members;
  if (p) j["p"] = *p;
  if (stamp) j["v"] = *stamp;
  if (fc) j["fc"] = *fc;
  if (lu) j["lu"] = *lu;
  if (ss) j["ss"] = *ss;
  if (ri) j["ri"] = *ri;
  return dumpCompact(j);
}

std::optional<std::string> groupControlKind(std::string_view row) {
  auto j = parseObject(row);
  if (!j) return std::nullopt;
  auto t = j->find("t");
  if (t == j->end() || !t->is_string()) return std::nullopt;
  return t->get<std::string>();
}

bool envelopeEndsGroup(std::string_view envelope) {
  static constexpr std::string_view kHead = "wrem/1:";
  if (!startsWith(envelope, kHead)) return false;
  auto j = parseObject(envelope.substr(kHead.size()));
  if (!j) return false;
  auto ge = j->find("ge");
  return ge != j->end() && ge->is_number() && *ge == 1;
}

bool groupEndOut(std::string_view row) {
  if (auto env = groupWrappedOf(row)) return envelopeEndsGroup(*env);
  if (row.find("\"end\"") == std::string_view::npos) return false;
  auto kind = groupControlKind(row);
  return kind && *kind == "end";
}

bool groupRemoveOut(std::string_view row) {
  if (row.find("\"remove\"") == std::string_view::npos) return false;
  auto kind = groupControlKind(row);
  return kind && *kind == "remove";
}

std::int64_t groupRetryDelay(std::int64_t tries) {
  const std::int64_t shift = std::clamp<std::int64_t>(tries, 0, 6);
  return std::min<std::int64_t>(45'000LL << shift, 1'800'000);
}

// ---- packed slice sets ------------------------------------------------------------

std::string packSlices(const std::set<std::int64_t>& slices) {
  std::string out;
  auto it = slices.begin();
  while (it != slices.end()) {
    const std::int64_t first = *it;
    std::int64_t last = first;
    auto next = std::next(it);
    while (next != slices.end() && *next == last + 1) {
      last = *next;
      ++next;
    }
    if (!out.empty()) out += ",";
    out += std::to_string(first);
    if (last != first) out += "-" + std::to_string(last);
    it = next;
  }
  return out;
}

namespace {
// The most slices a stored message can have; a larger stored total is read as this.
constexpr std::int64_t kMaxSlices = 1 << 20;

std::optional<std::int64_t> wholeNumber(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}
}  // namespace

std::set<std::int64_t> unpackSlices(std::string_view packed, std::int64_t totalIn) {
  // No stored message has this many slices; the bound keeps a damaged row cheap.
  // A total of none (or a damaged negative one) holds no slice at all.
  std::set<std::int64_t> out;
  if (totalIn <= 0) return out;
  const std::int64_t total = std::min<std::int64_t>(totalIn, kMaxSlices);
  std::size_t start = 0;
  while (start <= packed.size()) {
    std::size_t end = packed.find(',', start);
    if (end == std::string_view::npos) end = packed.size();
    std::string_view item = packed.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const auto dash = item.find('-');
    if (dash == std::string_view::npos) {
      auto n = wholeNumber(item);
      if (n && *n < total) out.insert(*n);
      continue;
    }
    auto a = wholeNumber(item.substr(0, dash));
    auto b = wholeNumber(item.substr(dash + 1));
    if (!a || !b) continue;
    // A range holds only slices below the total, so a damaged row never names
    // more numbers than the message has.
    const std::int64_t hi = std::min(*b, total - 1);
    for (std::int64_t k = *a; k <= hi; ++k) out.insert(k);
  }
  return out;
}

GroupOwed GroupOwed::fromRow(const Row& row) {
  GroupOwed o;
  o.msgUid = row["msg_uid"].text();
  o.groupId = row["group_id"].text();
  o.member = row["member"].text();
  o.total = row["total"].intOr(0);
  o.have = unpackSlices(row["have"].text(), o.total);
  o.tries = row["tries"].intOr(0);
  return o;
}

// ---- screenshot rules ------------------------------------------------------------------

GroupShots GroupShots::ofRow(const std::optional<Row>& row, bool quiet) {
  GroupShots s;
  s.quiet = quiet;
  if (!row) return s;
  const Row& r = *row;
  s.known = true;
  s.on = r["shots_on"].intOr(0) == 1;
  s.all = r["shots_all"].intOr(0) == 1;
  s.at = r["shots_at"].intOr(0);
  s.by = r["shots_by"].intOr(0);
  s.when = r["shots_when"].intOr(0);
  s.line = r["shots_line"].intOr(0);
  s.told = r["shots_told"].intOr(0);
  s.room = !r["room_pub"].isNull();
  s.ended = !r["ended_at"].isNull();
  return s;
}

nlohmann::ordered_json GroupShotsWord::toWire() const {
  OJson j;
  j["o"] = on ? 1 : 0;
  j["e"] = everyone ? 1 : 0;
  j["a"] = stampDigits(at);
  return j;
}

namespace {
std::optional<std::int64_t> stampOfDigits(const nlohmann::json& a) {
  if (!a.is_string()) return std::nullopt;
  const std::string s = a.get<std::string>();
  if (s.size() != 13) return std::nullopt;
  return wholeNumber(s);
}
std::optional<bool> bit(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v != 0 && v != 1) return std::nullopt;
  return v == 1;
}
}  // namespace

std::optional<GroupShotsWord> GroupShotsWord::fromWire(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("a")) return std::nullopt;
  auto o = bit(j, "o");
  auto e = bit(j, "e");
  auto a = stampOfDigits(j["a"]);
  if (!o || !a) return std::nullopt;
  return GroupShotsWord{*o, e.value_or(false), *a};
}

namespace {
std::optional<std::int64_t> shotsLine(bool wasOn, bool wasAll, bool on, bool all) {
  if (!wasOn && on) return all ? 1 : 2;
  if (wasOn && !on) return 5;
  if (wasOn && on && wasAll != all) return all ? 3 : 4;
  return std::nullopt;
}
}  // namespace

std::optional<ColumnChanges> groupShotsTaken(const GroupShots& rule, const GroupShotsWord& word, std::int64_t now) {
  if (word.at < 1 || word.at > now + kShotsAhead) return std::nullopt;
  if (word.at < rule.at) return std::nullopt;
  const bool all = word.on && word.everyone;
  if (word.at == rule.at) {
    const bool turnsOn = word.on && !rule.on;
    const bool newlyAll = all && !rule.all;
    if (!turnsOn && !newlyAll) return std::nullopt;
  }
  ColumnChanges c{{"shots_on", word.on ? 1 : 0}, {"shots_all", all ? 1 : 0}, {"shots_at", word.at}};
  if (auto line = shotsLine(rule.on, rule.all, word.on, all)) {
    c.emplace_back("shots_line", *line);
    c.emplace_back("shots_by", 2);
    c.emplace_back("shots_when", now);
  }
  return c;
}

ColumnChanges groupShotsTurned(const GroupShots& rule, bool all, std::int64_t now, bool on) {
  const bool newAll = on && all;
  ColumnChanges c{{"shots_on", on ? 1 : 0}, {"shots_all", newAll ? 1 : 0}, {"shots_at", nextStamp(rule.at, now)}};
  if (auto line = shotsLine(rule.on, rule.all, on, newAll)) {
    c.emplace_back("shots_line", *line);
    c.emplace_back("shots_by", 1);
    c.emplace_back("shots_when", now);
  }
  return c;
}

std::optional<ColumnChanges> groupShotsAllMoved(const GroupShots& rule, bool all, std::int64_t now) {
  if (!rule.on || rule.all == all) return std::nullopt;
  return ColumnChanges{{"shots_all", all ? 1 : 0},
                       {"shots_at", nextStamp(rule.at, now)},
                       {"shots_line", all ? 3 : 4},
                       {"shots_when", now}};
}

std::optional<std::int64_t> changeOf(const ColumnChanges& changes, std::string_view column) {
  for (auto& [c, v] : changes)
    if (c == column) return v;
  return std::nullopt;
}

std::string changesSql(std::string_view table, const ColumnChanges& changes, std::string_view keyColumn, Args& args) {
  std::string sql = "UPDATE " + std::string(table) + " SET ";
  bool first = true;
  for (auto& [c, v] : changes) {
    if (!first) sql += ", ";
    first = false;
    sql += quoteId(c) + " = ?";
    args.push_back(v);
  }
  sql += " WHERE " + quoteId(keyColumn) + " = ?";
  return sql;
}

ChatShots ChatShots::ofRow(const std::optional<Row>& row, bool quiet) {
  ChatShots s;
  s.quiet = quiet;
  if (!row) return s;
  const Row& r = *row;
  s.known = true;
  s.on = r["shots_on"].intOr(0) == 1;
  s.at = r["shots_at"].intOr(0);
  s.can = r["shots_can"].intOr(0);
  s.by = r["shots_by"].intOr(0);
  s.when = r["shots_when"].intOr(0);
  s.blocked = r["blocked"].intOr(0) == 1;
  return s;
}

bool ChatShots::peerCan() const {
  if (desktopNaming()) return false;
  return quiet || can >= 1;
}

std::string stampDigits(std::int64_t at) {
  std::string d = std::to_string(std::clamp<std::int64_t>(at, 0, kMaxShotsStamp));
  return std::string(13 - d.size(), '0') + d;
}

nlohmann::ordered_json ShotsWord::toWire() const {
  OJson j;
  j["o"] = on ? 1 : 0;
  j["a"] = stampDigits(at);
  return j;
}

std::optional<ShotsWord> ShotsWord::fromWire(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("a")) return std::nullopt;
  auto o = bit(j, "o");
  auto a = stampOfDigits(j["a"]);
  if (!o || !a) return std::nullopt;
  return ShotsWord{*o, *a};
}

std::optional<std::int64_t> shotsCanAfter(std::int64_t stored, bool hasWord, bool plain,
                                          std::optional<std::int64_t> writtenAt) {
  if (!hasWord && !plain) return std::nullopt;
  if (writtenAt && *writtenAt > 0) {
    const std::int64_t candidate = hasWord ? *writtenAt : -*writtenAt;
    const std::int64_t storedMag = stored == std::numeric_limits<std::int64_t>::min()
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : std::llabs(stored);
    if (candidate == stored || *writtenAt < storedMag) return std::nullopt;
    return candidate;
  }
  if (hasWord && stored < 1) return 1;
  return std::nullopt;
}

bool shotsInTime(const ShotsWord& word, std::int64_t now) { return word.at <= now + kShotsAhead; }

// ---- capability words ------------------------------------------------------------------

std::string capsText(const std::vector<std::string>& words) {
  std::set<std::string> distinct;
  for (auto& w : words)
    if (!w.empty() && w.find(',') == std::string::npos) distinct.insert(w);
  std::string out;
  for (auto& w : distinct) out += (out.empty() ? "" : ",") + w;
  return out;
}

std::optional<std::pair<std::int64_t, std::string>> capsAfter(std::string_view storedText, std::int64_t storedAt,
                                                              const std::optional<std::vector<std::string>>& words,
                                                              bool plain, std::optional<std::int64_t> writtenAt,
                                                              std::int64_t now) {
  if (!words && !plain) return std::nullopt;
  if (writtenAt && *writtenAt > now + 86'400'000) return std::nullopt;
  if (writtenAt && *writtenAt > 0) {
    const std::string text = words ? capsText(*words) : std::string();
    const std::int64_t storedMag = storedAt == std::numeric_limits<std::int64_t>::min()
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : std::llabs(storedAt);
    if (text == storedText || storedMag >= *writtenAt) return std::nullopt;
    return std::make_pair(words ? *writtenAt : -*writtenAt, text);
  }
  if (!words && !storedText.empty()) return std::make_pair(storedAt, std::string());
  return std::nullopt;
}

// ---- polls ----------------------------------------------------------------------------------

std::int64_t clampVoteSeq(std::int64_t seq) { return std::clamp<std::int64_t>(seq, 0, kMaxVoteSeq); }

std::optional<std::int64_t> voteSeqOf(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMaxVoteSeq) ? kMaxVoteSeq : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return clampVoteSeq(v.get<std::int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return std::nullopt;
    if (d <= 0) return 0;
    if (d >= static_cast<double>(kMaxVoteSeq)) return kMaxVoteSeq;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<PollSpec> PollSpec::parse(std::string_view text) {
  const std::string t(text);
  auto options = pollOptions(t);
  if (!options) return std::nullopt;
  auto j = parseObject(t);
  if (!j) return std::nullopt;
  auto flag = [&](const char* key) {
    auto it = j->find(key);
    if (it == j->end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return it->is_number() && *it == 1;
  };
  PollSpec p;
  p.options = std::move(*options);
  p.multi = flag("mu");
  p.closed = flag("cl");
  return p;
}

PollSpec PollSpec::closedNow() const {
  PollSpec p = *this;
  p.closed = true;
  return p;
}

std::string PollSpec::toRow() const {
  OJson j;
  j["o"] = options;
  if (multi) j["mu"] = 1;
  if (closed) j["cl"] = 1;
  return dumpCompact(j);
}

// ---- rooms --------------------------------------------------------------------------------------

std::string roomUidPart(std::string_view room, std::string_view uid) {
  OJson j = OJson::array({"room-late-uid", std::string(room), std::string(uid)});
  return sha256Hex16(dumpCompact(j));
}

std::string roomEntry(std::string_view room, std::string_view uid, std::string_view body) {
  OJson j = OJson::array({"room-late-body", std::string(room), std::string(uid), std::string(body)});
  return roomUidPart(room, uid) + sha256Hex16(dumpCompact(j));
}

// ---- small shared helpers ---------------------------------------------------------------

std::string lowerTrimmed(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return "";
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  std::string out(s.substr(a, b - a + 1));
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> identityKeyHex(std::string_view xpub) {
  if (xpub.size() != 64) return std::nullopt;
  std::string out = "05";
  for (char c : xpub) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return std::nullopt;
    out += l;
  }
  return out;
}

}  // namespace velmo::db
