// The one entry of every opened arrival, and the small operations around a
// filing: the sender's onion address and the support inbox's answer.
#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "messaging/filing/filing.h"

namespace velmo::messaging {
Task<RouteTo> Filing::applyIncomingPayload(Incoming in) {
  // Typing signals are taken on the receive side; they are never filed.
  if (in.message.typing) co_return RouteTo::dropped;

  // The developers chat: only through a seat of its lane and its frame filter.
  if (db::isDevId(in.peer)) {
    const bool seat = co_await fports_.dev->hasSeat(in.peer);
    if (!seat) co_return RouteTo::dropped;
    std::optional<std::string> filtered = fports_.dev->inFrame(in.peer, in.wire);
    if (!filtered) co_return RouteTo::dropped;
    in.wire = std::move(*filtered);
    in.message = unwrapMessage(in.wire);
  }

  // A kept arrival of a hidden chat, filed now into the given database: no
  // waits, no counts, no marks, nothing passed on.
  if (in.into) {
    in.late = false;
    co_return co_await fileArrival(std::move(in), nullptr);
  }

  co_await fports_.vault->afterClose();
  co_await fports_.vault->afterMove(in.peer, in.message.groupId);

  const std::string peer = in.peer;
  const std::optional<std::string> group = in.message.groupId;
  std::vector<std::string> counted{peer};
  if (group) counted.push_back(*group);
  for (const auto& key : counted) ++state_.filingNow[key];

  const bool fromDevice = in.fromDevice, fromBackPair = in.fromBackPair;
  const UnwrappedMessage message = in.message;
  const std::string wire = in.wire;

  Marks marks;
  RouteTo route = RouteTo::dropped;
  std::exception_ptr err;
  try {
    route = co_await fileArrival(std::move(in), &marks);
  } catch (...) {
    err = std::current_exception();
  }

  if (!err) {
    // The arrival is filed: what follows never turns it into a failure.
    try {
      if (filedHere(route)) fports_.words->typingAnswered(peer, message);
      if (!fromDevice && !fromBackPair) co_await fports_.own->ownPassOn(peer, message, wire, route);
    } catch (...) {
      db::note("filing: not passed on (" + db::errorType(std::current_exception()) + ")");
    }
    if (route == RouteTo::everyday && !fromBackPair && !group) co_await fillOnion(peer, message.senderOnion);
  }

  // Always: the counts come down and the chats written so far reload, also
  // after a failure.
  for (const auto& key : counted) {
    auto it = state_.filingNow.find(key);
    if (it == state_.filingNow.end()) continue;
    if (it->second <= 1) {
      state_.filingNow.erase(it);
    } else {
      --it->second;
    }
  }
  for (const auto& key : marks) frames_._bumpChatRev(key);
  if (!marks.empty()) ports_.core->notifyListeners();
  if (err) std::rethrow_exception(err);
  co_return route;
}

Task<void> Filing::fillOnion(std::string peer, std::optional<std::string> onion) {
  if (!onion || !onionShaped(*onion)) co_return;
  try {
    DbPtr db = everyday();
    if (db) co_await db->fillOnion(peer, *onion);
  } catch (...) {
    db::note("onion: not filled (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<SupportAnswer> Filing::supportOf(std::string peer, UnwrappedMessage m, DbPtr db) {
  const SupportAnswer none;
  if (!fports_.support->devMode() || !db || db != everyday()) co_return none;
  if (db::isDevId(peer)) co_return none;
  try {
    const bool plain = !m.groupId && plainMessage(m);
    if (!m.groupId && m.supportMarker && *m.supportMarker != 0) {
      const bool accepted = co_await db->isAccepted(peer);
      if (!accepted) {
        const bool fresh = co_await fports_.support->file(peer, plain);
        co_return SupportAnswer{fresh, true};
      }
    }
    const bool known = co_await fports_.support->has(peer);
    if (known) {
      if (plain) co_await fports_.support->file(peer, true);
      co_return SupportAnswer{false, true};
    }
  } catch (...) {
    db::note("support: not filed (" + db::errorType(std::current_exception()) + ")");
  }
  co_return none;
}

}  // namespace velmo::messaging
