#include "contacts/not_them.h"

#include <exception>

#include "app/db/common.h"
#include "app/db/row_forms.h"
#include "app/db/tidy_rows.h"
#include "app/db/wrem_db.h"
#include "vault/wipe.h"

namespace velmo::contacts {

// ---- the stand-ins ----

bool NotYetTidyNeeds::wipeUnderWay() {
  asked("wipeUnderWay");
  return false;
}
Task<void> NotYetTidyNeeds::tidyIfOwed(std::shared_ptr<db::WremDb>) {
  asked("tidyIfOwed");
  return rt::ready();
}

bool NotYetNotThemNeeds::isDevId(const std::string&) {
  asked("isDevId");
  return false;
}
bool NotYetNotThemNeeds::decoy() {
  asked("decoy");
  return false;
}
bool NotYetNotThemNeeds::mainStarted() {
  asked("mainStarted");
  return false;
}
db::SessionPtr NotYetNotThemNeeds::session() {
  asked("session");
  return db::currentSession();
}
void NotYetNotThemNeeds::makeCurrent(db::SessionPtr) { asked("makeCurrent"); }
Task<std::optional<std::string>> NotYetNotThemNeeds::peerXPubOf(std::string) {
  asked("peerXPubOf");
  return rt::ready(std::optional<std::string>{});
}
Task<std::optional<std::string>> NotYetNotThemNeeds::relayKeyOf(std::string, std::string) {
  asked("relayKeyOf");
  return rt::ready(std::optional<std::string>{});
}
Task<std::set<std::string>> NotYetNotThemNeeds::hellosKeysOf(std::string, std::set<std::string> keys) {
  asked("hellosKeysOf");
  return rt::ready(std::move(keys));
}
Task<void> NotYetNotThemNeeds::dropHellos(std::set<std::string>) {
  asked("dropHellos");
  return rt::ready();
}
Task<bool> NotYetNotThemNeeds::inPeerLane(std::string, std::function<Task<bool>()>) {
  return rt::failedTask<bool>(std::make_exception_ptr(refused("inPeerLane")));
}
Task<void> NotYetNotThemNeeds::devForget(std::string) {
  asked("devForget");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::forgetSignalPeer(std::string) {
  asked("forgetSignalPeer");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::dropChatDraft(std::string) {
  asked("dropChatDraft");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::letHeldDrop(std::string) {
  asked("letHeldDrop");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::clearShade(std::string, std::set<std::string>) {
  asked("clearShade");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::clearMessageNotice(std::string, std::string) {
  asked("clearMessageNotice");
  return rt::ready();
}
std::optional<std::string> NotYetNotThemNeeds::subscribedFor(const std::string&) {
  asked("subscribedFor");
  return std::nullopt;
}
void NotYetNotThemNeeds::dropSubscribed(const std::string&) { asked("dropSubscribed"); }
void NotYetNotThemNeeds::unsubscribeBg(const std::string&, int) { asked("unsubscribeBg"); }
Task<void> NotYetNotThemNeeds::forgetPeers(std::string) {
  asked("forgetPeers");
  return rt::ready();
}
bool NotYetNotThemNeeds::vaultOpen() {
  asked("vaultOpen");
  return false;
}
bool NotYetNotThemNeeds::vaultExists() {
  asked("vaultExists");
  return false;
}
Task<void> NotYetNotThemNeeds::vaultForgetsChat(std::string, std::string) {
  asked("vaultForgetsChat");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::refreshVaultCards() {
  asked("refreshVaultCards");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::queueSeatGone(std::string, std::string) {
  asked("queueSeatGone");
  return rt::ready();
}
void NotYetNotThemNeeds::bumpRevision(const std::string&) { asked("bumpRevision"); }
Task<void> NotYetNotThemNeeds::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}
Task<void> NotYetNotThemNeeds::refreshGroups() {
  asked("refreshGroups");
  return rt::ready();
}

// ---- the deferred tidy ----

bool DatabaseTidyNeeds::wipeUnderWay() { return vault::wipeUnderWay(); }

Task<void> DatabaseTidyNeeds::tidyIfOwed(std::shared_ptr<db::WremDb> database) {
  auto opening = database->open();
  db::Db conn = co_await opening;
  auto tidying = db::tidyIfOwed(*conn);
  co_await tidying;
}

DbTidy::DbTidy(std::shared_ptr<TidyNeeds> needs) : needs_(std::move(needs)) {}

std::optional<DbTidy::Wait> DbTidy::waitOf(const std::string& file) const {
  auto it = waits_.find(file);
  if (it == waits_.end()) return std::nullopt;
  return it->second;
}

Task<void> DbTidy::tidy(std::shared_ptr<db::WremDb> database) {
  if (!database || needs_->wipeUnderWay()) co_return;
  const std::string name = database->file();
  const std::int64_t now = db::nowMs();
  auto it = waits_.find(name);
  if (it != waits_.end() && now < it->second.failedAt + it->second.waitMs) co_return;
  std::exception_ptr err;
  try {
    auto tidying = needs_->tidyIfOwed(database);
    co_await tidying;
  } catch (...) {
    err = std::current_exception();
  }
  if (!err) {
    waits_.erase(name);
    co_return;
  }
  // The entry is read again: another tidy of the name may have answered meanwhile.
  auto last = waits_.find(name);
  const std::int64_t wait =
      last == waits_.end() ? kTidyFirstWaitMs : std::min(last->second.waitMs * 2, kTidyLongestWaitMs);
  waits_[name] = Wait{db::nowMs(), wait};
  db::note("tidy: not done (" + db::errorType(err) + ")");
}

// ---- the removal ----

NotThem::NotThem(std::shared_ptr<NotThemNeeds> needs, DbTidy& tidy) : needs_(std::move(needs)), tidy_(tidy) {}

namespace {
void leaveRemoval(std::multiset<std::string>& set, const std::string& id) {
  auto it = set.find(id);
  if (it != set.end()) set.erase(it);
}
}  // namespace

Task<bool> NotThem::notThem(std::string id, std::string keyText) {
  const std::string key = db::lowerTrimmed(keyText);
  if (needs_->isDevId(id) || key.empty()) co_return false;
  db::SessionPtr session = needs_->session();
  const bool hidden = session->isHidden(id);
  const bool decoy = needs_->decoy();
  {
    auto holding = session->heldKey(id);
    std::optional<std::string> held = co_await holding;
    if (!held || db::lowerTrimmed(*held) != key) co_return false;
  }

  std::set<std::string> keys;
  std::string xpub;
  int slot = 0;
  {
    auto reading = session->getContact(id);
    std::optional<db::Row> contact = co_await reading;
    if (contact) {
      xpub = db::lowerTrimmed((*contact)["xpub"].text());
      slot = static_cast<int>((*contact)["ident"].intOr(0));
    }
  }
  if (!xpub.empty()) keys.insert(xpub);
  if (!decoy && needs_->mainStarted()) {
    auto asking = needs_->peerXPubOf(id);
    std::optional<std::string> stored = co_await asking;
    if (stored && !db::lowerTrimmed(*stored).empty()) keys.insert(db::lowerTrimmed(*stored));
  }
  keys.insert(key);

  std::optional<std::string> relayKey;
  std::set<std::string> tags;
  if (!decoy) {
    std::exception_ptr err;
    try {
      auto asking = needs_->relayKeyOf(id, xpub);
      relayKey = co_await asking;
      auto reading = session->notifTagsOf(id);
      tags = co_await reading;
    } catch (...) {
      err = std::current_exception();
    }
    if (err) db::note("not them: not read before (" + db::errorType(err) + ")");
  }

  removing_.insert(id);
  std::exception_ptr err;
  bool removed = false;
  try {
    auto keying = needs_->hellosKeysOf(id, keys);
    std::set<std::string> helloKeys = co_await keying;
    auto uids = std::make_shared<std::vector<std::string>>();
    if (decoy) {
      auto removing = removeInLane(session, id, key, decoy, uids);
      removed = co_await removing;
    } else {
      auto work = [this, session, id, key, decoy, uids]() { return removeInLane(session, id, key, decoy, uids); };
      auto removing = needs_->inPeerLane(id, std::move(work));
      removed = co_await removing;
    }
    if (removed) {
      auto after = afterRemoval(session, id, key, hidden, decoy, keys, std::move(helloKeys), relayKey, tags,
                                *uids, slot);
      co_await after;
    }
  } catch (...) {
    err = std::current_exception();
  }
  leaveRemoval(removing_, id);
  if (err) std::rethrow_exception(err);
  if (!removed) co_return false;
  needs_->bumpRevision(id);
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
  auto regrouping = needs_->refreshGroups();
  co_await regrouping;
  co_return true;
}

Task<bool> NotThem::removeInLane(db::SessionPtr session, std::string id, std::string key, bool decoy,
                                 std::shared_ptr<std::vector<std::string>> removed) {
  {
    auto holding = session->heldKey(id);
    std::optional<std::string> held = co_await holding;
    if (!held || db::lowerTrimmed(*held) != key) co_return false;
  }
  auto forgetting = needs_->devForget(id);
  co_await forgetting;
  auto removing = session->removeAndBlockKey(id, key);
  *removed = co_await removing;
  if (!decoy && needs_->mainStarted()) {
    auto leaving = needs_->forgetSignalPeer(id);
    co_await leaving;
  }
  co_return true;
}

Task<void> NotThem::afterRemoval(db::SessionPtr session, std::string id, std::string key, bool hidden, bool decoy,
                                 std::set<std::string> keys, std::set<std::string> helloKeys,
                                 std::optional<std::string> relayKey, std::set<std::string> tags,
                                 std::vector<std::string> removed, int slot) {
  auto drafting = needs_->dropChatDraft(id);
  co_await drafting;
  auto dropping = needs_->dropHellos(std::move(helloKeys));
  co_await dropping;

  if (!decoy) {
    if (relayKey) {
      std::exception_ptr err;
      try {
        auto telling = needs_->letHeldDrop(*relayKey);
        co_await telling;
      } catch (...) {
        err = std::current_exception();
      }
      if (err) db::note("not them: the relay not told (" + db::errorType(err) + ")");
    }
    auto clearing = needs_->clearShade(id, std::move(tags));
    co_await clearing;
    for (const std::string& uid : removed) {
      auto one = needs_->clearMessageNotice(id, uid);
      co_await one;
    }
    for (const std::string& k : keys) {
      if (needs_->subscribedFor(k) == id) needs_->dropSubscribed(k);
      needs_->unsubscribeBg(k, slot);
    }
    auto vaultForgets = needs_->forgetPeers(id);
    co_await vaultForgets;
    if (hidden && needs_->vaultOpen()) {
      auto marking = needs_->vaultForgetsChat(id, key);
      co_await marking;
      std::exception_ptr err;
      try {
        auto cards = needs_->refreshVaultCards();
        co_await cards;
      } catch (...) {
        err = std::current_exception();
      }
      if (err) db::note("not them: cards not read (" + db::errorType(err) + ")");
    }
  }

  auto seats = seatsGoElsewhere(session, id, key, hidden);
  co_await seats;

  if (hidden && session->vault()) {
    std::exception_ptr err;
    try {
      if (needs_->session()->vault() == session->vault()) {
        auto building = db::Session::withVault(session->primary(), session->vault());
        db::SessionPtr rebuilt = co_await building;
        if (needs_->session()->vault() == session->vault()) needs_->makeCurrent(std::move(rebuilt));
      }
    } catch (...) {
      err = std::current_exception();
    }
    if (err) db::note("not them: session not rebuilt (" + db::errorType(err) + ")");
    auto tidying = tidy_.tidy(session->vault());
    co_await tidying;
  }
}

Task<void> NotThem::seatsGoElsewhere(db::SessionPtr session, std::string id, std::string key, bool hidden) {
  std::exception_ptr err;
  try {
    if (hidden) {
      auto dropping = session->primary()->dropSeats(id, key);
      co_await dropping;
    } else if (session->vault()) {
      auto dropping = session->vault()->dropSeats(id, key);
      co_await dropping;
    } else if (!needs_->decoy() && needs_->vaultExists()) {
      auto queueing = needs_->queueSeatGone(id, key);
      co_await queueing;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("not them: seats elsewhere not let go (" + db::errorType(err) + ")");
}

}  // namespace velmo::contacts
