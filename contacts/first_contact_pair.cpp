// Back-pairing: an opened first-contact message becomes a chat (a request for a
// new sender), a relay subscription to the sender's key, and an arrival.
#include <sodium.h>

#include "app/db/common.h"
#include "contacts/first_contact.h"
#include "runtime/encoding.h"
#include "vault/ports.h"

namespace velmo::contacts {

std::string wireHash(const std::string& wire) {
  std::vector<std::uint8_t> d(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
  return rt::toHex(d);
}

BackPairing::BackPairing(FirstOpening& opening, std::shared_ptr<BackPairNeeds> needs,
                         messaging::ArrivalState& arrivals)
    : opening_(opening),
      needs_(std::move(needs)),
      arrivals_(arrivals),
      opened_(kOpenedBudget, [](const FirstOpen& f) { return messaging::utf16Length(f.plain); }) {}

Task<std::optional<BackPaired>> BackPairing::backPairFromCipher(std::string wire, std::optional<Reached> reached,
                                                                std::optional<AtInvite> arrival) {
  const std::int64_t generation = arrivals_.openedGen;
  const std::string hash = wireHash(wire);
  if (!inHand_.insert(hash).second) throw std::runtime_error("back-pair: a copy in hand");
  std::optional<FirstOpen> open;
  std::optional<BackPaired> out;
  std::exception_ptr error;
  try {
    open = opened_.take(hash);
    if (!open) {
      auto opening = opening_.openFirst(wire, arrival);
      std::optional<OpenedFirst> result = co_await opening;
      if (result) {
        FirstOpen made;
        made.peer = result->wremId;
        made.plain = std::move(result->plain);
        made.env = std::move(result->env);
        open = std::move(made);
      }
    }
    if (open) {
      auto filing = backPairOpened(*open, reached);
      out = co_await filing;
    }
  } catch (...) {
    error = std::current_exception();
  }
  inHand_.erase(hash);
  if (error) {
    // A refusal never opened anything; a filing that failed keeps what was opened,
    // unless the opened copies were dropped meanwhile.
    bool refused = false;
    try {
      std::rethrow_exception(error);
    } catch (const FirstRefused&) {
      refused = true;
    } catch (...) {
    }
    if (!refused && open && generation == arrivals_.openedGen) {
      db::note("back-pair: kept as opened, not filed (" + db::errorType(error) + ")");
      opened_.put(hash, std::move(*open));
    }
    std::rethrow_exception(error);
  }
  co_return out;
}

Task<std::optional<BackPaired>> BackPairing::backPairOpened(FirstOpen& open, std::optional<Reached> reached) {
  const std::string xPub = open.env.senderXPub.value_or("");
  if (needs_->devCardClaim(open.peer, open.env.senderXPub)) co_return std::nullopt;
  {
    auto settling = needs_->settled(open.peer);
    co_await settling;
  }
  if (!open.refiled && open.env.senderWremId && open.peer == *open.env.senderWremId) {
    auto asking = needs_->hiddenKeyDiffers(open.peer, open.env);
    const bool differs = co_await asking;
    if (differs) {
      auto refiling = needs_->refile(open.peer);
      std::optional<std::string> moved = co_await refiling;
      if (!moved) co_return std::nullopt;
      open.peer = *moved;
      open.refiled = true;
    }
  }
  const std::string peer = open.peer;
  RouteTo route = needs_->routeOf(peer);
  const bool filed = route == RouteTo::everyday || route == RouteTo::vault;
  DbPtr db = filed ? needs_->dbOf(route) : nullptr;
  if (db && open.env.msgUid) {
    const std::string uid = *open.env.msgUid;
    auto finding = needs_->hasMessage(db, peer, uid);
    const bool there = co_await finding;
    if (there) {
      // The same message again: its sender missed the receipt.
      auto asking = needs_->isAccepted(db, peer);
      const bool accepted = co_await asking;
      if (accepted) {
        auto sending = needs_->receiptAgain(peer, uid);
        co_await sending;
      }
      co_return BackPaired{peer, RouteTo::dropped};
    }
    auto looking = needs_->goneFrom(db, peer, uid);
    const bool gone = co_await looking;
    if (gone) co_return BackPaired{peer, RouteTo::dropped};
  }
  if (db) {
    auto asking = needs_->notThem(db, peer);
    const bool notThem = co_await asking;
    if (notThem) co_return BackPaired{peer, RouteTo::dropped};
    auto blocking = needs_->keyBlockedHere(xPub);
    const bool blocked = co_await blocking;
    if (blocked) co_return BackPaired{peer, RouteTo::dropped};
    if (!open.wasNew) {
      auto finding = needs_->hasContact(db, peer);
      const bool known = co_await finding;
      open.wasNew = !known;
    }
    auto writing = needs_->upsertRequest(db, peer, open.env.senderOnion.value_or(""), xPub);
    co_await writing;
    if (open.env.senderWremId && *open.env.senderWremId != peer) {
      auto heldHere = needs_->saidHeldHere(*open.env.senderWremId, db);
      const bool held = co_await heldHere;
      if (held) {
        auto noting = needs_->noteOtherKey(db, peer, *open.env.senderWremId);
        co_await noting;
      }
    }
  }
  if (!open.ownerKnown) {
    open.ownerBefore = xPub.empty() ? std::nullopt : needs_->ownerOfKey(xPub);
    open.ownerKnown = true;
  }
  if (route != RouteTo::dropped && !xPub.empty()) {
    needs_->mapKey(xPub, peer);
    needs_->listen(peer, xPub, route == RouteTo::vault);
  }

  messaging::Incoming in;
  in.peer = peer;
  in.message = open.env;
  in.wire = open.plain;
  in.reached = reached;
  in.fromBackPair = true;
  std::optional<DbPtr> holdIn;
  bool noProof = false;
  RouteTo filedRoute = route;
  try {
    auto applying = needs_->applyIncoming(std::move(in));
    filedRoute = co_await applying;
  } catch (const vault::HeldIn& h) {
    holdIn = h.db;
  } catch (const vault::NoProof&) {
    noProof = true;
  }
  if (holdIn) {
    auto holding = needs_->hold(*holdIn, peer, open.plain, open.env);
    co_await holding;
    filedRoute = route;
  } else if (noProof) {
    // Undo exactly what this message added: its session, its request, its key's mapping.
    auto dropping = needs_->dropSession(peer);
    co_await dropping;
    if (open.wasNew.value_or(false) && db) {
      auto forgetting = needs_->forgetRequest(db, peer);
      co_await forgetting;
    }
    if (!xPub.empty() && needs_->ownerOfKey(xPub) == peer) {
      if (open.ownerBefore) {
        needs_->mapKey(xPub, *open.ownerBefore);
      } else {
        needs_->unmapKey(xPub);
        needs_->unlisten(xPub);
      }
    }
    co_return BackPaired{peer, RouteTo::dropped};
  }
  if (filedRoute == RouteTo::everyday || filedRoute == RouteTo::vault) {
    auto refreshing = needs_->refreshContacts();
    co_await refreshing;
    needs_->forgetPeerFc(peer);
  }
  db::note("back-pair: done for " + peer);
  co_return BackPaired{peer, filedRoute};
}

}  // namespace velmo::contacts
