#include "contacts/heal_exchange.h"

#include <algorithm>
#include <cctype>

#include "app/db/heal_rows.h"
#include "app/db/wrem_db.h"
#include "runtime/error_type.h"
#include "signal/pq_restart.h"
#include "signal/signal_session.h"
#include "signal_ffi/ls_error.h"

namespace velmo::contacts {

namespace {

constexpr std::int64_t kHealExchangeHourMs = 3'600'000;

std::string healLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string healErrorType(std::exception_ptr e) { return rt::errorTypeName(std::move(e)); }


}  // namespace

// ---- the stand-in ----------------------------------------------------------------------------

bool NotYetHealNeeds::devId(const std::string&) {
  asked("devId");
  return false;
}
bool NotYetHealNeeds::devIdClaim(const std::string&) {
  asked("devIdClaim");
  return true;
}
std::optional<std::string> NotYetHealNeeds::devSeatCard() {
  asked("devSeatCard");
  return std::nullopt;
}
Task<bool> NotYetHealNeeds::hasSessionWith(std::string) {
  asked("hasSessionWith");
  co_return false;
}
Task<std::optional<Bytes>> NotYetHealNeeds::storedIdentity(signal::SignalSession&, std::string) {
  asked("storedIdentity");
  co_return std::nullopt;
}
Task<std::optional<messaging::Reach>> NotYetHealNeeds::reach(std::string) {
  asked("reach");
  co_return std::nullopt;
}
Task<bool> NotYetHealNeeds::blockedAnywhere(std::string) {
  asked("blockedAnywhere");
  co_return true;
}
Task<signal::SignalSession*> NotYetHealNeeds::signalFor(std::string) {
  asked("signalFor");
  co_return nullptr;
}
std::optional<std::string> NotYetHealNeeds::peerOfRelayKey(const std::string&) {
  asked("peerOfRelayKey");
  return std::nullopt;
}
Task<std::pair<int, std::string>> NotYetHealNeeds::doorFor(std::string, std::string) {
  throw refused("doorFor");
  co_return std::pair<int, std::string>{};
}
Task<std::string> NotYetHealNeeds::relaySend(int, std::string, std::string) {
  asked("relaySend");
  co_return std::string("error: not yet");
}
Task<signal::SealResult> NotYetHealNeeds::sealAnswer(std::string) {
  throw refused("sealAnswer");
  co_return signal::SealResult{};
}
bool NotYetHealNeeds::everydayHeld() {
  asked("everydayHeld");
  return true;
}
void NotYetHealNeeds::waitForCard(const std::string&) { asked("waitForCard"); }
void NotYetHealNeeds::cardCame(const std::string&) { asked("cardCame"); }
void NotYetHealNeeds::recardFor(const std::string&) { asked("recardFor"); }
void NotYetHealNeeds::drainOutbox() { asked("drainOutbox"); }
Task<void> NotYetHealNeeds::releaseHold(std::string) {
  asked("releaseHold");
  co_return;
}
Task<void> NotYetHealNeeds::resendTo(messaging::DbPtr, std::string, std::optional<std::int64_t>) {
  asked("resendTo");
  co_return;
}
Task<void> NotYetHealNeeds::resendGroupsAfterRestore(std::string, std::int64_t) {
  asked("resendGroupsAfterRestore");
  co_return;
}
void NotYetHealNeeds::notePqOver(const std::string&, std::int64_t) { asked("notePqOver"); }
Task<void> NotYetHealNeeds::markSeen(std::string) {
  asked("markSeen");
  co_return;
}
Task<std::optional<std::int64_t>> NotYetHealNeeds::restoredAt() {
  // Built already: the preference the restore writes.
  auto t = contacts::restoredAt();
  const std::optional<std::int64_t> at = co_await t;
  co_return at;
}
void NotYetHealNeeds::chatChanged(const std::string&) { asked("chatChanged"); }

// ---- the exchange ----------------------------------------------------------------------------

HealExchange::HealExchange(std::shared_ptr<HealNeeds> needs, rt::Clock& clock)
    : needs_(needs ? std::move(needs) : std::make_shared<NotYetHealNeeds>()), clock_(clock) {}

void HealExchange::trace(const std::string& line) {
  if (trace_) trace_(line);
}

void HealExchange::pruneHeal() {
  const std::int64_t cut = clock_.nowMs() - kHealPruneMs;
  std::erase_if(askedAt_, [cut](const auto& e) { return e.second < cut; });
  std::erase_if(sentAt_, [cut](const auto& e) { return e.second < cut; });
}

void HealExchange::wantHeal(const std::string& peer) {
  pruneHeal();
  askedAt_[peer] = clock_.nowMs();
}

Task<bool> HealExchange::olderPeer(std::string peer, messaging::DbPtr db) {
  if (!db) co_return false;
  try {
    auto rowTask = db->getContact(peer);
    std::optional<db::Row> row = co_await rowTask;
    if (!row) co_return olderVelmo(std::nullopt);
    co_return olderVelmo((*row)["caps"].asText());
  } catch (...) {
    co_return false;
  }
}

Task<bool> HealExchange::askToStartAfresh(std::string peer, std::optional<std::int64_t> now) {
  try {
    if (needs_->devId(peer)) co_return false;
    auto hasTask = needs_->hasSessionWith(peer);
    const bool has = co_await hasTask;
    if (!has) co_return false;
    auto reachTask = needs_->reach(peer);
    std::optional<messaging::Reach> reach = co_await reachTask;
    if (!reach) co_return false;
    auto blockedTask = needs_->blockedAnywhere(peer);
    const bool blocked = co_await blockedTask;
    if (blocked) co_return false;
    auto sessionTask = needs_->signalFor(peer);
    signal::SignalSession* session = co_await sessionTask;
    if (!session) co_return false;

    const std::int64_t t = now ? *now : clock_.nowMs();
    auto restoredTask = session->sealsOnRestored(peer);
    const bool restored = co_await restoredTask;
    std::optional<std::int64_t> since;
    if (restored) {
      if (!reach->on) co_return false;
      auto acceptedTask = reach->on->isAccepted(peer);
      const bool accepted = co_await acceptedTask;
      if (!accepted) co_return false;
      const std::int64_t r = session->restoredFrom().value_or(t);
      since = db::healDayHour(r);
      try {
        db::Db d = co_await reach->on->open();
        auto sinceTask = db::healSinceFor(*d, peer, r);
        since = co_await sinceTask;
      } catch (...) {
        trace("heal: since not read (" + healErrorType(std::current_exception()) + ")");
      }
    } else {
      auto olderTask = olderPeer(peer, reach->on);
      const bool older = co_await olderTask;
      if (older) co_return false;
    }

    auto sendTask = sendHeal(peer, session, t, since);
    const bool sent = co_await sendTask;
    if (sent) {
      wantHeal(peer);
      if (!restored) needs_->waitForCard(peer);
      try {
        // The heal went out whatever becomes of the count of asks.
        auto askedTask = session->noteAsked(peer, t);
        co_await askedTask;
      } catch (...) {
        trace("heal: ask not counted (" + healErrorType(std::current_exception()) + ")");
      }
    }
    co_return sent;
  } catch (...) {
    trace("heal: no ask for " + peer + " (" + healErrorType(std::current_exception()) + ")");
    co_return false;
  }
}

Task<bool> HealExchange::sendHeal(std::string peer, signal::SignalSession* session, std::int64_t t,
                                  std::optional<std::int64_t> since) {
  if (needs_->everydayHeld() || !session) co_return false;
  const std::string key = peer + ":heal";
  const auto last = sentAt_.find(key);
  if (t - (last == sentAt_.end() ? 0 : last->second) < kHealSendGapMs) co_return false;
  pruneHeal();
  // The slot is taken before anything can fail, so a failed attempt waits its minute too.
  sentAt_[key] = t;
  try {
    auto reachTask = needs_->reach(peer);
    std::optional<messaging::Reach> reach = co_await reachTask;
    if (!reach || reach->xpub.empty()) co_return false;
    auto theirsTask = needs_->storedIdentity(*session, peer);
    std::optional<Bytes> theirs = co_await theirsTask;
    if (!theirs) co_return false;
    auto frameTask = makeHeal(*session, t, *theirs, since);
    const Bytes frame = co_await frameTask;
    auto doorTask = needs_->doorFor(peer, healWire(frame));
    const std::pair<int, std::string> door = co_await doorTask;
    if (door.first != session->ident()) co_return false;
    auto sendTask = needs_->relaySend(door.first, reach->xpub, door.second);
    const std::string answer = co_await sendTask;
    trace("heal to " + peer + " (restored=" + (since ? "true" : "false") + "): " + answer);
    co_return answer == "ok";
  } catch (...) {
    trace("heal to " + peer + " failed (" + healErrorType(std::current_exception()) + ")");
    co_return false;
  }
}

Task<bool> HealExchange::heldUnreadable(signal::SignalSession* session, std::string peer) {
  if (!session) co_return false;
  auto loadTask = session->sessionStore().load(peer);
  std::optional<signal::Secret> stored = co_await loadTask;
  if (!stored) co_return false;
  try {
    (void)session->lib().sessionInfo(*stored);
  } catch (const signal::LsError&) {
    co_return true;
  }
  co_return false;
}

Task<void> HealExchange::takeHeal(std::string relayKey, Bytes frame, std::string seenId) {
  try {
    auto takeTask = takeHealNow(relayKey, std::move(frame));
    (void)co_await takeTask;
  } catch (...) {
    trace("heal: not taken (" + healErrorType(std::current_exception()) + ")");
  }
  try {
    auto seenTask = needs_->markSeen(seenId);
    co_await seenTask;
  } catch (...) {
    trace("heal: not marked seen (" + healErrorType(std::current_exception()) + ")");
  }
}

// True when the heal was taken; false when it was dropped.
Task<bool> HealExchange::takeHealNow(std::string relayKey, Bytes frame) {
  std::optional<std::string> found = needs_->peerOfRelayKey(relayKey);
  if (!found) found = needs_->peerOfRelayKey(healLower(relayKey));
  if (!found) co_return false;
  const std::string peer = *found;

  if (needs_->devId(peer) || needs_->devIdClaim(peer)) co_return false;
  auto reachTask = needs_->reach(peer);
  std::optional<messaging::Reach> reach = co_await reachTask;
  // The heal must come from the contact's own relay key; an unknown key never matches.
  if (!reach || reach->xpub.empty() || healLower(reach->xpub) != healLower(relayKey)) co_return false;
  auto blockedTask = needs_->blockedAnywhere(peer);
  const bool blocked = co_await blockedTask;
  if (blocked || !reach->on) co_return false;
  messaging::DbPtr wdb = reach->on;
  auto acceptedTask = wdb->isAccepted(peer);
  const bool accepted = co_await acceptedTask;
  if (!accepted) co_return false;
  auto sessionTask = needs_->signalFor(peer);
  signal::SignalSession* session = co_await sessionTask;
  if (!session) co_return false;

  signal::LsHeal heal;
  try {
    heal = session->lib().parseHeal(frame);
  } catch (const signal::LsError& e) {
    trace(std::string("heal: refused by the parser (") + e.what() + ")");
    co_return false;
  }
  auto theirsTask = needs_->storedIdentity(*session, peer);
  std::optional<Bytes> theirs = co_await theirsTask;
  if (!theirs) co_return false;

  const std::int64_t t = clock_.nowMs();
  const Bytes mine = session->identity().publicKey;
  auto cutTask = needs_->restoredAt();
  const std::optional<std::int64_t> cut = co_await cutTask;
  db::Db d = co_await wdb->open();
  auto lastTask = db::lastHealOf(*d, peer);
  const std::optional<std::int64_t> last = co_await lastTask;

  if (auto refusal = checkHeal(heal, *theirs, last, mine, t, cut)) {
    trace("heal: refused (" + std::string(nameOf(*refusal)) + ")");
    co_return false;
  }

  pruneHeal();
  // Crossing heals: the side whose key sorts first keeps its own heal.
  if (askedAt_.count(peer) != 0 && signal::keyBefore(mine, heal.from)) co_return false;
  const auto taken = takenAt_.find(peer);
  if (taken != takenAt_.end() && t - taken->second < kHealTakeGapMs) co_return false;

  auto nonceTask = db::noteHealNonce(*d, session->ident(), heal.nonce, t, peer);
  const bool fresh = co_await nonceTask;
  if (!fresh) co_return false;

  std::exception_ptr failed;
  try {
    auto processTask = session->processBundle(peer, heal.block.bundle);
    co_await processTask;
  } catch (const signal::ClassicRefused&) {
    co_return false;
  } catch (const signal::LsError&) {
    failed = std::current_exception();
  }
  if (failed) {
    // A stored session the library can no longer read is replaced outright.
    auto unreadableTask = heldUnreadable(session, peer);
    const bool unreadable = co_await unreadableTask;
    if (!unreadable) std::rethrow_exception(failed);
    auto rebuildTask = session->rebuild(peer, heal.block.bundle);
    co_await rebuildTask;
  }

  takenAt_[peer] = t;
  askedAt_.erase(peer);
  auto keepTask = db::keepLastHeal(*d, peer, heal.madeAt);
  co_await keepTask;

  try {
    auto infoTask = session->sessionInfo(peer);
    const std::optional<signal::LsSessionInfo> info = co_await infoTask;
    const bool classicBefore =
        info && std::any_of(info->previous.begin(), info->previous.end(), [](const signal::LsState& s) {
          return s.version < 4;
        });
    if (classicBefore) needs_->notePqOver(peer, t);
  } catch (const signal::LsError&) {
    // The new session reads; an old state that does not changes nothing here.
  }
  trace("heal: session rebuilt for " + peer + " (restored=" + (heal.restored ? "true" : "false") + ")");

  auto notedTask = noteHealed(wdb, peer, t, heal.restored);
  co_await notedTask;
  auto answerTask = answerHeal(peer);
  co_await answerTask;
  needs_->cardCame(peer);

  std::optional<std::int64_t> since;
  if (heal.restored) since = static_cast<std::int64_t>(heal.since) * kHealExchangeHourMs;
  auto resendTask = needs_->resendTo(wdb, peer, since);
  co_await resendTask;
  if (since) {
    auto groupsTask = needs_->resendGroupsAfterRestore(peer, *since);
    co_await groupsTask;
  }
  co_return true;
}

Task<void> HealExchange::noteHealed(messaging::DbPtr wdb, std::string peer, std::int64_t t, bool restored) {
  try {
    auto rowTask = wdb->getContact(peer);
    const std::optional<db::Row> row = co_await rowTask;
    const std::optional<std::string> verified = row ? (*row)["verified_key"].asText() : std::nullopt;
    const bool held = verified && !verified->empty();
    db::Db d = co_await wdb->open();
    auto lineTask = db::addHealLine(*d, peer, t, restored ? db::kHealLineRestored : db::kHealLineRenewed, held);
    co_await lineTask;
    needs_->chatChanged(peer);
  } catch (...) {
    trace("heal: line not kept (" + healErrorType(std::current_exception()) + ")");
  }
}

Task<void> HealExchange::answerHeal(std::string peer) {
  try {
    auto reachTask = needs_->reach(peer);
    std::optional<messaging::Reach> reach = co_await reachTask;
    if (!reach || reach->xpub.empty()) co_return;
    auto sealTask = needs_->sealAnswer(peer);
    const signal::SealResult sealed = co_await sealTask;
    auto sendTask = needs_->relaySend(sealed.ident, reach->xpub, sealed.cipher);
    const std::string answer = co_await sendTask;
    trace("heal: answered " + peer + ": " + answer);
  } catch (...) {
    trace("heal: not answered (" + healErrorType(std::current_exception()) + ")");
  }
}

Task<void> HealExchange::healSoon(std::string peer) {
  try {
    auto sessionTask = needs_->signalFor(peer);
    signal::SignalSession* session = co_await sessionTask;
    if (session) {
      auto restoredTask = session->sealsOnRestored(peer);
      const bool restored = co_await restoredTask;
      if (restored) {
        afreshFirst_.insert(peer);
        co_return;
      }
    }
  } catch (...) {
    trace("heal: soon not read (" + healErrorType(std::current_exception()) + ")");
  }
  auto askTask = askToStartAfresh(peer);
  (void)co_await askTask;
}

Task<void> HealExchange::releaseHealHold(std::string peer) {
  try {
    auto releaseTask = needs_->releaseHold(peer);
    co_await releaseTask;
  } catch (...) {
    trace("heal: hold not cleared (" + healErrorType(std::current_exception()) + ")");
  }
  needs_->recardFor(peer);
  needs_->chatChanged(peer);
  needs_->drainOutbox();
}

Task<bool> HealExchange::pausedForUpdate(std::string peer) {
  if (needs_->devId(peer)) co_return false;
  try {
    auto sessionTask = needs_->signalFor(peer);
    signal::SignalSession* session = co_await sessionTask;
    if (!session) co_return false;
    auto reachTask = needs_->reach(peer);
    std::optional<messaging::Reach> reach = co_await reachTask;
    if (!reach) co_return false;
    auto restoredTask = session->sealsOnRestored(peer);
    const bool restored = co_await restoredTask;
    if (!restored) co_return false;
    auto olderTask = olderPeer(peer, reach->on);
    const bool older = co_await olderTask;
    co_return older;
  } catch (...) {
    trace("heal: pause not read (" + healErrorType(std::current_exception()) + ")");
    co_return false;
  }
}

Task<bool> HealExchange::healSession(std::string peer) {
  try {
    std::optional<std::string> card;
    if (needs_->devId(peer)) {
      card = needs_->devSeatCard();
    } else {
      auto reachTask = needs_->reach(peer);
      std::optional<messaging::Reach> reach = co_await reachTask;
      if (reach) card = reach->bundle;
    }
    if (!card || card->empty()) co_return false;
    auto sessionTask = needs_->signalFor(peer);
    signal::SignalSession* session = co_await sessionTask;
    if (!session) co_return false;
    const signal::LsBundle bundle = signal::SignalSession::lsBundleOf(session->lib(), *card);
    auto rebuildTask = session->rebuild(peer, bundle);
    co_await rebuildTask;
    trace("healed session for " + peer);
    co_return true;
  } catch (const std::exception& e) {
    trace("heal session failed for " + peer + ": " + e.what());
    co_return false;
  } catch (...) {
    trace("heal session failed for " + peer + ": unknown");
    co_return false;
  }
}

}  // namespace velmo::contacts
