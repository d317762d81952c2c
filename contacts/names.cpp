#include "contacts/names.h"

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "runtime/error_type.h"
#include "vault/router.h"

namespace velmo::contacts {

namespace {
std::int64_t nameFlagOf(const db::Row& row, const char* col) { return row[col].intOr(0); }
bool nameIsDev(const db::Row& row) { return db::isDevId(row["wrem_id"].text()); }
}  // namespace

const char* nameHoldName(NameHold h) {
  switch (h) {
    case NameHold::kept:
      return "kept";
    case NameHold::ask:
      return "ask";
    case NameHold::free:
      return "free";
  }
  return "kept";
}

std::int64_t nameCheckOf(const std::optional<db::Row>& row) { return row ? (*row)["name_check"].intOr(0) : 0; }

bool nameUnchecked(const db::Row& row) {
  return (nameCheckOf(row) & 2) != 0 && nameFlagOf(row, "verified") != 1 && !nameIsDev(row);
}

bool nameAsks(const db::Row& row) {
  return (nameCheckOf(row) & 1) != 0 && nameFlagOf(row, "verified") != 1 && nameFlagOf(row, "accepted") == 1 && !nameIsDev(row);
}

NameHold nameHoldOf(const std::optional<db::Row>& row, bool seated, bool asked) {
  if (!row || seated) return NameHold::kept;
  if (nameFlagOf(*row, "blocked") == 1 || nameFlagOf(*row, "verified") == 1 || nameIsDev(*row)) return NameHold::kept;
  const bool deleted = nameFlagOf(*row, "accepted") != 1 && nameFlagOf(*row, "archived") == 1;
  if (nameUnchecked(*row)) return deleted ? NameHold::free : NameHold::ask;
  return deleted && asked ? NameHold::ask : NameHold::kept;
}

// ---- the router's marks ----------------------------------------------------------------------

bool VaultNameRouter::keeps(const std::string& id) {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  return r && r->keeps(id);
}
bool VaultNameRouter::tombed(const std::string& id) {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  return r && r->tombed(id);
}
bool VaultNameRouter::tombedLive(const std::string& id) {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  return r && r->tombedLive(id);
}
Task<void> VaultNameRouter::clearTombMark(std::string id) {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return;
  auto marking = r->markTomb(std::move(id), false);
  co_await marking;
}
Task<void> VaultNameRouter::queueTombGone(std::string id) {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return;
  auto queueing = r->queueTombGone(std::move(id));
  co_await queueing;
}

Task<std::vector<std::pair<std::string, std::string>>> VaultNameRouter::seatsGone() {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return std::vector<std::pair<std::string, std::string>>();
  auto reading = r->seatsGone();
  co_return co_await reading;
}
Task<void> VaultNameRouter::clearSeatsGone() {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return;
  auto clearing = r->clearSeatsGone();
  co_await clearing;
}
Task<std::vector<std::string>> VaultNameRouter::tombsGone() {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return std::vector<std::string>();
  auto reading = r->tombsGone();
  co_return co_await reading;
}
Task<void> VaultNameRouter::clearTombsGone() {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return;
  auto clearing = r->clearTombsGone();
  co_await clearing;
}
Task<void> VaultNameRouter::remark(std::vector<std::string> keys, std::vector<std::string> tombs) {
  vault::VaultRouter* r = router_ ? router_() : nullptr;
  if (!r) co_return;
  auto marking = r->remark(std::move(keys), std::move(tombs));
  co_await marking;
}

// ---- the tests over the databases --------------------------------------------------------------

Names::Names(SessionOf session, std::shared_ptr<NameRouter> router, std::function<bool()> decoy)
    : session_(session ? std::move(session) : SessionOf([] { return db::currentSession(); })),
      router_(std::move(router)),
      decoy_(std::move(decoy)) {}

DbPtr Names::everyday() const {
  db::SessionPtr s = session_();
  return s ? s->primary() : nullptr;
}

DbPtr Names::vault() const {
  db::SessionPtr s = session_();
  if (!s || !s->vault() || s->vault() == s->primary()) return nullptr;
  return s->vault();
}

std::vector<DbPtr> Names::openDbs() const {
  std::vector<DbPtr> out;
  if (DbPtr d = everyday()) out.push_back(d);
  if (DbPtr v = vault()) out.push_back(v);
  return out;
}

Task<NameHold> Names::nameHold(std::string id, std::optional<db::Row> row) {
  if (decoy_ && decoy_()) co_return NameHold::kept;
  if (router_ && router_->keeps(id)) co_return NameHold::kept;
  auto asking = seated(id);
  const bool seat = co_await asking;
  co_return nameHoldOf(row, seat, true);
}

Task<bool> Names::nameFree(std::string id, std::optional<db::Row> row) {
  if (router_ && router_->keeps(id)) co_return false;
  auto asking = seated(id);
  const bool seat = co_await asking;
  co_return nameHoldOf(row, seat) == NameHold::free;
}

Task<bool> Names::seated(std::string id) {
  for (const DbPtr& d : openDbs()) {
    auto asking = d->inAnyGroup(id);
    const bool found = co_await asking;
    if (found) co_return true;
  }
  co_return false;
}

Task<bool> Names::tombedIn(std::vector<DbPtr> dbs, std::string id) {
  for (const DbPtr& d : dbs) {
    if (!d) continue;
    auto asking = d->tombed(id);
    const bool found = co_await asking;
    if (found) co_return true;
  }
  co_return false;
}

Task<bool> Names::tombed(std::string id) {
  std::vector<DbPtr> dbs;
  if (decoy_ && decoy_()) {
    dbs = openDbs();
  } else if (!vault()) {
    if (DbPtr d = everyday()) dbs.push_back(d);
  } else {
    if (router_ && router_->tombedLive(id)) co_return true;
    dbs = openDbs();
  }
  auto asking = tombedIn(std::move(dbs), std::move(id));
  co_return co_await asking;
}

Task<bool> Names::tombedArriving(std::string id) {
  if (router_ && router_->tombed(id)) co_return true;
  auto asking = tombedIn(openDbs(), std::move(id));
  co_return co_await asking;
}

Task<void> Names::untomb(std::string id) {
  for (const DbPtr& d : openDbs()) {
    auto clearing = d->clearTomb(id);
    co_await clearing;
  }
  if (decoy_ && decoy_()) co_return;
  if (!vault()) {
    auto shut = untombShut(id);
    co_await shut;
  } else if (router_ && router_->tombedLive(id)) {
    auto clearing = router_->clearTombMark(id);
    co_await clearing;
  }
}

Task<void> Names::untombShut(std::string id) {
  if ((decoy_ && decoy_()) || vault() || !router_) co_return;
  if (!router_->tombedLive(id)) co_return;
  auto clearing = router_->clearTombMark(id);
  co_await clearing;
  auto queueing = router_->queueTombGone(id);
  co_await queueing;
}

Task<void> Names::marksAtOpen(DbPtr vaultDb) {
  if (!router_ || !vaultDb) co_return;
  try {
    auto reading = router_->seatsGone();
    const auto seats = co_await reading;
    for (const auto& [id, key] : seats) {
      auto dropping = vaultDb->dropSeats(id, key);
      co_await dropping;
    }
    if (!seats.empty()) {
      auto clearing = router_->clearSeatsGone();
      co_await clearing;
    }
  } catch (...) {
    db::note("vault: seats not let go (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  try {
    auto reading = router_->tombsGone();
    const auto ids = co_await reading;
    for (const auto& id : ids) {
      auto clearing = vaultDb->clearTomb(id);
      co_await clearing;
    }
    if (!ids.empty()) {
      auto clearing = router_->clearTombsGone();
      co_await clearing;
    }
  } catch (...) {
    db::note("vault: let-go words not taken back (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  try {
    auto readingKeys = vaultDb->blockedKeys();
    const auto keys = co_await readingKeys;
    auto readingTombs = vaultDb->tombs();
    const auto tombs = co_await readingTombs;
    std::vector<std::string> keyTexts, tombIds;
    for (const auto& k : keys) keyTexts.push_back(k.x);
    for (const auto& t : tombs) tombIds.push_back(t.name);
    auto marking = router_->remark(std::move(keyTexts), std::move(tombIds));
    co_await marking;
  } catch (...) {
    db::note("vault: marks not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

}  // namespace velmo::contacts
