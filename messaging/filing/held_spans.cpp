#include "messaging/filing/held_spans.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "app/db/common.h"
#include "app/db/wrem_db.h"

namespace velmo::messaging {

namespace {

// The longest a frame is taken to have travelled between its sealing and its arrival.
constexpr std::int64_t kTransitSlackMs = 600'000;

constexpr std::array<std::string_view, 7> kShieldLeadOrder{
    "name_match", "other_key", "fake_support", "asks_secret", "lookalike_link", "pay_rush", "profit_promise"};

}  // namespace

BlockSpans closedSpans(const std::vector<db::BlockSpan>& spans) {
  BlockSpans out;
  for (const auto& s : spans)
    if (s.to) out.emplace_back(s.from, *s.to);
  return out;
}

bool stampHeld(const BlockSpans& spans, std::int64_t reference, std::int64_t now,
               std::optional<std::int64_t> wrappedAt, std::optional<std::int64_t> writtenAt) {
  std::optional<std::int64_t> stamp = writtenAt ? writtenAt : wrappedAt;
  if (!stamp || *stamp <= 0) return false;
  // The earlier of the two counts: a sender's clock cannot move a message
  // written in a span past its sealing.
  if (wrappedAt && *wrappedAt > 0 && *wrappedAt < *stamp) stamp = wrappedAt;
  // A stamp from the future is taken as written now.
  if (*stamp > now + kTransitSlackMs) stamp = now;
  std::int64_t slack = kTransitSlackMs;
  if (wrappedAt && *wrappedAt >= 1) slack = std::clamp<std::int64_t>(reference - *wrappedAt, 0, kTransitSlackMs);
  for (const auto& [start, end] : spans)
    if (start <= *stamp && end > *stamp + slack) return true;
  return false;
}

bool heldBySpans(const BlockSpans& spans, std::int64_t reference, std::int64_t now,
                 const std::optional<Reached>& reached, std::optional<std::int64_t> wrappedAt,
                 std::optional<std::int64_t> writtenAt) {
  if (!reached) return stampHeld(spans, reference, now, wrappedAt, writtenAt);
  const std::int64_t from = reached->from, until = reached->until;
  for (const auto& span : spans) {
    const auto [start, end] = span;
    if (until <= start) continue;  // it reached the relay before the span began
    if (until <= end) return true;  // it reached the relay while the block was in force
    if (from < end || !wrappedAt) {
      if (stampHeld(BlockSpans{span}, until, now, wrappedAt, writtenAt)) return true;
      continue;
    }
    // The window lies wholly after the span: the sender's outbox wait (sealed
    // minus written) dates its sending back from the end of the window.
    std::int64_t wait = 0;
    if (writtenAt && *writtenAt < *wrappedAt) wait = *wrappedAt - *writtenAt;
    const std::int64_t sentBy = until - wait;
    if (sentBy >= start && sentBy < end) return true;
  }
  return false;
}

// ---- the scam shield -----------------------------------------------------------------------

nlohmann::json ShieldHit::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  j["code"] = code;
  if (who) j["who"] = *who;
  return j;
}

std::optional<ShieldHit> ShieldResult::lead() const {
  for (std::string_view code : kShieldLeadOrder)
    for (const auto& h : hits)
      if (h.code == code) return h;
  if (!hits.empty()) return hits.front();
  return std::nullopt;
}

Task<bool> NotYetScamShield::shieldOn(DbPtr) {
  asked("shieldOn");
  co_return true;
}

Task<ShieldResult> NotYetScamShield::shieldCheck(std::vector<ShieldContact>, std::string, std::string) {
  asked("shieldCheck");
  co_return ShieldResult{};
}

bool shieldRowOpen(const db::Row& row) {
  return row["headline"].text().empty() && row["dismissed"].intOr(0) == 0;
}

Task<void> runShield(ScamShield& shield, std::string peer, std::string text, DbPtr db,
                     std::function<void()> notify) {
  try {
    const bool on = co_await shield.shieldOn(db);
    if (!on) co_return;
    auto row = co_await db->shieldFor(peer);
    if (row && !shieldRowOpen(*row)) co_return;
    auto rows = co_await db->contacts();
    std::vector<ShieldContact> contacts;
    contacts.reserve(rows.size());
    for (const auto& r : rows) contacts.push_back({r["wrem_id"].text(), r["nickname"].text()});
    ShieldResult found = co_await shield.shieldCheck(std::move(contacts), peer, std::move(text));
    if (!found.flagged()) co_return;
    std::vector<std::string> lines;
    lines.reserve(found.hits.size());
    for (const auto& h : found.hits) lines.push_back(h.toJson().dump());
    co_await db->setShield(peer, found.lead()->toJson().dump(), lines);
    if (notify) notify();
  } catch (...) {
    db::note("shield (" + db::errorType(std::current_exception()) + ")");
  }
}

}  // namespace velmo::messaging
