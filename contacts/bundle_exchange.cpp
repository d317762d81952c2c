#include "contacts/bundle_exchange.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"
#include "signal_ffi/ls_error.h"

namespace velmo::contacts {

namespace {

std::string ctlLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The identity key of a card: base64 of a JSON bundle whose "identityKey" is
// base64 too. None for a card that does not read.
std::optional<std::vector<std::uint8_t>> ctlCardIdentity(const std::string& card) {
  auto json = rt::fromBase64(card);
  if (!json) return std::nullopt;
  const std::string text(json->begin(), json->end());
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto key = doc.find("identityKey");
  if (key == doc.end() || !key->is_string()) return std::nullopt;
  return rt::fromBase64(key->get<std::string>());
}

// Byte 5 followed by the 32-byte relay key.
std::optional<std::vector<std::uint8_t>> ctlXIdentity(const std::string& relayKey) {
  auto raw = rt::fromHex(ctlLower(relayKey));
  if (!raw || raw->size() != 32) return std::nullopt;
  std::vector<std::uint8_t> key{5};
  key.insert(key.end(), raw->begin(), raw->end());
  return key;
}

std::string ctlTypeOf(std::exception_ptr e) { return rt::errorTypeName(e); }

rt::Task<bool> ctlAskOrFalse(std::shared_ptr<BundleNeeds> needs, std::string peer, std::int64_t now) {
  try {
    auto asking = needs->askToStartAfresh(peer, now);
    const bool asked = co_await asking;
    co_return asked;
  } catch (...) {
    db::note("afresh: ask failed (" + ctlTypeOf(std::current_exception()) + ")");
    co_return false;
  }
}

}  // namespace

std::int64_t afreshGap(BundleNeeds& needs) { return 600'000 + static_cast<std::int64_t>(needs.uniform(1'200'000)); }

rt::Task<bool> BundleExchange::sendBundleCtl(std::string peer, bool want) {
  try {
    if (needs_->devId(peer)) co_return false;
    if (needs_->everydayHeld()) {
      auto it = owed_.find(peer);
      if (it == owed_.end()) {
        owed_[peer] = want;
      } else if (want) {
        it->second = true;
      }
      co_return false;
    }
    const std::int64_t now = rt::appClock().nowMs();
    const std::string key = peer + ":" + (want ? "true" : "false");
    if (!needs_->noteCtlSent(key, now)) co_return false;
    auto reaching = needs_->reach(peer);
    const std::optional<BundleReach> reach = co_await reaching;
    if (!reach) co_return false;
    auto blocking = needs_->blockedAnywhere(peer);
    const bool blocked = co_await blocking;
    if (blocked || reach->xpub.empty()) co_return false;
    auto choosing = needs_->identForSeal(peer);
    const int ident = co_await choosing;
    auto carding = needs_->cardOf(ident);
    const std::string card = co_await carding;
    nlohmann::ordered_json ctl;
    ctl["wrem_ctl"] = "bundle";
    if (ident == 0) ctl["from"] = needs_->ownId();
    ctl["bundle"] = card;
    ctl["want"] = want;
    auto dooring = needs_->doorFor(peer, ctl.dump());
    const auto [ident2, text] = co_await dooring;
    if (ident2 != ident) co_return false;
    auto sending = needs_->relaySend(ident2, reach->xpub, text);
    const std::string answer = co_await sending;
    db::note(std::string("bundle ctl (want=") + (want ? "true" : "false") + ") to " + peer + ": " + answer);
    co_return answer == "ok";
  } catch (...) {
    db::note("bundle ctl to " + peer + " failed: " + rt::errorText(std::current_exception()));
    co_return false;
  }
}

rt::Task<void> BundleExchange::replayOwed() {
  if (needs_->everydayHeld()) co_return;
  auto owed = std::move(owed_);
  owed_.clear();
  for (const auto& [peer, want] : owed) {
    auto sending = sendBundleCtl(peer, want);
    co_await sending;
  }
}

rt::Task<void> BundleExchange::handleBundleCtl(std::string relayKey, std::string text, std::string seenId) {
  if (needs_->isHeal(text)) {
    try {
      auto taking = needs_->takeHeal(relayKey, text, seenId);
      co_await taking;
    } catch (...) {
      db::note("bundle ctl handle failed: " + rt::errorText(std::current_exception()));
    }
    co_return;
  }
  try {
    auto handling = handle(relayKey, text, seenId);
    co_await handling;
  } catch (...) {
    db::note("bundle ctl handle failed: " + rt::errorText(std::current_exception()));
  }
  try {
    auto marking = needs_->markSeen(seenId);
    co_await marking;
  } catch (...) {
    db::note("bundle ctl not marked seen: " + rt::errorText(std::current_exception()));
  }
}

rt::Task<void> BundleExchange::handle(std::string relayKey, std::string text, std::string seenId) {
  (void)seenId;
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) co_return;
  const auto ctl = doc.find("wrem_ctl");
  if (ctl == doc.end() || !ctl->is_string() || ctl->get<std::string>() != "bundle") co_return;
  const auto fromAt = doc.find("from");
  const auto cardAt = doc.find("bundle");
  if (fromAt == doc.end() || !fromAt->is_string() || cardAt == doc.end() || !cardAt->is_string()) co_return;
  const std::string from = fromAt->get<std::string>();
  const std::string card = cardAt->get<std::string>();
  const auto wantAt = doc.find("want");
  const bool want = wantAt != doc.end() && wantAt->is_boolean() && wantAt->get<bool>();
  std::optional<std::int64_t> since;
  if (const auto s = doc.find("since"); s != doc.end() && s->is_number_integer()) since = s->get<std::int64_t>();

  if (from.empty() || needs_->devId(from) || needs_->devIdClaim(from)) co_return;
  auto reaching = needs_->reach(from);
  const std::optional<BundleReach> reach = co_await reaching;
  if (!reach) co_return;
  auto blocking = needs_->blockedAnywhere(from);
  const bool blockingSaid = co_await blocking;
  if (blockingSaid) co_return;
  if (ctlLower(reach->xpub) != ctlLower(relayKey)) {
    db::note("bundle ctl: xpub mismatch for " + from + ", dropped");
    co_return;
  }
  const auto cardKey = ctlCardIdentity(card);
  auto storing = needs_->storedIdentityKey(from);
  const auto stored = co_await storing;
  const auto expected = stored ? stored : ctlXIdentity(relayKey);
  if (!cardKey || !expected || *cardKey != *expected) {
    db::note("bundle ctl: identity mismatch for " + from + ", dropped");
    co_return;
  }
  auto holding = needs_->hasSession(from);
  const bool holdingSaid = co_await holding;
  if (holdingSaid) {
    db::note("bundle ctl: a session is held with " + from + ", refused");
    co_return;
  }
  if (!reach->backPaired && reach->everyday) {
    auto noting = needs_->notePairSeen(from);
    co_await noting;
  }
  if (reach->db) {
    auto keeping = needs_->storePeerBundle(reach->db, from, card);
    co_await keeping;
  }
  const bool asked = needs_->takeHealAsked(from);
  bool taken = false;
  if (want || asked) {
    bool classic = false;
    bool rebuild = false;
    try {
      auto processing = needs_->processCard(from, card);
      co_await processing;
    } catch (const signal::ClassicRefused&) {
      classic = true;
    } catch (...) {
      rebuild = true;
    }
    if (rebuild) {
      try {
        auto rebuilding = needs_->rebuildCard(from, card);
        co_await rebuilding;
      } catch (const signal::ClassicRefused&) {
        classic = true;
      }
    }
    if (classic) {
      db::note("bundle ctl: a card without a kyber prekey from " + from);
      co_return;
    }
    taken = true;
    db::note("healed session for " + from + " (bundle exchange)");
    needs_->owedDueFor(from);
  }
  needs_->cardCame(from);
  if (!want) co_return;
  rt::detach(sendBundleCtl(from, false), "bundle ctl answer");
  if (!taken) co_return;
  if (!reach->db) {
    auto owing = needs_->oweResend(from, since);
    co_await owing;
  } else {
    auto resending = needs_->resendTo(reach->db, from, since);
    co_await resending;
  }
  if (since) {
    auto groups = needs_->resendGroupsAfterRestore(from, !reach->db, since);
    co_await groups;
  }
}

std::optional<signal::LsBundle> BundleExchange::afreshCard(const std::string& peer) {
  needs_->waitForCard(peer);
  needs_->addAfreshFirst(peer);
  return std::nullopt;
}

rt::Task<void> BundleExchange::askAfresh() {
  if (!afreshPass_) {
    std::weak_ptr<bool> alive = alive_;
    auto round = askAfreshRound(rt::appClock().nowMs());
    if (!round.done()) {
      afreshPass_ = round;
      auto clearing = round.then([this, alive] {
        if (alive.lock()) afreshPass_.reset();
      });
      (void)clearing;
    }
    return round;
  }
  return *afreshPass_;
}

rt::Task<void> BundleExchange::askAfreshRound(std::int64_t now) {
  try {
    if (needs_->everydayHeld()) co_return;
    if (!needs_->mainHasRestored() || now < nextAfreshAt_) co_return;
    nextAfreshAt_ = now + afreshGap(*needs_);
    auto reading = needs_->unaskedIds();
    std::set<std::string> unasked = co_await reading;
    auto dropping = needs_->dropRestoredWhenDone(unasked);
    const bool droppingSaid = co_await dropping;
    if (droppingSaid) co_return;

    std::vector<std::string> first = needs_->afreshFirst();
    auto listing = needs_->contactIds();
    std::vector<std::string> rest = co_await listing;
    auto shuffle = [this](std::vector<std::string>& v) {
      for (std::size_t i = v.size(); i > 1; --i) {
        const std::size_t j = needs_->uniform(static_cast<std::uint32_t>(i));
        std::swap(v[i - 1], v[j]);
      }
    };
    shuffle(first);
    shuffle(rest);
    std::vector<std::string> candidates;
    std::set<std::string> seen;
    for (auto* list : {&first, &rest}) {
      for (const auto& id : *list) {
        if (seen.insert(id).second) candidates.push_back(id);
      }
    }

    int asks = 0;
    for (const auto& id : candidates) {
      if (asks >= kAsksPerPass || needs_->everydayHeld()) break;
      if (needs_->devId(id)) continue;
      auto looking = needs_->sessionOf(id);
      const AfreshSession session = co_await looking;
      if (session != AfreshSession::restored) {
        needs_->dropAfreshFirst(id);
        continue;
      }
      auto due = needs_->askDue(id, now);
      const bool dueSaid = co_await due;
      if (!dueSaid) continue;
      auto asking = askOnce(id, now);
      const bool askingSaid = co_await asking;
      if (!askingSaid) continue;
      ++asks;
      needs_->dropAfreshFirst(id);
    }
  } catch (...) {
    db::note("afresh: pass failed (" + ctlTypeOf(std::current_exception()) + ")");
  }
}

rt::Task<bool> BundleExchange::askOnce(std::string peer, std::int64_t now) {
  if (auto it = asksInFlight_.find(peer); it != asksInFlight_.end()) return it->second;
  auto asking = ctlAskOrFalse(needs_, peer, now);
  if (!asking.done()) {
    asksInFlight_.emplace(peer, asking);
    std::weak_ptr<bool> alive = alive_;
    auto clearing = asking.then([this, alive, peer](bool) {
      if (alive.lock()) asksInFlight_.erase(peer);
    });
    (void)clearing;
  }
  return asking;
}

std::optional<rt::Task<void>> BundleExchange::pendingAsk(const std::string& peer) const {
  const auto it = asksInFlight_.find(peer);
  if (it == asksInFlight_.end()) return std::nullopt;
  return it->second.then([](bool) {});
}

rt::Task<std::optional<signal::LsBundle>> AfreshCards::freshCard(const std::string& peer) {
  if (BundleExchange* e = exchange_()) return rt::ready(e->afreshCard(peer));
  return rt::ready(std::optional<signal::LsBundle>());
}

// ---- the stand-in ----------------------------------------------------------------------------

bool NotYetBundleNeeds::devId(const std::string&) { return false; }
bool NotYetBundleNeeds::devIdClaim(const std::string&) {
  asked("devIdClaim");
  return true;
}
bool NotYetBundleNeeds::everydayHeld() {
  asked("everydayHeld");
  return true;
}
rt::Task<std::optional<BundleReach>> NotYetBundleNeeds::reach(std::string) {
  asked("reach");
  return rt::ready(std::optional<BundleReach>());
}
rt::Task<bool> NotYetBundleNeeds::blockedAnywhere(std::string) {
  asked("blockedAnywhere");
  return rt::ready(true);
}
rt::Task<int> NotYetBundleNeeds::identForSeal(std::string) { return rt::failedWith<int>(refused("identForSeal")); }
std::string NotYetBundleNeeds::ownId() {
  asked("ownId");
  return {};
}
rt::Task<std::string> NotYetBundleNeeds::cardOf(int) { return rt::failedWith<std::string>(refused("cardOf")); }
rt::Task<std::pair<int, std::string>> NotYetBundleNeeds::doorFor(std::string, std::string) {
  return rt::failedWith<std::pair<int, std::string>>(refused("doorFor"));
}
rt::Task<std::string> NotYetBundleNeeds::relaySend(int, std::string, std::string) {
  return rt::failedWith<std::string>(refused("relaySend"));
}
bool NotYetBundleNeeds::noteCtlSent(const std::string&, std::int64_t) {
  asked("noteCtlSent");
  return false;
}
bool NotYetBundleNeeds::takeHealAsked(const std::string&) {
  asked("takeHealAsked");
  return false;
}
bool NotYetBundleNeeds::isHeal(const std::string&) {
  asked("isHeal");
  return false;
}
rt::Task<void> NotYetBundleNeeds::takeHeal(std::string, std::string, std::string) {
  return rt::failedWith<void>(refused("takeHeal"));
}
std::vector<std::string> NotYetBundleNeeds::afreshFirst() {
  asked("afreshFirst");
  return {};
}
void NotYetBundleNeeds::addAfreshFirst(const std::string&) { asked("addAfreshFirst"); }
void NotYetBundleNeeds::dropAfreshFirst(const std::string&) { asked("dropAfreshFirst"); }
rt::Task<bool> NotYetBundleNeeds::askToStartAfresh(std::string, std::int64_t) {
  return rt::failedWith<bool>(refused("askToStartAfresh"));
}
rt::Task<std::optional<std::vector<std::uint8_t>>> NotYetBundleNeeds::storedIdentityKey(std::string) {
  return rt::failedWith<std::optional<std::vector<std::uint8_t>>>(refused("storedIdentityKey"));
}
rt::Task<bool> NotYetBundleNeeds::hasSession(std::string) {
  asked("hasSession");
  return rt::ready(true);
}
rt::Task<void> NotYetBundleNeeds::notePairSeen(std::string) { return rt::failedWith<void>(refused("notePairSeen")); }
rt::Task<void> NotYetBundleNeeds::storePeerBundle(BundleDb, std::string, std::string) {
  return rt::failedWith<void>(refused("storePeerBundle"));
}
rt::Task<void> NotYetBundleNeeds::processCard(std::string, std::string) {
  return rt::failedWith<void>(refused("processCard"));
}
rt::Task<void> NotYetBundleNeeds::rebuildCard(std::string, std::string) {
  return rt::failedWith<void>(refused("rebuildCard"));
}
void NotYetBundleNeeds::owedDueFor(const std::string&) { asked("owedDueFor"); }
void NotYetBundleNeeds::cardCame(const std::string&) { asked("cardCame"); }
void NotYetBundleNeeds::waitForCard(const std::string&) { asked("waitForCard"); }
rt::Task<void> NotYetBundleNeeds::markSeen(std::string) { return rt::failedWith<void>(refused("markSeen")); }
rt::Task<void> NotYetBundleNeeds::oweResend(std::string, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("oweResend"));
}
rt::Task<void> NotYetBundleNeeds::resendTo(BundleDb, std::string, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("resendTo"));
}
rt::Task<void> NotYetBundleNeeds::resendGroupsAfterRestore(std::string, bool, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("resendGroupsAfterRestore"));
}
bool NotYetBundleNeeds::mainHasRestored() {
  asked("mainHasRestored");
  return false;
}
rt::Task<std::set<std::string>> NotYetBundleNeeds::unaskedIds() {
  return rt::failedWith<std::set<std::string>>(refused("unaskedIds"));
}
rt::Task<bool> NotYetBundleNeeds::dropRestoredWhenDone(std::set<std::string>) {
  return rt::failedWith<bool>(refused("dropRestoredWhenDone"));
}
rt::Task<std::vector<std::string>> NotYetBundleNeeds::contactIds() {
  return rt::failedWith<std::vector<std::string>>(refused("contactIds"));
}
rt::Task<AfreshSession> NotYetBundleNeeds::sessionOf(std::string) {
  return rt::failedWith<AfreshSession>(refused("sessionOf"));
}
rt::Task<bool> NotYetBundleNeeds::askDue(std::string, std::int64_t) {
  asked("askDue");
  return rt::ready(false);
}
std::uint32_t NotYetBundleNeeds::uniform(std::uint32_t) {
  asked("uniform");
  return 0;
}

}  // namespace velmo::contacts
