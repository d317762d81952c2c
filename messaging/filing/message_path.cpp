// The message path up to the saved row: blocked drops, group membership, the
// supporter badge, rosters, the group screenshot word, the stranger gate,
// take-backs, unsliced and sliced arrivals, attachments, stickers, times,
// albums and the row itself. after_filed.cpp continues after the save.
#include "messaging/filing/message_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <regex>
#include <set>
#include <utility>

#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"
#include "l10n/l10n.h"
#include "messaging/wire/ids.h"
#include "messaging/wire/pow.h"
#include "runtime/clock.h"

namespace velmo::messaging {

namespace {

bool rowBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

std::optional<std::string> rowNonEmpty(const std::optional<std::string>& s) {
  if (s && !s->empty()) return s;
  return std::nullopt;
}

bool rowHasText(const std::optional<std::string>& s) { return s && !s->empty(); }

const std::string* participantValue(const StringPairs& pairs, const std::string& key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return &v;
  return nullptr;
}

const std::regex& rowRoomKeyShape() {
  static const std::regex re("^[0-9a-f]{1,64}$");
  return re;
}
const std::regex& rowWordsShape() {
  static const std::regex re("^[a-z]{1,16}-[a-z]{1,16}-[a-z]{1,16}$");
  return re;
}
const std::regex& rowOwnIdShape() {
  static const std::regex re("^[0-9a-f]{16}$");
  return re;
}

// A time plus a peer's burn seconds, held at the end of the range instead of
// running over it (the seconds come from the envelope unbounded).
std::int64_t afterSecs(std::int64_t at, std::int64_t secs) {
  std::int64_t ms = 0, out = 0;
  if (__builtin_mul_overflow(secs, std::int64_t{1000}, &ms)) return secs < 0 ? INT64_MIN : INT64_MAX;
  if (__builtin_add_overflow(at, ms, &out)) return ms < 0 ? INT64_MIN : INT64_MAX;
  return out;
}

bool rowGroupEnded(const std::optional<Row>& row) { return row && !(*row)["ended_at"].isNull(); }

}  // namespace

// ---- rules ----------------------------------------------------------------------------------

bool firstPowHolds(const UnwrappedMessage& m) {
  if (!m.powNonce) return false;
  return verifyPow(m.rawText ? *m.rawText : m.text, *m.powNonce);
}

bool strangerMediaWaits(const UnwrappedMessage& m, bool devChat, bool support, bool vouched) {
  if (devChat || support || vouched) return false;
  return m.imageB64 || m.fileB64 || m.fileName || m.drop || m.mediaId;
}

bool sliceInLimits(const UnwrappedMessage& m) {
  if (!m.chunkTotal) return false;
  const std::int64_t total = *m.chunkTotal;
  const std::int64_t index = m.chunkIndex.value_or(0);
  const bool voice = m.voice && m.fileB64 && !m.imageB64;
  if (total > kMaxSlices) return false;
  if (index < 0 || index >= total) return false;
  return total <= (voice ? kMaxVoiceSlices : kMaxOtherSlices);
}

bool isDevChat(const std::string& chatKey) { return chatKey.rfind("dev:", 0) == 0; }

bool looksLikeRoomKey(const std::string& id) { return std::regex_match(id, rowRoomKeyShape()); }

// A scan of its own rather than a regular expression: the library's matcher
// recurses per character and a peer's text may hold a very long run of letters.
bool mentionsMe(const std::string& text, const std::string& ownId) {
  if (ownId.empty()) return false;
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    // "@" then three runs of lower-case letters joined by hyphens; each run is
    // as long as it goes (a run cannot hold a hyphen).
    std::size_t i = at + 1;
    bool shaped = true;
    for (int run = 0; run < 3 && shaped; ++run) {
      if (run > 0) {
        if (i >= text.size() || text[i] != '-') {
          shaped = false;
          break;
        }
        ++i;
      }
      const std::size_t start = i;
      while (i < text.size() && letter(text[i])) ++i;
      if (i == start) shaped = false;
    }
    if (shaped && text.compare(at + 1, i - at - 1, ownId) == 0) return true;
  }
  return false;
}

// ---- the message path -----------------------------------------------------------------------

MessageFiling::MessageFiling(ArrivalState& state, ArrivalFiling& filing, EarlyFrames& early, TakenBack& takenBack,
                             AppIo& io, Outbox& outbox, OpenChats& openChats, FramesOut& frames,
                             MessageFilingPorts ports)
    : state_(state),
      filing_(filing),
      early_(early),
      takenBack_(takenBack),
      io_(io),
      outbox_(outbox),
      openChats_(openChats),
      frames_(frames),
      ports_(std::move(ports)) {
  fillNotYet(ports_);
}

std::string MessageFiling::myId() const { return ports_.core->myWremId(); }

void MessageFiling::claim(FilingContext& ctx, const std::string& id) {
  state_.claimedUids.insert(id);
  ctx.claims.push_back(id);
}

void MessageFiling::releaseClaims(FilingContext& ctx) {
  for (const auto& id : ctx.claims) state_.claimedUids.erase(id);
  ctx.claims.clear();
}

void MessageFiling::receiptSoon(const FilingContext& ctx, const std::string& peer, const std::string& uid) {
  if (!ctx.receipts) return;
  [](Outbox& outbox, std::string p, std::string u) -> Task<void> {
    try {
      co_await outbox._sendDeliveryReceipt(std::move(p), std::move(u));
    } catch (...) {
    }
  }(outbox_, peer, uid);
}

Task<RouteTo> MessageFiling::fileMessage(FilingContext& ctx) {
  RouteTo route = co_await fileSteps(ctx);
  // Every path that ends without a row lets its claims go (the saved row's
  // claims are gone already; a throw leaves them to the caller).
  releaseClaims(ctx);
  co_return route;
}

Task<bool> MessageFiling::roster(FilingContext& ctx, const std::string& group) {
  const std::string& peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  DbPtr db = ctx.db;
  std::optional<Row> row = co_await db->getGroup(group);
  if (rowGroupEnded(row)) co_return false;
  std::optional<std::string> admin = co_await db->groupAdminId(group);
  const bool room = row && !(*row)["room_pub"].isNull();
  const std::vector<std::string> members = ports_.groups->members(*m.roster, room);
  const bool counts =
      admin && *admin == peer && std::find(members.begin(), members.end(), *admin) != members.end();
  if (!counts) co_return false;
  const std::string me = myId();
  if (!room && std::find(members.begin(), members.end(), me) == members.end()) {
    std::string name = row ? (*row)["name"].text() : std::string();
    co_await ports_.groups->dropGroup(group, db);
    if (!name.empty()) state_.removedGroups[group] = name;
    frames_._bumpChatRev("group:" + group);
    co_await ports_.app->refreshGroups();
    co_return true;
  }
  const std::set<std::string> distinct(members.begin(), members.end());
  if (!co_await ports_.groups->fitsCap(group, static_cast<std::int64_t>(distinct.size()), db)) co_return false;
  const std::vector<StringPairs> participants = m.rosterParticipants.value_or(std::vector<StringPairs>{});
  std::map<std::string, std::string> seats = co_await ports_.groups->seats(participants, db, room);
  std::set<std::string> blocked = co_await ports_.groups->keyBlockedSeats(participants, room);
  std::vector<std::string> list;
  for (const auto& id : members) {
    if (blocked.count(id)) continue;
    auto seat = seats.find(id);
    list.push_back(seat == seats.end() ? id : seat->second);
  }
  co_await db->syncGroupMembers(group, list);
  co_await ports_.groups->subscribeRoomMembers(group);
  if (room) co_await ports_.groups->roomLetIn(group, list, db);
  for (const auto& p : participants) {
    const std::string* h = participantValue(p, "h");
    const std::string* o = participantValue(p, "o");
    const std::string* x = participantValue(p, "x");
    if (!h || !o || !x) continue;
    if (*h == me || blocked.count(*h)) continue;
    const bool shaped = room ? std::regex_match(*h, rowRoomKeyShape())
                             : (std::regex_match(*h, rowWordsShape()) || std::regex_match(*h, rowOwnIdShape()));
    if (!shaped) continue;
    if (ports_.developers->devIdClaim(*h)) continue;
    if (!x->empty() && ports_.developers->devKeyByXPub(*x)) continue;
    auto seat = seats.find(*h);
    const std::string id = seat == seats.end() ? *h : seat->second;
    co_await db->upsertContactStub(id, *o, *x);
  }
  co_await ports_.app->refreshContacts();
  co_return false;
}

Task<RouteTo> MessageFiling::fileSteps(FilingContext& ctx) {
  const std::string peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  DbPtr db = ctx.db;
  const RouteTo route = ctx.route;
  const std::optional<std::string> group = rowNonEmpty(m.groupId);
  const bool live = !ctx.in.arrivedAt.has_value();
  const std::string me = myId();

  // 1. What was dropped while the sender was blocked stays dropped.
  if (auto key = m.msgUid ? m.msgUid : m.mediaId) {
    if (co_await db->droppedWhileBlocked(peer, *key)) co_return route;
  }

  // 2. Group membership.
  if (group) {
    if (!co_await db->groupExists(*group)) co_return route;
    if (!ctx.in.late) {
      std::vector<std::string> members = co_await db->getGroupMembers(*group);
      if (std::find(members.begin(), members.end(), peer) == members.end()) co_return route;
    }
  }

  // 3. The supporter badge, also taken away when the message carries none.
  if (m.msgUid && !m.preview && !db::isDevId(peer)) {
    std::optional<std::string_view> badge;
    if (m.supporterBadge) badge = *m.supporterBadge;
    co_await db->setContactBadge(peer, badge);
  }

  // 4. The roster.
  if (group && m.roster && !ctx.support.on) {
    if (co_await roster(ctx, *group)) co_return route;
  }

  // 5. The group screenshot word.
  if (group && m.groupShots && !ctx.support.on) co_await ports_.groups->takeGroupShots(*group, peer, *m.groupShots, db);

  // 6. The stranger gate.
  bool accepted = false;
  const bool sliced = m.mediaId && m.chunkTotal && *m.chunkTotal >= 2;
  const std::optional<std::string> mediaKey = sliced ? m.mediaId : m.msgUid;
  if (!group) {
    accepted = co_await db->isAccepted(peer);
    if (!accepted) {
      const bool vouched = co_await db->isVouched(peer);
      if (!vouched && ctx.in.fromBackPair && !firstPowHolds(m)) {
        firstFails().note("pow");
        throw NoProof();
      }
      if (strangerMediaWaits(m, isDevChat(peer), ctx.support.on, vouched)) throw HeldIn(db);
      if (!vouched) {
        std::int64_t count = co_await db->countMessagesFrom(peer);
        count += co_await db->filesInFlightFrom(peer, mediaKey.value_or(""));
        if (count >= (ctx.support.on ? kSupportStrangerRows : kStrangerRows)) throw HeldIn(db);
      }
    }
  }
  const bool trusted = group || accepted;
  if (!group) ctx.receipts = accepted || ctx.support.on;

  // 7. Taken back by its sender within the last 48 hours.
  if (mediaKey && takenBack_.wasTakenBack(peer, *mediaKey)) co_return route;

  const std::int64_t now = rt::appClock().nowMs();
  std::optional<std::int64_t> burnSecs = m.burnSeconds;
  // Kept sealed past its burn time: never filed.
  auto burnedWhileSealed = [&]() {
    if (!ctx.in.arrivedAt || !burnSecs || *burnSecs <= 0) return false;
    const std::int64_t start = m.msgUid ? db::burnStartBy(*ctx.in.arrivedAt, now) : *ctx.in.arrivedAt;
    return now >= afterSecs(start, *burnSecs) && (group || accepted);
  };
  const std::string progressKey = db->container().chatKey(group ? *group : peer);
  const std::string gone = goneKey(peer, group);
  std::optional<std::string_view> groupView;
  if (group) groupView = *group;

  std::optional<std::string> mediaPath, filePath;
  bool failed = false;

  if (!sliced) {
    // 8. An unsliced arrival.
    if (burnedWhileSealed()) co_return route;
    // The id is claimed before the database is asked, so that two copies of
    // one message filed side by side (its relay and onion copies) cannot both
    // pass the test while it waits on the reads; the second sees the claim.
    bool duplicate = false;
    if (m.msgUid) {
      const std::string& uid = *m.msgUid;
      duplicate = state_.claimedUids.count(uid) > 0;
      if (!duplicate) claim(ctx, uid);
      if (!duplicate) duplicate = co_await db->messageFrom(uid, peer, groupView);
      if (!duplicate) duplicate = co_await db->goneFrom(gone, uid);
      if (!duplicate) duplicate = co_await ports_.ownGone->ownGoneFrom(db, peer, group, uid);
    }
    if (m.preview && m.text.empty() && !m.imageB64 && !m.fileB64 && !m.drop) co_return route;
    if (duplicate) {
      if (!group && live && peer != me) receiptSoon(ctx, peer, *m.msgUid);
      ports_.core->notifyListeners();
      co_return route;  // the claim, when this filing took one, goes with its end
    }
    if (m.drop) {
      bool room = false;
      if (group) {
        std::optional<Row> g = co_await db->getGroup(*group);
        room = g && !(*g)["room_pub"].isNull();
      }
      if (room) co_return route;  // the claim goes with the filing's end
      DropPath path = co_await ports_.media->dropArrived(peer, m, db, ctx.in.fromBackPair, ctx.in.wire);
      if (!path) {
        // Fetched now: the row is filed when the fetch ends.
        if (m.msgUid && !group && live && peer != me) receiptSoon(ctx, peer, *m.msgUid);
        co_return route;
      }
      if (path->empty()) {
        failed = true;
      } else if (m.fileName) {
        filePath = *path;
      } else {
        mediaPath = *path;
      }
    }
  } else {
    // 9. One slice of a sliced arrival.
    const std::string mediaId = *m.mediaId;
    const std::int64_t total = *m.chunkTotal;
    const std::int64_t index = m.chunkIndex.value_or(0);
    if (m.msgUid && *m.msgUid != mediaId) co_return route;
    if (!sliceInLimits(m)) co_return route;
    std::optional<std::string> setSender = co_await db->mediaChunkSender(mediaId);
    if (setSender && *setSender != peer) co_return route;
    if (state_.claimedUids.count(mediaId)) co_return route;
    bool isGone = co_await db->goneFrom(gone, mediaId);
    if (!isGone) isGone = co_await ports_.ownGone->ownGoneFrom(db, peer, group, mediaId);
    if (!isGone) isGone = co_await db->messageFrom(mediaId, peer, groupView);
    if (isGone) {
      if (index == 0 && !group && live && peer != me) receiptSoon(ctx, peer, mediaId);
      co_await db->dropMediaWant(mediaId);
      co_await db->dropMediaChunks(mediaId, peer);
      co_return route;
    }
    const std::string data = m.imageB64 ? *m.imageB64 : (m.fileB64 ? *m.fileB64 : std::string());
    std::optional<std::int64_t> burnIn;
    if (burnSecs && *burnSecs >= 1) burnIn = burnSecs;
    std::optional<std::string_view> senderView = peer;
    const std::int64_t held = co_await db->putMediaChunk(mediaId, index, data, total, burnIn, senderView, groupView);
    burnSecs = co_await db->mediaChunkBurn(mediaId);
    if (held < total) {
      if (!group && peer != me) co_await db->noteMediaWant(mediaId, peer, total, m.canResend);
      std::set<std::string> trimmed = co_await db->trimUnfinishedMedia(state_.claimedUids);
      if (trimmed.count(mediaId)) {
        ports_.media->incomingMediaDone(progressKey);
      } else if (!m.voice && !m.gif) {
        ports_.media->incomingMediaUpdate(progressKey, held, total);
      }
      co_return route;
    }
    ports_.core->trace("media slices whole (" + std::to_string(total) + ")");
    if (burnedWhileSealed()) {
      co_await db->dropMediaChunks(mediaId);
      co_await db->dropMediaWant(mediaId);
      ports_.media->incomingMediaDone(progressKey);
      co_return route;
    }
    if (group) {
      const bool taken = co_await ports_.groups->roomFileTaken(peer, m, db, ctx.in.late);
      if (!taken) {
        co_await db->dropMediaChunks(mediaId);
        ports_.media->incomingMediaDone(progressKey);
        co_return route;
      }
    }
    if (state_.claimedUids.count(mediaId)) co_return route;
    claim(ctx, mediaId);
    if (m.pvImg) {
      co_await db->dropMediaWant(mediaId);
      ports_.media->incomingMediaDone(progressKey);
      co_await db->dropMediaChunks(mediaId);
      co_return route;
    }
    try {
      std::string joined = co_await ports_.media->saveSlices(db, mediaId, total, m.fileName);
      if (m.fileName) {
        filePath = joined;
      } else {
        mediaPath = joined;
      }
    } catch (const std::exception&) {
      failed = true;
    }
    co_await db->dropMediaWant(mediaId);
    ports_.media->incomingMediaDone(progressKey);
  }

  // 10. Inline attachments.
  if (!sliced) {
    // (Each call stands apart from its await, its arguments made before it:
    // this compiler frees a string made inside an awaited call, or by a
    // conditional there, from the wrong frame.)
    if (m.imageB64) {
      try {
        auto saving = ports_.media->saveMediaBytes(*m.imageB64, db);
        mediaPath = co_await saving;
      } catch (const std::exception&) {
        failed = true;
      }
    }
    if (m.fileB64) {
      try {
        std::string name = "file";
        if (m.fileName) name = *m.fileName;
        auto saving = ports_.media->saveFileBytes(*m.fileB64, std::move(name), db);
        filePath = co_await saving;
      } catch (const std::exception&) {
        failed = true;
      }
    }
  }
  if (rowHasText(mediaPath)) ports_.media->makeBlurSoon(*mediaPath, db);
  if (rowHasText(filePath)) ports_.media->makeBlurSoon(*filePath, db);

  // 11. The text, with the failure line.
  std::string text = m.text;
  if (failed) {
    std::vector<std::string> parts;
    if (!rowBlank(m.text)) parts.push_back(m.text);
    const std::string line = loc::l10n().appAnAttachmentCouldNotShown();
    if (!rowBlank(line)) parts.push_back(line);
    text.clear();
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "\n" : "") + parts[i];
  }

  // 12. A sticker.
  std::optional<std::string> sticker;
  if (!m.imageB64 && !m.fileB64 && !m.drop && !m.fileName && !m.mediaId && !m.poll && m.sticker)
    sticker = stickerOf(*m.sticker);
  if (sticker) {
    std::shared_ptr<const StickerLibrary> library = co_await stickers();
    text = ports_.stickers->stickerText(*sticker, m.text, library.get());
  }
  const std::string plain = sticker ? text : m.text;

  // 13. Nothing to show.
  if (!m.msgUid && rowBlank(plain) && !sticker && !rowHasText(mediaPath) && !rowHasText(filePath) && !m.poll && !m.preview &&
      !failed) {
    if (m.senderAvatar) co_await db->setContactAvatar(peer, m.senderAvatar);
    if (!group) ports_.core->trace("message in: a word with nothing to show");
    co_return route;
  }

  // 14. A one-to-one message takes its chat out of the archive.
  if (!group) co_await db->unparkIfArchived(peer);

  // 15. Times.
  if (!(burnSecs && *burnSecs >= 1 && trusted)) burnSecs = std::nullopt;
  std::optional<std::int64_t> joinedAt;
  if (group) joinedAt = co_await db->groupJoinedAt(*group);
  std::optional<ReachWindow> window;
  if (ctx.in.reached) window = ReachWindow{ctx.in.reached->from, ctx.in.reached->until};
  const std::int64_t written =
      writtenAtOf(m.writtenAt, ctx.in.arrivedAt.value_or(now), window, joinedAt, ctx.in.wrappedAt);
  std::int64_t arrival = ctx.in.arrivedAt.value_or(now);
  if (burnSecs) {
    const std::optional<std::int64_t> cut = ports_.app->restoreCut();
    const std::int64_t windowFrom = ctx.in.reached ? ctx.in.reached->from : 0;
    if (cut && now - *cut < kRestoreCutMs && written < *cut && arrival >= written && windowFrom < *cut)
      arrival = written;
  }
  std::optional<std::int64_t> burnAt;
  if (burnSecs) {
    if (!m.msgUid) {
      burnAt = afterSecs(arrival, *burnSecs);
    } else {
      const std::int64_t start = db::burnStartBy(arrival, now);
      if (now >= start) burnAt = afterSecs(start, *burnSecs);
    }
  }
  const std::optional<std::int64_t> notifBurnAt =
      burnSecs ? std::optional<std::int64_t>(afterSecs(arrival, *burnSecs)) : std::nullopt;

  // 16. Albums.
  std::optional<db::AlbumTag> album;
  bool joinedAlbum = false, albumGone = false;
  if (m.album && (m.imageB64 || m.fileB64 || m.drop || sliced)) {
    std::optional<db::AlbumHeld> held = co_await db->albumHeld(m.album->id, peer, groupView);
    if (!held) {
      const std::string albumKey = "al:" + m.album->id;
      const bool albumIsGone = co_await db->goneFrom(gone, albumKey);
      if (albumIsGone) {
        albumGone = true;
        burnAt = now;
        burnSecs = std::nullopt;
      } else {
        album = m.album;
      }
    } else if (held->n == m.album->n && !held->taken.count(m.album->i) &&
               std::abs(held->first - written) <= kAlbumWindowMs && std::abs(held->came - arrival) <= kAlbumWindowMs) {
      album = m.album;
      joinedAlbum = true;
    }
  }

  // 17. The sender's Opus word.
  co_await ports_.media->takeOpus(peer, m, db);

  // 18. A message without id keeps its burn time but no burn seconds.
  if (!m.msgUid) burnSecs = std::nullopt;

  // 19, 20. The row.
  db::SaveMessage opts;
  opts.album = album;
  opts.burnAt = burnAt;
  opts.burnSecs = burnSecs;
  opts.fileName = m.fileName;
  opts.filePath = filePath;
  opts.groupId = group;
  opts.mediaPath = mediaPath;
  if (group) opts.poll = arrivingPoll(m.poll);
  opts.preview = shippedPreview(m.preview, trusted);
  opts.replyTo = m.replyTo;
  opts.secure = m.secure;
  opts.sentAt = arrival;
  opts.sticker = sticker;
  opts.viaDev = ports_.developers->devMode() && route == RouteTo::everyday && !isDevChat(peer) && !group &&
                m.supportMarker && !ctx.support.on && accepted;
  opts.voiceDisguised = m.voiceDisguised;
  std::optional<std::string_view> uidView;
  if (m.msgUid) uidView = *m.msgUid;
  co_await db->saveMessage(peer, "in", text, uidView, written, opts);

  // 21.
  ctx.changed();
  if (sliced) co_await db->dropMediaChunks(*m.mediaId);

  // 22. A group that ended meanwhile is wiped again.
  if (group) {
    std::optional<Row> g = co_await db->getGroup(*group);
    if (rowGroupEnded(g)) {
      releaseClaims(ctx);
      co_await ports_.groups->wipeAgain(*group, db);
      co_return route;
    }
  }

  Filed filed;
  filed.accepted = accepted;
  filed.plain = plain;
  filed.mediaPath = mediaPath;
  filed.filePath = filePath;
  filed.sticker = sticker;
  filed.album = album;
  filed.joinedAlbum = joinedAlbum;
  filed.albumGone = albumGone;
  filed.notifBurnAt = notifBurnAt;
  filed.burnt = burnAt && now >= *burnAt;
  co_await afterFiled(ctx, std::move(filed));
  co_return route;
}

}  // namespace velmo::messaging
