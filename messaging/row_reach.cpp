#include "messaging/row_reach.h"

#include <vector>

#include "app/db/common.h"
#include "runtime/error_type.h"

namespace velmo::messaging {

namespace {
// The open databases in the order they are asked: everyday, then the vault.
std::vector<DbPtr> openDbsOf(const db::SessionPtr& s) {
  std::vector<DbPtr> out;
  if (!s) return out;
  if (s->primary()) out.push_back(s->primary());
  if (s->vault() && s->vault() != s->primary()) out.push_back(s->vault());
  return out;
}
}  // namespace

RowContactReach::RowContactReach(SessionOf session, std::shared_ptr<Containers> router)
    : session_(session ? std::move(session) : SessionOf([] { return db::currentSession(); })),
      router_(std::move(router)) {}

Task<std::optional<Reach>> RowContactReach::reach(std::string peer) {
  for (const DbPtr& db : openDbsOf(session_())) {
    auto reading = db->getContact(peer);
    std::optional<db::Row> row = co_await reading;
    if (!row) continue;
    Reach r;
    r.backPaired = (*row)["back_paired"].intOr(0) == 1;
    if (auto bundle = row->textOf("peer_bundle"); bundle && !bundle->empty()) r.bundle = *bundle;
    r.on = db;
    r.onion = row->textOf("onion").value_or("");
    r.xpub = row->textOf("xpub").value_or("");
    co_return r;
  }
  if (router_) {
    auto carding = router_->cardOf(peer);
    std::optional<RouterCard> card = co_await carding;
    if (card) {
      Reach r;
      r.backPaired = card->backPaired;
      r.onion = card->onion;
      r.xpub = card->x;
      co_return r;
    }
  }
  co_return std::nullopt;
}

Task<bool> RowContactReach::blockedIn(std::string peer) {
  for (const DbPtr& db : openDbsOf(session_())) {
    auto reading = db->isBlocked(peer);
    if (co_await reading) co_return true;
  }
  if (router_) {
    auto asking = router_->routerBlocks(peer);
    if (co_await asking) co_return true;
  }
  co_return false;
}

Task<bool> RowContactReach::blockedAnywhere(std::string peer) {
  try {
    auto reading = blockedIn(std::move(peer));
    co_return co_await reading;
  } catch (...) {
    db::note("block: not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  co_return true;
}

Task<std::string> RowContactReach::peerFcFor(std::string) { co_return std::string(); }
Task<std::string> RowContactReach::fcNotedFor(std::string) { co_return std::string(); }
Task<bool> RowContactReach::hasFc(std::string) { co_return false; }
bool RowContactReach::pairSeen(const std::string&) { return false; }
Task<bool> RowContactReach::openerWaits(std::string) { co_return false; }

}  // namespace velmo::messaging
