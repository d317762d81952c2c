// Relay receive: one poll's events in their senders' order, each down the path
// its tag picks, peer messages opened and filed; the events that must come
// again and those held at the relays for a full stranger shelf.
#include <algorithm>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "messaging/receive/receive.h"
#include "runtime/clock.h"
#include "runtime/secure.h"
#include "runtime/worker.h"
#include "signal/entry.h"
#include "signal/padding.h"

namespace velmo::messaging {

namespace {

// A "room:" tag of exactly three colon-separated parts: its third part.
std::optional<std::string> roomDevPart(const std::string& tag) {
  if (!tag.starts_with("room:")) return std::nullopt;
  const std::size_t second = tag.find(':', 5);
  if (second == std::string::npos) return std::nullopt;
  if (tag.find(':', second + 1) != std::string::npos) return std::nullopt;
  return tag.substr(second + 1);
}

bool relayRouteNotes(RouteTo r) { return r == RouteTo::everyday || r == RouteTo::vault; }

Arrived arrivalNote(std::function<void()> noteDrain) {
  auto noted = std::make_shared<bool>(false);
  return [noted, noteDrain = std::move(noteDrain)] {
    if (*noted) return;
    *noted = true;
    if (noteDrain) noteDrain();
  };
}

}  // namespace

Task<std::vector<std::int64_t>> Receive::receiveRelay(std::vector<engine::RelayMsg> messages,
                                                      std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                      RelayWindows reached, RelayWrittenAt written) {
  if (ports_.openersReady && !ports_.openersReady()) {
    note("relay: the Signal store is not open, " + std::to_string(messages.size()) + " event(s) come again");
    std::vector<std::int64_t> all;
    for (std::size_t i = 0; i < messages.size(); ++i) all.push_back(static_cast<std::int64_t>(i));
    co_return all;
  }
  std::vector<RelayEvent> events;
  events.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    events.push_back(RelayEvent{static_cast<std::int64_t>(i), std::string(messages[i].cipher.view()), messages[i].peer});
  }
  // The poll's texts sit in guarded pages, each freed with system calls of
  // its own (a large poll's release would be a long stretch of this thread):
  // they are released on a worker.
  {
    auto poll = std::make_shared<std::vector<engine::RelayMsg>>(std::move(messages));
    auto releasing = rt::onWorker([poll] { poll->clear(); });
    (void)releasing;
  }
  std::vector<RelayEvent> chained = inSendOrder(
      events, [](const RelayEvent& e) { return e.peer; }, [](const RelayEvent& e) { return e.cipher; });
  auto rooms = ports_.rooms;
  std::vector<RelayEvent> ordered = roomsInSendOrder(
      chained, [](const RelayEvent& e) { return e.peer; },
      [rooms](const RelayEvent& e) { return rooms->placeOf(signal::unpad(e.cipher)); });
  events.clear();
  chained.clear();

  Arrived arrived = arrivalNote(ports_.noteDrain);
  std::vector<std::int64_t> failed;
  std::vector<std::pair<std::int64_t, signal::ShelfFull>> full;
  const std::size_t n = ordered.size();
  for (std::size_t i = 0; i < n; ++i) {
    const RelayEvent& event = ordered[i];
    const auto at = static_cast<std::size_t>(event.at);
    std::optional<Reached> window;
    if (at < reached.size() && reached[at]) window = Reached{reached[at]->first, reached[at]->second};
    std::optional<std::int64_t> writtenAt;
    if (at < written.size()) writtenAt = written[at];
    ports_.core->trace("relay frame " + std::to_string(i + 1) + " of " + std::to_string(n));
    std::exception_ptr error;
    bool waits = false;
    std::optional<signal::ShelfFull> refused;
    try {
      auto one = relayEvent(event, arrived, window, false, writtenAt);
      co_await one;
      ports_.core->trace("relay frame " + std::to_string(i + 1) + " filed");
    } catch (const KnockWaits&) {
      waits = true;
    } catch (const FirstWaits&) {
      waits = true;
    } catch (const signal::ShelfFull& s) {
      refused = s;
    } catch (...) {
      error = std::current_exception();
    }
    if (waits) {
      failed.push_back(event.at);
    } else if (refused) {
      full.emplace_back(event.at, *refused);
    } else if (error) {
      failed.push_back(event.at);
      note("relay: one not kept, it comes again (" + db::errorType(error) + ")");
    }
  }
  // A shelf that is still full keeps its events held at the relays; one with
  // room again lets them come again.
  std::map<std::string, bool> stillFull;
  for (auto& [at, s] : full) {
    if (s.peer.empty()) {
      failed.push_back(at);
      continue;
    }
    if (!stillFull.count(s.peer)) {
      bool isFull = false;
      try {
        auto reading = fullShelves(s.peer);
        ShelfMap shelves = co_await reading;
        isFull = shelves.count(s.peer) != 0;
      } catch (...) {
        note("relay: shelf not read (" + db::errorType(std::current_exception()) + ")");
      }
      stillFull[s.peer] = isFull;
    }
    if (stillFull[s.peer]) {
      (*held)[at] = s.mediaId;
    } else {
      failed.push_back(at);
    }
  }
  std::sort(failed.begin(), failed.end());
  co_return failed;
}

Task<void> Receive::receiveRelayOne(RelayEvent event, Arrived arrived, std::optional<Reached> reached, bool again,
                                    std::optional<std::int64_t> wrappedAt) {
  auto one = relayEvent(std::move(event), std::move(arrived), reached, again, wrappedAt);
  co_await one;
}

Task<void> Receive::relayEvent(RelayEvent event, Arrived arrived, std::optional<Reached> reached, bool again,
                               std::optional<std::int64_t> wrappedAt) {
  const std::int64_t generation = state_.openedGen;
  const std::string hash = frameHash(event.cipher);
  DbPtr day = everyday();
  if (!day) throw std::runtime_error("receive: no everyday database");
  {
    auto asking = day->alreadySeen(hash);
    const bool seen = co_await asking;
    if (seen) {
      arrived();
      co_return;
    }
  }
  const std::string& tag = event.peer;
  const std::optional<std::string> devPart = roomDevPart(tag);
  if (ports_.dev->isDevKey(tag) || (devPart && ports_.dev->isDevKey(*devPart))) {
    auto filing = ports_.dev->receiveDev(tag, event.cipher, hash, generation, reached);
    const bool filed = co_await filing;
    if (filed) ports_.core->notifyListeners();
    arrived();
    co_return;
  }
  if (ports_.devices->isDeviceTag(tag)) {
    auto filing = ports_.devices->receiveDeviceCopy(event, hash, generation, arrived, reached, wrappedAt);
    co_await filing;
    co_return;
  }
  if (tag.starts_with("room:") || tag.starts_with("roomfc:")) {
    auto handling = roomFrame(event, hash, arrived, reached);
    co_await handling;
    co_return;
  }
  if (tag == "firstcontact" && event.cipher.starts_with("vhl:")) {
    auto handling = hello(event, hash, arrived);
    co_await handling;
    co_return;
  }
  if (auto invite = inviteTagOf(tag)) {
    auto filing = ports_.first->receiveAtInvite(invite->first, invite->second, event.cipher, hash, arrived, reached);
    co_await filing;
    co_return;
  }
  if (event.cipher.starts_with("{")) {
    auto handling = ports_.first->handleBundleCtl(tag, signal::unpad(event.cipher), hash);
    co_await handling;
    arrived();
    co_return;
  }
  if (ports_.devices->linkedComputer()) {
    arrived();
    co_return;
  }
  auto handling = peerMessage(std::move(event), hash, generation, std::move(arrived), reached, again, wrappedAt);
  co_await handling;
}

Task<void> Receive::roomFrame(const RelayEvent& event, const std::string& hash, Arrived arrived,
                              std::optional<Reached> reached) {
  const std::string tag = event.peer;
  const std::string text = signal::unpad(event.cipher);
  if (tag.starts_with("roomfc:") && ports_.rooms->roomBusy(text)) {
    ports_.rooms->knockLater(tag, text, hash, reached);
    throw KnockWaits();
  }
  auto handling = ports_.rooms->handleRoomFrame(tag, text, reached);
  co_await handling;
  auto marking = everyday()->markSeen(hash);
  co_await marking;
  ports_.core->notifyListeners();
  arrived();
}

Task<void> Receive::hello(const RelayEvent& event, const std::string& hash, Arrived arrived) {
  const std::string& cipher = event.cipher;
  if (cipher.find('|') == 68) {
    std::optional<HelloWire> wire = ports_.first->helloOfWire(cipher.substr(69));
    if (wire) {
      auto filing = ports_.first->receiveHello(0, cipher.substr(4, 64), std::move(*wire), hash, arrived);
      co_await filing;
      co_return;
    }
  }
  auto marking = everyday()->markSeenLong(hash);
  co_await marking;
  arrived();
}

Task<void> Receive::peerMessage(RelayEvent event, std::string hash, std::int64_t generation, Arrived arrived,
                                std::optional<Reached> reached, bool again, std::optional<std::int64_t> wrappedAt) {
  const std::string tag = event.peer;
  const std::string& cipher = event.cipher;
  const bool first = tag == "firstcontact";
  DbPtr day = everyday();
  std::optional<std::string> id, plain, parkedId;
  if (std::optional<KeptOpen> kept = keptOpened_[hash]) {
    id = kept->id;
    plain = kept->plain;
    if (kept->parked) parkedId = kept->id;
  }
  if (!id && !first) {
    auto it = state_.peerOfTag.find(tag);
    if (it != state_.peerOfTag.end()) id = it->second;
  }
  if (!plain && id) {
    auto reading = fullShelves(*id);
    ShelfMap shelves = co_await reading;
    auto opening = open(*id, cipher, std::move(shelves), true);
    plain = co_await opening;
    if (plain) keepOpened(hash, *id, *plain, generation);
  }
  if (!plain) {
    auto reading = fullShelves();
    ShelfMap shelves = co_await reading;
    auto opening = openKnown(cipher, std::move(shelves), id);
    std::optional<Opened> got = co_await opening;
    if (got) {
      id = got->id;
      plain = std::move(got->plain);
      keepOpened(hash, *id, *plain, generation);
      if (!first) state_.peerOfTag[tag] = *id;
    }
  }
  if (!plain) {
    auto opening = openParked(cipher);
    std::optional<Opened> got = co_await opening;
    if (got) {
      id = got->id;
      plain = std::move(got->plain);
      keepOpened(hash, *id, *plain, generation, true);
      parkedId = *id;
    }
  }
  if (parkedId && plain) {
    const UnwrappedMessage m = unwrapMessage(*plain);
    auto asking = parkedKey(*parkedId, m.senderXPub);
    std::optional<std::string> key = co_await asking;
    if (!key) {
      auto marking = day->markSeen(hash);
      co_await marking;
      if (auto gone = keptOpened_.take(hash)) rt::secureZero(gone->plain);
      rt::secureZero(*plain);
      arrived();
      co_return;
    }
    auto recovering = recoverRelayPeer(tag, *parkedId, m, *key, first);
    co_await recovering;
  }
  if (plain) {
    Incoming in;
    in.peer = *id;
    in.message = unwrapMessage(*plain);
    in.wire = *plain;
    in.reached = reached;
    in.wrappedAt = wrappedAt;
    const UnwrappedMessage message = in.message;
    DbPtr heldIn;
    bool isHeld = false;
    RouteTo route = RouteTo::dropped;
    try {
      auto filing = filing_.applyIncomingPayload(std::move(in));
      route = co_await filing;
    } catch (const HeldIn& h) {
      isHeld = true;
      heldIn = h.db;
    }
    if (isHeld) {
      auto holding = hold(heldIn ? heldIn : day, *id, *plain, message);
      co_await holding;
    }
    auto marking = day->markSeen(hash);
    co_await marking;
    if (auto gone = keptOpened_.take(hash)) rt::secureZero(gone->plain);
    rt::secureZero(*plain);
    if (isHeld) {
      arrived();
    } else if (relayRouteNotes(route)) {
      ports_.core->notifyListeners();
      arrived();
    }
    co_return;
  }
  auto failing = notOpened(event, hash, id, first, std::move(arrived), reached, again);
  co_await failing;
}

Task<void> Receive::recoverRelayPeer(const std::string& tag, const std::string& id, const UnwrappedMessage& message,
                                     const std::string& key, bool first) {
  DbPtr day = everyday();
  if (!first) {
    auto it = state_.peerOfTag.find(tag);
    bool take = it == state_.peerOfTag.end() || it->second == id;
    if (!take) {
      const std::string other = it->second;
      take = !ports_.kept->routerKeeps(other);
      if (take) {
        auto asking = day->isAccepted(other);
        const bool accepted = co_await asking;
        take = !accepted;
      }
    }
    if (take) state_.peerOfTag[tag] = id;
  }
  const std::string onion = message.senderOnion && isOnionAddress(*message.senderOnion) ? *message.senderOnion : "";
  auto writing = day->upsertContact(id, onion, key, 0);
  co_await writing;
  auto refreshing = ports_.first->refreshContacts();
  co_await refreshing;
  note("relay: recovered deleted peer " + id + " into requests");
}

Task<void> Receive::notOpened(const RelayEvent& event, const std::string& hash, std::optional<std::string> id,
                              bool first, Arrived arrived, std::optional<Reached> reached, bool again) {
  const std::string& cipher = event.cipher;
  DbPtr day = everyday();
  const bool preKey = isPreKeyWire(cipher);
  bool opened = false;
  bool callArrived = true;
  if (preKey) {
    auto trying = tryBackPair(cipher, reached, hash);
    BackPairTry tried = co_await trying;
    if (tried.refused) co_return;
    std::optional<BackPaired>& paired = tried.paired;
    std::exception_ptr error = tried.error;
    if (error) {
      if (!first) std::rethrow_exception(error);
      note("nostr: back-pair threw (" + db::errorType(error) + ")");
      fails_->note("file");
      if (!again) {
        auto keeping = ports_.first->keepFirst(hash, cipher, reached);
        const bool kept = co_await keeping;
        if (!kept) std::rethrow_exception(error);
      }
      throw FirstWaits();
    }
    if (!paired) {
      note("nostr: back-pair failed");
    } else {
      note("nostr: back-pair ok");
      if (!first) state_.peerOfTag[event.peer] = paired->peer;
      auto marking = day->markSeen(hash);
      co_await marking;
      opened = true;
      callArrived = relayRouteNotes(paired->route);
    }
  }
  if (!opened && first && preKey) {
    if (again) throw FirstWaits();
    auto keeping = ports_.first->keepFirst(hash, cipher, reached);
    const bool kept = co_await keeping;
    if (kept) throw FirstWaits();
  }
  if (!opened) {
    auto striking = ports_.strikes->strike(hash, "nostr");
    co_await striking;
    if (id && !first) {
      const bool before = takeOpenedBefore(cipher);
      const std::int64_t now = rt::appClock().nowMs();
      auto it = healedAt_.find(*id);
      const std::int64_t last = it == healedAt_.end() ? 0 : it->second;
      if (before && now - last < kHealAgainMs) {
        arrived();
        co_return;
      }
      if (before) healedAt_[*id] = now;
      ports_.first->healSoon(*id);
    }
  }
  if (callArrived) arrived();
}

Task<Receive::BackPairTry> Receive::tryBackPair(std::string cipher, std::optional<Reached> reached,
                                                std::string hash) {
  BackPairTry tried;
  std::optional<std::string> refusal;
  try {
    auto pairing = ports_.first->backPairFromCipher(std::move(cipher), reached);
    tried.paired = co_await pairing;
  } catch (const FirstRefused& r) {
    refusal = r.reason;
  } catch (...) {
    tried.error = std::current_exception();
  }
  if (refusal) {
    fails_->note(*refusal);
    DbPtr day = everyday();
    auto marking = day->markSeenLong(hash);
    co_await marking;
    tried.refused = true;
  }
  co_return tried;
}

}  // namespace velmo::messaging
