#include "contacts/restore_follow.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/restore_rows.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::contacts {

namespace {
constexpr std::int64_t kResendWeekMs = 604'800'000;
constexpr std::int64_t kResendMonthMs = 2'592'000'000;
constexpr std::int64_t kGroupResendBackMs = 1'296'000'000;  // 15 days
constexpr std::int64_t kResendDayMs = 86'400'000;

std::int64_t resendDayStart(std::int64_t ms) {
  std::int64_t r = ms % kResendDayMs;
  if (r < 0) r += kResendDayMs;
  return ms - r;
}
}  // namespace

std::int64_t resendFrom(std::int64_t nowMs, std::optional<std::int64_t> since) {
  const std::int64_t a = nowMs - kResendWeekMs;
  if (!since) return a;
  const std::int64_t b = std::max(*since, nowMs - kResendMonthMs);
  return std::min(a, b);
}

// Neither blocked (here or anywhere) nor with a key that changed unseen.
rt::Task<bool> Resends::mayResend(RestoreDb db, std::string peer) {
  auto blocking = needs_->blockedIn(db, peer);
  const bool blockingSaid = co_await blocking;
  if (blockingSaid) co_return false;
  auto anywhere = needs_->blockedAnywhere(peer);
  const bool anywhereSaid = co_await anywhere;
  if (anywhereSaid) co_return false;
  auto changing = needs_->keyChanged(db, peer);
  const bool changingSaid = co_await changing;
  co_return !changingSaid;
}

rt::Task<void> Resends::resendTo(RestoreDb db, std::string peer, ResendArgs args) {
  try {
    const std::int64_t t = rt::appClock().nowMs();
    const auto last = resentAt_.find(peer);
    if (t - (last == resentAt_.end() ? 0 : last->second) < kResendGapMs) co_return;
    auto asking = mayResend(db, peer);
    const bool may = co_await asking;
    if (!may) co_return;
    resentAt_[peer] = t;
    const std::int64_t start = args.floor ? *args.floor : resendFrom(t, args.since);
    auto resending = needs_->resendUndelivered(db, peer, start);
    const std::int64_t n = co_await resending;
    std::int64_t m = 0;
    if (args.since && *args.since <= t) {
      auto requeue = needs_->requeueTakenSince(db, peer, *args.since);
      m = co_await requeue;
    }
    if (m > 0) db::note("resend: " + std::to_string(m) + " unsends and edits go again");
    if (n > 0) {
      db::note("resend: " + std::to_string(n) + " undelivered to " + peer + " go again");
      needs_->bumpChat(peer);
    }
    if (n > 0 || m > 0) needs_->runOutbox();
  } catch (...) {
    db::note("resend to " + peer + " failed: " + rt::errorTypeName(std::current_exception()));
  }
}

rt::Task<void> Resends::resendGroupsAfterRestore(std::string peer, bool skipOwe, std::optional<std::int64_t> since) {
  std::vector<RestoreDb> dbs;
  if (auto e = needs_->everyday()) dbs.push_back(e);
  if (auto v = needs_->openVault()) dbs.push_back(v);
  for (const auto& d : dbs) {
    try {
      auto resending = resendGroupTextsTo(d, peer, since);
      co_await resending;
    } catch (...) {
      db::note("resend: group texts not owed (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  if (skipOwe) co_return;
  try {
    auto hidden = needs_->hiddenWhileShut(peer);
    const bool isHidden = co_await hidden;
    if (isHidden) {
      auto owing = oweResend(peer, since);
      co_await owing;
    }
  } catch (...) {
    db::note("resend: not owed (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> Resends::resendGroupTextsTo(RestoreDb db, std::string peer, std::optional<std::int64_t> since) {
  const std::int64_t t = rt::appClock().nowMs();
  if (since && t < *since) co_return;
  if (needs_->decoyDb(db)) co_return;
  const std::string key = needs_->dbFileName(db) + "|" + peer;
  const auto last = groupResentAt_.find(key);
  if (t - (last == groupResentAt_.end() ? 0 : last->second) < kResendGapMs) co_return;
  auto asking = mayResend(db, peer);
  const bool may = co_await asking;
  if (!may) co_return;
  groupResentAt_[key] = t;
  // Without since, only the group texts are owed again: nothing was taken back
  // since a start the peer named.
  if (since) {
    auto requeue = needs_->requeueGroupTakenSince(db, peer, t, *since);
    const std::int64_t n = co_await requeue;
    if (n > 0) {
      db::note("resend: " + std::to_string(n) + " group unsends and edits go again");
      if (!needs_->groupLanesHeld()) needs_->runGroupControlLanes();
    }
  }
  const std::int64_t floor = std::max(since.value_or(t - kGroupResendBackMs), t - kGroupResendBackMs);
  auto owing = needs_->oweGroupTextsAfterRestore(db, peer, floor, needs_->ownId(), t, resendDayStart(floor));
  const std::int64_t m = co_await owing;
  if (m != 0) {
    db::note("resend: " + std::to_string(m) + " group texts owed again");
    needs_->advanceOwedGroupTick();
    if (needs_->torReady()) needs_->runOwedGroupLane();
  }
}

rt::Task<void> Resends::oweResend(std::string peer, std::optional<std::int64_t> since) {
  const std::int64_t t = rt::appClock().nowMs();
  auto anywhere = needs_->blockedAnywhere(peer);
  const bool anywhereSaid = co_await anywhere;
  if (anywhereSaid) co_return;
  const auto last = owedResendAt_.find(peer);
  if (t - (last == owedResendAt_.end() ? 0 : last->second) < kResendGapMs) co_return;
  auto sealing = needs_->sealResendOwed(peer, t, since);
  const bool sealingSaid = co_await sealing;
  if (sealingSaid) owedResendAt_[peer] = t;
}

// ---- the restoring side ----------------------------------------------------------------------

rt::Task<bool> markRestoredIdentities(RestoreIdentities& ids, std::optional<std::int64_t> backupTime) {
  bool all = true;
  std::vector<IdentityRowSeen> rows;
  try {
    auto listing = ids.identities();
    rows = co_await listing;
  } catch (...) {
    db::note("restore: identities not read (" + rt::errorTypeName(std::current_exception()) + ")");
    co_return false;
  }
  for (const auto& row : rows) {
    if (row.retired || row.id == 0 || row.kind == "pool") continue;
    try {
      auto marking = ids.markRestored(row.id, backupTime);
      co_await marking;
    } catch (...) {
      db::note("restore: identity " + std::to_string(row.id) + " not marked (" +
               rt::errorTypeName(std::current_exception()) + ")");
      all = false;
    }
  }
  co_return all;
}

rt::Task<bool> afterRestore(RestoreIdentities& ids) {
  const std::int64_t t = rt::appClock().nowMs();
  bool all = true;
  std::vector<IdentityRowSeen> rows;
  try {
    auto listing = ids.identities();
    rows = co_await listing;
  } catch (...) {
    db::note("restore: identities not read (" + rt::errorTypeName(std::current_exception()) + ")");
    all = false;
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (const auto& row : rows) {
    if (row.retired) continue;
    try {
      if (row.kind == "pool") {
        auto retiring = ids.retire(row.id, t);
        co_await retiring;
        continue;
      }
      auto dropping = ids.dropUnusedOneTime(row.id);
      co_await dropping;
      auto making = ids.newSessionPreKeys(row.id, t);
      co_await making;
    } catch (...) {
      db::note("restore: identity " + std::to_string(row.id) + " not settled (" +
               rt::errorTypeName(std::current_exception()) + ")");
      all = false;
    }
  }
  db::note(std::string("restore: invites and session prekeys made again (ok=") + (all ? "true" : "false") + ")");
  co_return all;
}

rt::Task<bool> VaultRestoreCuts::cutVaultDevices(const db::Db& vault, std::int64_t at) {
  if (!vault) return rt::ready(false);
  return db::restoreCutsVaultDevices(*vault, at);
}

// ---- stand-ins -------------------------------------------------------------------------------

rt::Task<bool> NotYetResendNeeds::blockedIn(RestoreDb, std::string) {
  asked("blockedIn");
  return rt::ready(true);
}
rt::Task<bool> NotYetResendNeeds::blockedAnywhere(std::string) {
  asked("blockedAnywhere");
  return rt::ready(true);
}
rt::Task<bool> NotYetResendNeeds::keyChanged(RestoreDb, std::string) {
  asked("keyChanged");
  return rt::ready(true);
}
rt::Task<std::int64_t> NotYetResendNeeds::resendUndelivered(RestoreDb, std::string, std::int64_t) {
  return rt::failedWith<std::int64_t>(refused("resendUndelivered"));
}
rt::Task<std::int64_t> NotYetResendNeeds::requeueTakenSince(RestoreDb, std::string, std::int64_t) {
  return rt::failedWith<std::int64_t>(refused("requeueTakenSince"));
}
void NotYetResendNeeds::bumpChat(const std::string&) { asked("bumpChat"); }
void NotYetResendNeeds::runOutbox() { asked("runOutbox"); }
RestoreDb NotYetResendNeeds::everyday() {
  asked("everyday");
  return nullptr;
}
RestoreDb NotYetResendNeeds::openVault() {
  asked("openVault");
  return nullptr;
}
bool NotYetResendNeeds::decoyDb(const RestoreDb&) {
  asked("decoyDb");
  return true;
}
std::string NotYetResendNeeds::dbFileName(const RestoreDb&) {
  asked("dbFileName");
  return {};
}
rt::Task<std::int64_t> NotYetResendNeeds::requeueGroupTakenSince(RestoreDb, std::string, std::int64_t, std::int64_t) {
  return rt::failedWith<std::int64_t>(refused("requeueGroupTakenSince"));
}
bool NotYetResendNeeds::groupLanesHeld() {
  asked("groupLanesHeld");
  return true;
}
void NotYetResendNeeds::runGroupControlLanes() { asked("runGroupControlLanes"); }
std::string NotYetResendNeeds::ownId() {
  asked("ownId");
  return {};
}
rt::Task<std::int64_t> NotYetResendNeeds::oweGroupTextsAfterRestore(RestoreDb, std::string, std::int64_t, std::string,
                                                                    std::int64_t, std::int64_t) {
  return rt::failedWith<std::int64_t>(refused("oweGroupTextsAfterRestore"));
}
void NotYetResendNeeds::advanceOwedGroupTick() { asked("advanceOwedGroupTick"); }
bool NotYetResendNeeds::torReady() {
  asked("torReady");
  return false;
}
void NotYetResendNeeds::runOwedGroupLane() { asked("runOwedGroupLane"); }
rt::Task<bool> NotYetResendNeeds::hiddenWhileShut(std::string) {
  asked("hiddenWhileShut");
  return rt::ready(false);
}
rt::Task<bool> NotYetResendNeeds::sealResendOwed(std::string, std::int64_t, std::optional<std::int64_t>) {
  return rt::failedWith<bool>(refused("sealResendOwed"));
}

rt::Task<std::vector<IdentityRowSeen>> NotYetRestoreIdentities::identities() {
  return rt::failedWith<std::vector<IdentityRowSeen>>(refused("identities"));
}
rt::Task<void> NotYetRestoreIdentities::retire(int, std::int64_t) { return rt::failedWith<void>(refused("retire")); }
rt::Task<void> NotYetRestoreIdentities::markRestored(int, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("markRestored"));
}
rt::Task<void> NotYetRestoreIdentities::dropUnusedOneTime(int) {
  return rt::failedWith<void>(refused("dropUnusedOneTime"));
}
rt::Task<void> NotYetRestoreIdentities::newSessionPreKeys(int, std::int64_t) {
  return rt::failedWith<void>(refused("newSessionPreKeys"));
}

}  // namespace velmo::contacts
