// Filing one arrival: the gates in their fixed order, then the frame kinds
// that act on an earlier message; anything else is a message for the message
// path. A filing holds nothing of its own beyond the ids it claimed, which
// are released when it fails.
#include <algorithm>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "messaging/filing/filing.h"
#include "messaging/filing/held_spans.h"
#include "runtime/clock.h"
#include "runtime/utf8.h"

namespace velmo::messaging {
namespace {

std::int64_t filingClock() { return rt::appClock().nowMs(); }

bool capsHave(const std::optional<std::vector<std::string>>& words, const std::string& word) {
  return words && std::find(words->begin(), words->end(), word) != words->end();
}

}  // namespace

Task<RouteTo> Filing::fileArrival(Incoming in, Marks* marks) {
  FilingContext ctx;
  ctx.in = std::move(in);
  ctx.marks = marks;
  ctx.openedGen = state_.openedGen;
  std::exception_ptr err;
  try {
    const RouteTo route = co_await _fileArrivalClaiming(ctx);
    co_return route;
  } catch (...) {
    err = std::current_exception();
  }
  // Exactly the ids this filing claimed are given back; the error goes on as it came.
  for (const auto& id : ctx.claims) state_.claimedUids.erase(id);
  std::rethrow_exception(err);
}

Task<RouteTo> Filing::_fileArrivalClaiming(FilingContext& ctx) { return _gates(ctx); }

Task<RouteTo> Filing::_gates(FilingContext& ctx) {
  Incoming& in = ctx.in;
  const std::string peer = in.peer;

  // Device words: the phone's words ride inside an envelope. A chat of this
  // device (everyday or the open vault) applies them below; elsewhere they
  // are taken out (or the arrival dropped when it carries nothing else).
  std::optional<RouteTo> wordsRoute;
  if (!in.fromDevice && fports_.devices->hasDeviceWords(in.wire)) {
    if (!in.message.groupId && !in.fromBackPair) {
      wordsRoute = in.into ? RouteTo::vault : routeOf(peer, std::nullopt);
    }
    if (!(wordsRoute && filedHere(*wordsRoute)) && wordsRoute != RouteTo::sealed) {
      if (fports_.devices->deviceWordsOnly(in.wire)) co_return RouteTo::dropped;
      in.wire = fports_.devices->withoutDeviceWords(in.wire);
      in.message = unwrapMessage(in.wire);
    }
  }

  // Route and database.
  if (!in.into) {
    ctx.route = routeOf(peer, in.message.groupId);
    if (ctx.route == RouteTo::dropped) co_return RouteTo::dropped;
    if (ctx.route == RouteTo::sealed) {
      if (in.message.shots && !in.message.groupId && db::shotsInTime(*in.message.shots, filingClock())) {
        fports_.words->shotsHeard(peer, *in.message.shots);
      }
      co_await fports_.vault->sealArrival(peer, in.message, in.wire, in.fromBackPair, in.fromDevice, in.reached,
                                          in.wrappedAt);
      co_return RouteTo::sealed;
    }
    if (ctx.route == RouteTo::vault) {
      ctx.db = openVault();
      if (!ctx.db) co_return RouteTo::dropped;
    } else {
      ctx.db = everyday();
    }
  } else {
    ctx.db = in.into;
    ctx.route = RouteTo::vault;
    // A kept arrival of a hidden chat filed now: open screens of the chat reload.
    frames_._bumpChatRev(peer);
    if (in.message.groupId) frames_._bumpChatRev(groupChatKey(*in.message.groupId));
  }
  DbPtr db = ctx.db;

  // Blocked sender: nothing is filed; what it sent is noted as dropped.
  const bool blocked = co_await db->isBlocked(peer);
  if (blocked) {
    co_await _blockedArrival(ctx);
    co_return ctx.route;
  }

  // The device words of a chat of this device.
  if (wordsRoute && filedHere(*wordsRoute)) {
    bool only = false;
    if (db == everyday() || db == fports_.devices->vaultDevicesDb()) {
      only = co_await fports_.devices->devPhoneFrames(peer, in.wire, db, in.into != nullptr);
    } else {
      only = fports_.devices->deviceWordsOnly(in.wire);
    }
    if (only) co_return RouteTo::dropped;
    in.wire = fports_.devices->withoutDeviceWords(in.wire);
    in.message = unwrapMessage(in.wire);
  }
  const UnwrappedMessage& m = in.message;

  // Screenshot and capability words.
  co_await fports_.words->takeShots(peer, m, db);
  if (!in.fromDevice) {
    const bool capsChanged = co_await fports_.words->takeCaps(peer, m, db);
    co_await fports_.words->memberCaps(peer, m, db, capsChanged);
    if (capsChanged && filedHere(ctx.route) && !m.groupId && capsHave(m.caps, "pq")) {
      fports_.pq->pqUpkeepOnly(peer);
    }
  }

  // A request to restart the session with post-quantum keys.
  if (m.pqRestart) {
    if (!in.fromBackPair && filedHere(ctx.route) && !m.groupId) {
      co_await fports_.pq->takePqRestart(peer, *m.pqRestart, db, m.writtenAt);
    }
    co_return ctx.route;
  }

  // A delivery receipt.
  if (m.deliveredUid) {
    co_await db->markDelivered(*m.deliveredUid, peer);
    // A receipt is the peer writing to us over the session: it pairs back
    // like any other arrival. Until then our sends go to the peer's invite
    // address, which takes pre-key messages only, and a session that has
    // opened the receipt seals no more of them.
    if (!m.groupId) co_await _backPaired(ctx);
    frames_._bumpChatRev(peer);
    ports_.core->notifyListeners();
    co_return ctx.route;
  }

  // The first arrival after pairing.
  if (!m.need) co_await _backPaired(ctx);

  // Sent while the peer was blocked (closed spans only).
  {
    const std::vector<db::BlockSpan> spans = co_await db->blockSpansOf(peer);
    BlockSpans closed;
    for (const auto& s : spans) {
      if (s.to) closed.emplace_back(s.from, *s.to);
    }
    if (!closed.empty()) {
      const std::int64_t now = filingClock();
      if (heldBySpans(closed, in.arrivedAt.value_or(now), now, in.reached, in.wrappedAt, m.writtenAt)) {
        co_return ctx.route;
      }
    }
  }

  // The support inbox (developer mode).
  ctx.support = co_await supportOf(peer, m, db);
  if (ctx.support.on && (m.groupControl || m.intro)) co_return ctx.route;

  // Group end notices and screenshot nudges are never filed.
  if (m.endNotice || m.shotsNudge) co_return ctx.route;

  // An ended group.
  const bool ended = co_await fports_.groups->endRefuses(peer, m.groupId, m, db);
  if (ended) co_return ctx.route;

  co_return co_await _frameKind(ctx);
}

Task<void> Filing::_blockedArrival(FilingContext& ctx) {
  const std::string& peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  DbPtr db = ctx.db;
  if (plainMessage(m)) {
    const std::optional<std::string> id = m.msgUid ? m.msgUid : m.mediaId;
    if (id) co_await db->noteBlockedDrop(peer, *id);
  } else if (m.deliveredUid) {
    // Only what was sent before the block began counts as delivered; without
    // a known start nothing does.
    const std::optional<std::int64_t> since = co_await db->blockedSince(peer);
    if (since) {
      co_await db->markDelivered(*m.deliveredUid, peer, *since);
      frames_._bumpChatRev(peer);
      ports_.core->notifyListeners();
    }
  } else if (m.unsend) {
    const bool deleted = co_await takenBackWhileBlocked(peer, *m.unsend, db);
    if (deleted) {
      ctx.changed();
      co_await _refreshPreviews(m.groupId.has_value());
      ports_.core->notifyListeners();
    }
  }
}

Task<void> Filing::_backPaired(FilingContext& ctx) {
  const std::string peer = ctx.in.peer;
  DbPtr db = ctx.db;
  const bool was = co_await db->isBackPaired(peer);
  if (was) co_return;
  co_await db->markBackPaired(peer);
  // A sender without a contact row here (a room member, a stranger not yet
  // written down) has nothing to mark: its every arrival would otherwise
  // count as the first after pairing and clear the whole outbox's back-off.
  const bool marked = co_await db->isBackPaired(peer);
  if (!marked) co_return;
  ports_.core->trace("added back: the outbox and the photo go");
  co_await fports_.contacts->forgetPeerFc(peer);
  co_await fports_.media->photoSweep();
  // Every message's back-off goes, not only this peer's: the route that
  // answered now is likely good for the others too.
  outbox_.retryCounts.clear();
  outbox_.retryAt.clear();
  {
    Task<void> pass = outbox_.drainOutbox();
    pass.onDone([pass] {
      if (pass.failed()) db::note("outbox: pass after pairing (" + db::errorType(pass.error()) + ")");
    });
  }
  const bool quiet = ports_.containers->everydayQuiet();
  if (!quiet && !ctx.in.message.groupId) {
    Task<void> again = fports_.contacts->resendTo(db, peer, filingClock() - kResendFloorMs);
    again.onDone([again] { (void)again.failed(); });
  }
}

Task<RouteTo> Filing::_frameKind(FilingContext& ctx) {
  const std::string& peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  DbPtr db = ctx.db;
  if (m.groupControl) {
    co_await fports_.groups->applyGroupControl(peer, m, db, ctx.in.arrivedAt, ctx.in.fromBackPair);
    ctx.changed();
    co_return ctx.route;
  }
  if (m.intro) {
    co_await fports_.contacts->applyIntro(peer, *m.intro, db, ctx.in.arrivedAt);
    ctx.changed();
    co_return ctx.route;
  }
  if (m.need) {
    co_await outbox_._answerNeed(peer, *m.need, db);
    co_return ctx.route;
  }
  if (m.photo) {
    co_await fports_.media->takePhoto(peer, m, db);
    co_return ctx.route;
  }
  if (m.pin) co_return co_await _pin(ctx);
  if (m.vote) {
    co_await fports_.groups->applyVote(peer, m, db);
    ctx.changed();
    co_return ctx.route;
  }
  if (m.pollClose) {
    co_await fports_.groups->applyPollClose(peer, m, db);
    ctx.changed();
    co_return ctx.route;
  }
  if (m.reaction) co_return co_await _reaction(ctx);
  if (m.edit) co_return co_await _edit(ctx);
  if (m.unsend) co_return co_await _unsend(ctx);
  co_return co_await path().fileMessage(ctx);
}

Task<bool> Filing::_pinAllowed(FilingContext& ctx,
                               const std::pair<std::string, std::optional<std::string>>& row) {
  const std::string& sender = ctx.in.peer;
  const std::optional<std::string>& frameGroup = ctx.in.message.groupId;
  const std::optional<std::string> rowGroup = row.second && !row.second->empty() ? row.second : std::nullopt;
  if (row.first.empty()) co_return false;
  if (rowGroup) {
    if (frameGroup != rowGroup) co_return false;
    const std::vector<std::string> members = co_await ctx.db->getGroupMembers(*rowGroup);
    co_return std::find(members.begin(), members.end(), sender) != members.end();
  }
  co_return !frameGroup && sender == row.first;
}

Task<void> Filing::_early(FilingContext& ctx, const std::string& target) {
  co_await early().early(ctx.in, ctx.db, ctx.openedGen, target);
}

Task<std::optional<Filing::ChatOfRow>> Filing::_frameTarget(FilingContext& ctx, const std::string& uid) {
  auto reading = ctx.db->chatOf(uid);
  const std::optional<ChatOfRow> row = co_await reading;
  if (!row) {
    co_await _early(ctx, uid);
    co_return std::nullopt;
  }
  const bool allowed = co_await _pinAllowed(ctx, *row);
  if (!allowed) co_return std::nullopt;
  co_return row;
}

Task<RouteTo> Filing::_pin(FilingContext& ctx) {
  const UnwrappedMessage& m = ctx.in.message;
  const PinFrame pin = *m.pin;
  DbPtr db = ctx.db;
  auto finding = _frameTarget(ctx, pin.uid);
  const auto row = co_await finding;
  if (!row) co_return ctx.route;
  if (!m.groupId) {
    const bool ended = co_await fports_.groups->endRefuses(ctx.in.peer, row->second, m, db);
    if (ended) co_return ctx.route;
  }
  db::ChatScope scope;
  if (row->second && !row->second->empty()) {
    scope.group = row->second;
  } else {
    scope.peer = row->first;
  }
  if (pin.pinned) {
    // The chat's pins: the group's, else the one-to-one chat's with its peer.
    std::optional<std::string_view> pinGroup, pinPeer;
    if (scope.group) {
      pinGroup = *scope.group;
    } else {
      pinPeer = *scope.peer;
    }
    const db::Rows pinned = co_await db->pinnedIn(pinGroup, pinPeer);
    const bool already = std::any_of(pinned.begin(), pinned.end(),
                                     [&](const db::Row& r) { return r["msg_uid"].text() == pin.uid; });
    if (pinned.size() >= kMaxPins && !already) co_return ctx.route;
  }
  co_await db->setPinned(pin.uid, pin.pinned, ctx.in.arrivedAt, scope);
  ctx.changed();
  ports_.core->notifyListeners();
  co_return ctx.route;
}

Task<RouteTo> Filing::_reaction(FilingContext& ctx) {
  const std::string& peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  const ReactionFrame reaction = *m.reaction;
  DbPtr db = ctx.db;
  auto finding = _frameTarget(ctx, reaction.uid);
  const auto row = co_await finding;
  if (!row) co_return ctx.route;
  if (rt::utf16Length(reaction.emoji) > kMaxReactionChars) co_return ctx.route;
  if (!m.groupId) {
    const bool ended = co_await fports_.groups->endRefuses(peer, row->second, m, db);
    if (ended) co_return ctx.route;
  }
  const bool inTurn = co_await inOrder(db, reaction.uid, peer, "reaction", m);
  if (!inTurn) co_return ctx.route;
  if (!reaction.emoji.empty()) {
    co_await db->addReaction(reaction.uid, peer, reaction.emoji, ctx.in.arrivedAt);
  } else {
    co_await db->removeReaction(reaction.uid, peer);
  }
  ctx.changed();
  co_return ctx.route;
}

Task<RouteTo> Filing::_edit(FilingContext& ctx) {
  const std::string& peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  const EditFrame edit = *m.edit;
  DbPtr db = ctx.db;
  const bool theirs = co_await db->isTheirs(edit.uid, peer);
  if (!theirs) {
    // Another sender's row is never edited; a message not here yet waits for it.
    const bool exists = co_await db->messageExists(edit.uid);
    if (!exists) co_await _early(ctx, edit.uid);
    co_return ctx.route;
  }
  if (!m.groupId) {
    const auto row = co_await db->chatOf(edit.uid);
    std::optional<std::string> rowGroup;
    if (row) rowGroup = row->second;
    const bool ended = co_await fports_.groups->endRefuses(peer, rowGroup, m, db);
    if (ended) co_return ctx.route;
  }
  const bool inTurn = co_await inOrder(db, edit.uid, peer, "edit", m);
  if (!inTurn) co_return ctx.route;
  co_await db->editMessage(edit.uid, edit.text, peer, db::ChatScope{});
  ctx.changed();
  co_await _refreshPreviews(m.groupId.has_value());
  ports_.core->notifyListeners();
  co_return ctx.route;
}

Task<RouteTo> Filing::_unsend(FilingContext& ctx) {
  const std::string& peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  const std::string uid = *m.unsend;
  DbPtr db = ctx.db;
  const bool exists = co_await db->messageExists(uid);
  if (exists) {
    const bool theirs = co_await db->isTheirs(uid, peer);
    if (!theirs) co_return ctx.route;
  }
  if (!m.groupId) {
    std::optional<std::string> rowGroup;
    if (exists) {
      const auto row = co_await db->chatOf(uid);
      if (row) rowGroup = row->second;
    }
    const bool ended = co_await fports_.groups->endRefuses(peer, rowGroup, m, db);
    if (ended) co_return ctx.route;
  }
  // Remembered for a while, so that the message itself is not filed when it
  // comes after its unsend.
  takenBack_.noteTakenBack(peer, uid);
  if (!exists) {
    if (!m.groupId) {
      const bool accepted = co_await db->isAccepted(peer);
      bool kept = false;
      if (!accepted) kept = co_await db->firstKeptHas(peer, uid);
      if (accepted || kept) {
        co_await db->noteTakenBack(peer, uid);
        co_await db->forgetFirstOf(peer, uid);
      }
    } else if (goneKept(m.groupId)) {
      const bool there = co_await db->groupExists(*m.groupId);
      if (there) {
        const std::vector<std::string> members = co_await db->getGroupMembers(*m.groupId);
        if (std::find(members.begin(), members.end(), peer) != members.end()) {
          co_await db->noteTakenBack(goneKey(peer, m.groupId), uid);
        }
      }
    }
  }
  db::DeleteRows::Scope scope;
  scope.from = peer;
  co_await db->deleteMessage(uid, scope);
  ctx.changed();
  co_await ports_.notices->clearMessage(uid);
  const std::int64_t slices = co_await db->dropMediaChunks(uid, peer);
  if (slices > 0) ports_.media->incomingDone(db->container().chatKey(m.groupId ? *m.groupId : peer));
  co_await fports_.media->dropFetchTakenBack(peer, uid, db);
  co_await _refreshPreviews(m.groupId.has_value());
  ports_.core->notifyListeners();
  co_return ctx.route;
}

}  // namespace velmo::messaging
