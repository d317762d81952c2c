#include "contacts/old_peers.h"

#include <array>
#include <exception>

#include "app/db/common.h"
#include "app/db/hello_rows.h"
#include "app/db/old_peer_rows.h"
#include "app/db/row_forms.h"
#include "app/db/wrem_db.h"
#include "signal/identity_rows.h"

namespace velmo::contacts {

// ---- the stand-in ----

bool NotYetOldPeerNeeds::decoy() {
  asked("decoy");
  return false;
}
bool NotYetOldPeerNeeds::mainStarted() {
  asked("mainStarted");
  return false;
}
std::shared_ptr<db::WremDb> NotYetOldPeerNeeds::everyday() {
  asked("everyday");
  return nullptr;
}
bool NotYetOldPeerNeeds::isDevId(const std::string&) {
  asked("isDevId");
  return false;
}
Task<std::optional<OldPeerContact>> NotYetOldPeerNeeds::contactOfKey(std::string) {
  asked("contactOfKey");
  return rt::ready(std::optional<OldPeerContact>{});
}
Task<std::optional<OldPeerContact>> NotYetOldPeerNeeds::contactOf(std::string) {
  asked("contactOf");
  return rt::ready(std::optional<OldPeerContact>{});
}
Task<bool> NotYetOldPeerNeeds::hasSessionWith(std::string) {
  asked("hasSessionWith");
  return rt::ready(false);
}
Task<bool> NotYetOldPeerNeeds::inviteExists(int, std::string) {
  asked("inviteExists");
  return rt::ready(false);
}
Task<void> NotYetOldPeerNeeds::spendOneTime(std::string) {
  asked("spendOneTime");
  return rt::ready();
}
Task<std::string> NotYetOldPeerNeeds::unsubscribeFcKey(int, std::string) {
  asked("unsubscribeFcKey");
  return rt::ready(std::string("error: not yet"));
}
void NotYetOldPeerNeeds::dropRetryWaitsOf(const std::string&) { asked("dropRetryWaitsOf"); }
void NotYetOldPeerNeeds::bumpRevision(const std::string&) { asked("bumpRevision"); }
void NotYetOldPeerNeeds::notifyListeners() { asked("notifyListeners"); }
void NotYetOldPeerNeeds::drainOutbox() { asked("drainOutbox"); }
Task<bool> NotYetOldPeerNeeds::rosterGroup(std::string) {
  asked("rosterGroup");
  return rt::ready(false);
}
Task<std::optional<GroupSeats>> NotYetOldPeerNeeds::seatsOf(std::string) {
  asked("seatsOf");
  return rt::ready(std::optional<GroupSeats>{});
}
std::string NotYetOldPeerNeeds::ownId() {
  asked("ownId");
  return "";
}
Task<bool> NotYetOldPeerNeeds::holdsRosterInvite(std::string) {
  asked("holdsRosterInvite");
  return rt::ready(false);
}

// ---- the schedule ----

std::int64_t oldPeerHelloDue(std::int64_t at, std::int64_t wentAt) {
  static constexpr std::array<std::int64_t, 4> kSteps{600'000, 3'600'000, 10'800'000, 21'600'000};
  for (std::int64_t step : kSteps)
    if (at + step > wentAt) return at + step;
  if (wentAt - at < kOldPeerFirstWeekMs) return wentAt + 43'200'000;
  return wentAt + 86'400'000;
}

OldPeers::OldPeers(std::shared_ptr<OldPeerNeeds> needs) : needs_(std::move(needs)) {}

Task<std::optional<std::string>> OldPeers::keyOf(const OldPeerContact& c) {
  const std::string ikey = db::lowerTrimmed(c.ikey);
  if (!ikey.empty()) co_return ikey;
  co_return signal::identityKeyHex(db::lowerTrimmed(c.xpub));
}

// ---- noting and owing ----

Task<void> OldPeers::noteOldPeer(std::string key, std::string fc, bool classic) {
  if (needs_->decoy()) co_return;
  std::exception_ptr err;
  try {
    auto opening = needs_->everyday()->open();
    db::Db conn = co_await opening;
    auto reading = db::oldPeerOf(*conn, 0, key);
    std::optional<db::OldPeerRow> existing = co_await reading;
    const bool once = classic || (existing && existing->once);
    auto writing = db::putOldPeer(*conn, 0, key, fc, db::nowMs(), once);
    co_await writing;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("old peer: not noted (" + db::errorType(err) + ")");
}

Task<void> OldPeers::oweOldPeerHellos() {
  if (needs_->decoy()) co_return;
  auto opening = needs_->everyday()->open();
  db::Db conn = co_await opening;
  auto owing = oweOldPeerHellos(conn, db::nowMs());
  co_await owing;
}

Task<void> OldPeers::oweOldPeerHellos(db::Db conn, std::int64_t now) {
  if (needs_->decoy()) co_return;
  auto reading = db::oldPeers(*conn, 0);
  std::vector<db::OldPeerRow> rows = co_await reading;
  for (const db::OldPeerRow& row : rows) {
    auto finding = needs_->contactOfKey(row.peer);
    std::optional<OldPeerContact> contact = co_await finding;
    bool gone = !contact || contact->blocked;
    if (!gone) {
      auto asking = needs_->hasSessionWith(contact->id);
      gone = co_await asking;
    }
    if (gone) {
      auto dropping = db::dropOldPeer(*conn, 0, row.peer);
      co_await dropping;
      continue;
    }
    const std::int64_t due = oldPeerHelloDue(row.at, row.wentAt.value_or(row.at));
    if (now < due) continue;
    auto looking = db::hasHelloRow(*conn, 0, "want", row.peer);
    const bool owed = co_await looking;
    if (!owed) {
      auto letting = dropOlderHellosOut(conn, row.peer);
      co_await letting;
      auto owing = db::putOwedHello(*conn, 0, row.peer, row.fc, now);
      co_await owing;
    }
    auto marking = db::setOldPeerWent(*conn, 0, row.peer, now);
    co_await marking;
  }
}

Task<void> OldPeers::dropOlderHellosOut(db::Db conn, std::string key) {
  auto reading = db::sentHellosNewestFirst(*conn, 0, key);
  std::vector<std::string> invites = co_await reading;
  for (std::size_t i = 1; i < invites.size(); ++i) {
    const std::string id = invites[i];
    auto looking = needs_->inviteExists(0, id);
    const bool exists = co_await looking;
    if (exists) {
      auto spending = needs_->spendOneTime(id);
      co_await spending;
    }
    auto leaving = needs_->unsubscribeFcKey(0, id);
    co_await leaving;
    auto dropping = db::dropSentOfInvite(*conn, 0, id);
    co_await dropping;
  }
}

// ---- answers and waits ----

Task<void> OldPeers::helloAnswered(std::string contactId) {
  std::exception_ptr err;
  try {
    if (!needs_->decoy()) {
      auto reading = needs_->contactOf(contactId);
      std::optional<OldPeerContact> contact = co_await reading;
      std::optional<std::string> key;
      if (contact) {
        auto keying = keyOf(*contact);
        key = co_await keying;
      }
      if (key) {
        auto opening = needs_->everyday()->open();
        db::Db conn = co_await opening;
        auto dropping = db::dropOldPeer(*conn, 0, *key);
        co_await dropping;
      }
    }
    needs_->dropRetryWaitsOf(contactId);
    needs_->bumpRevision(contactId);
    needs_->notifyListeners();
    needs_->drainOutbox();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("old peer: answer not taken (" + db::errorType(err) + ")");
}

Task<HelloWait> OldPeers::helloWaitOf(std::string contactId) {
  const HelloWait none;
  if (needs_->decoy() || needs_->isDevId(contactId) || !needs_->mainStarted()) co_return none;
  std::exception_ptr err;
  try {
    auto reading = needs_->contactOf(contactId);
    std::optional<OldPeerContact> contact = co_await reading;
    if (!contact || contact->blocked) co_return none;
    auto keying = keyOf(*contact);
    std::optional<std::string> key = co_await keying;
    if (!key) co_return none;
    auto opening = needs_->everyday()->open();
    db::Db conn = co_await opening;
    auto asking = needs_->hasSessionWith(contactId);
    const bool session = co_await asking;
    if (session) {
      auto dropping = db::dropOldPeer(*conn, 0, *key);
      co_await dropping;
      co_return none;
    }
    auto rowsReading = db::openHelloRowsOf(*conn, 0, *key);
    std::vector<db::HelloWayRow> rows = co_await rowsReading;
    if (rows.empty()) co_return none;
    const db::HelloWayRow* old = nullptr;
    for (const db::HelloWayRow& r : rows)
      if (r.way == "old") old = &r;
    if (!old) co_return HelloWait{false, std::nullopt, true};
    if (old->once) co_return HelloWait{true, std::nullopt, true};
    const std::int64_t at = old->at + kUpdateNoticeAfterMs;
    if (db::nowMs() < at) co_return HelloWait{false, at, true};
    co_return HelloWait{true, std::nullopt, true};
  } catch (...) {
    err = std::current_exception();
  }
  db::note("old peer: not read (" + db::errorType(err) + ")");
  co_return none;
}

Task<std::vector<std::string>> OldPeers::groupWaitsForUpdate(std::string group) {
  std::vector<std::string> out;
  if (needs_->decoy() || !needs_->mainStarted()) co_return out;
  std::exception_ptr err;
  try {
    auto asking = needs_->rosterGroup(group);
    const bool roster = co_await asking;
    if (!roster) co_return out;
    auto reading = needs_->seatsOf(group);
    std::optional<GroupSeats> seats = co_await reading;
    if (!seats) co_return out;
    const std::int64_t now = db::nowMs();
    const std::int64_t joined = seats->joinedAt.value_or(now);
    const std::string own = needs_->ownId();
    for (const GroupSeat& m : seats->members) {
      if (m.id == seats->me || m.id == own) continue;
      if (db::lowerTrimmed(m.id).rfind("dev:", 0) == 0) continue;
      if (now - m.joinedAt.value_or(joined) < kUpdateNoticeAfterMs) continue;
      auto sessionAsk = needs_->hasSessionWith(m.id);
      const bool session = co_await sessionAsk;
      if (session) continue;
      auto rosterAsk = needs_->holdsRosterInvite(m.id);
      const bool holds = co_await rosterAsk;
      if (holds) continue;
      auto contactAsk = needs_->contactOf(m.id);
      std::optional<OldPeerContact> contact = co_await contactAsk;
      if (contact && contact->blocked) continue;
      if (!contact || db::lowerTrimmed(contact->caps).empty()) out.push_back(m.id);
    }
    co_return out;
  } catch (...) {
    err = std::current_exception();
  }
  db::note("old peer: group not read (" + db::errorType(err) + ")");
  co_return std::vector<std::string>{};
}

}  // namespace velmo::contacts
