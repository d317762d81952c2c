#pragma once
// The block-span test (was an arrival sent while its sender was blocked?) and
// the scam shield run on a message request after it was saved.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/block_rows.h"
#include "messaging/inbound.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

// Closed block spans: (start, end) in ms.
using BlockSpans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The spans of a peer's block rows that have an end (an open span is the block
// in force, which the block gate itself tests).
BlockSpans closedSpans(const std::vector<db::BlockSpan>& spans);

// True when the arrival is held (it was sent within a span).
bool heldBySpans(const BlockSpans& spans, std::int64_t reference, std::int64_t now,
                 const std::optional<Reached>& reached, std::optional<std::int64_t> wrappedAt,
                 std::optional<std::int64_t> writtenAt);
// The same test by the stamps alone.
bool stampHeld(const BlockSpans& spans, std::int64_t reference, std::int64_t now,
               std::optional<std::int64_t> wrappedAt, std::optional<std::int64_t> writtenAt);

// ---- the scam shield -----------------------------------------------------------------------

// One finding of the scam shield: its code ("name_match", "other_key",
// "fake_support", "asks_secret", "lookalike_link", "pay_rush",
// "profit_promise") and, for a name match, whom the sender poses as.
struct ShieldHit {
  std::string code;
  std::optional<std::string> who;
  // {"code": ..., "who": ...}, "who" only when set.
  nlohmann::json toJson() const;
  bool operator==(const ShieldHit&) const = default;
};

struct ShieldResult {
  std::vector<ShieldHit> hits;
  bool flagged() const { return !hits.empty(); }
  // The first hit in the order of the codes above (a code outside them after
  // those, in hit order); none when nothing was flagged.
  std::optional<ShieldHit> lead() const;
};

// An accepted contact as the shield compares a sender with it.
struct ShieldContact {
  std::string wremId;
  std::string nickname;
};

// The contacts layer's scam shield.
class ScamShield {
 public:
  virtual ~ScamShield() = default;
  // Whether the shield is on for the container of the database (on when never set).
  virtual Task<bool> shieldOn(DbPtr db) = 0;
  // Checks a sender's text against the user's accepted contacts.
  virtual Task<ShieldResult> shieldCheck(std::vector<ShieldContact> contacts, std::string peer,
                                         std::string text) = 0;
};

// Until the contacts layer has its shield: on, and it finds nothing (so
// nothing is stored).
class NotYetScamShield final : public ScamShield, public rt::NotYet {
 public:
  NotYetScamShield() : rt::NotYet("ScamShield") {}
  Task<bool> shieldOn(DbPtr db) override;
  Task<ShieldResult> shieldCheck(std::vector<ShieldContact> contacts, std::string peer, std::string text) override;
};

// Whether a stored shield row is still open: no headline and not dismissed.
bool shieldRowOpen(const db::Row& row);

// Runs the shield on a message request's plain text after it was saved into
// db: nothing when the shield is off or the peer's shield row is no longer
// open; otherwise the findings are stored on the peer and notify runs. Never
// fails (errors are noted and dropped).
Task<void> runShield(ScamShield& shield, std::string peer, std::string text, DbPtr db,
                     std::function<void()> notify);

}  // namespace velmo::messaging
