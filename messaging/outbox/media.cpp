// The media drain and the asks for missing slices. Sender side: an unsent
// one-to-one media message goes again through the media sender, whole for the
// outbox or only the slices a peer asked for. Receiver side: every 15 s each
// media that arrived incomplete is asked for again with a need frame, with a
// back-off, and never while the relays are still catching up.
#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "app/db/chat_files.h"
#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "messaging/chat/frames_out.h"
#include "messaging/outbox/outbox.h"

#include "runtime/files.h"

namespace velmo::messaging {

namespace {

constexpr std::int64_t kSilenceMs = 45'000;
constexpr std::int64_t kAskSlackMs = 5'000;
constexpr std::int64_t kAskAfterSliceMs = 90'000;
constexpr std::int64_t kMaxAsks = 5;
constexpr std::int64_t kMaxMissing = 200;
constexpr std::int64_t kMaxTotal = 100'000;
constexpr std::int64_t kHoldAfterRouteMs = 90'000;

std::string mediaText(const Row& row, std::string_view col) {
  const db::Value& v = row[col];
  return v.isText() ? v.text() : std::string();
}

// The album tag a row carries: an id and an index within 2 to 32 items.
std::optional<db::AlbumTag> mediaAlbumOf(const Row& row) {
  const std::string id = mediaText(row, "album_id");
  const auto n = row["album_n"].asInt();
  const auto i = row["album_i"].asInt();
  if (id.empty() || !n || !i || *n < 2 || *n > 32 || *i < 0 || *i >= *n) return std::nullopt;
  return db::AlbumTag{id, *n, *i};
}

}  // namespace

// ---- slice arithmetic ---------------------------------------------------------------------------

std::int64_t mediaSliceCount(std::int64_t fileLength) {
  if (fileLength <= 0) return 0;
  return (fileLength + kMediaSliceBytes - 1) / kMediaSliceBytes;
}

std::set<std::int64_t> answerable(const std::vector<std::int64_t>& asked, std::int64_t total) {
  std::set<std::int64_t> out;
  for (std::int64_t i : asked) {
    if (i >= 0 && i < total) out.insert(i);
  }
  return out;
}

std::vector<std::int64_t> missingSlices(std::int64_t total, const std::set<std::int64_t>& held) {
  std::vector<std::int64_t> out;
  if (total < 1 || total > kMaxTotal) return out;
  for (std::int64_t i = 0; i < total && static_cast<std::int64_t>(out.size()) < kMaxMissing; ++i) {
    if (!held.count(i)) out.push_back(i);
  }
  return out;
}

std::int64_t needBackoffMs(std::int64_t asks) {
  static constexpr std::int64_t kMinutes[] = {2, 5, 15, 30, 60, 60};
  const std::int64_t at = std::clamp<std::int64_t>(asks - 1, 0, 5);
  return kMinutes[at] * 60'000;
}

bool askDue(std::int64_t askedAt, std::int64_t asks, std::int64_t lastAt, std::int64_t now) {
  if (askedAt <= 0) return true;
  const std::int64_t since = now - askedAt + kAskSlackMs;
  if (askedAt >= lastAt) {
    // No slice came since the last ask.
    if (asks > kMaxAsks) return false;
    return since >= needBackoffMs(asks);
  }
  return since >= kAskAfterSliceMs;
}

// ---- the catch-up hold --------------------------------------------------------------------------

void CatchupHold::down(std::int64_t now) {
  lastActiveAt_ = now;
  routeUpAt_ = now;
  waitCount_ = lastCount_;
  catchingUp_ = false;
}

void CatchupHold::routeUp(std::int64_t now, std::int64_t count) {
  lastActiveAt_ = now;
  routeUpAt_ = now;
  waitCount_ = count;
  lastCount_ = count;
}

bool CatchupHold::look(std::int64_t catching, std::int64_t count, std::int64_t now) {
  // The hold began before the core knew its count.
  if (routeUpAt_ > 0 && waitCount_ < 0) waitCount_ = catching >= 1 ? count - 1 : count;
  const std::int64_t prev = lastCount_ < 0 ? count : lastCount_;
  if (catching > 0 || catchingUp_ || prev != count) lastActiveAt_ = now;
  lastCount_ = count;
  catchingUp_ = catching > 0;
  if (catchingUp_) return true;
  if (routeUpAt_ > 0) {
    if (count <= waitCount_ && now - routeUpAt_ < kHoldAfterRouteMs) return true;
    routeUpAt_ = 0;
  }
  return false;
}

void Outbox::_needRouteUp() { catchupHold.routeUp(outboxClock(), ports_.route->catchupState().second); }

// ---- the media drain ----------------------------------------------------------------------------

std::optional<std::string> rowMediaFile(const std::string& stored, const db::WremContainer& container) {
  if (stored.empty()) return std::nullopt;
  if (auto file = db::chatFileOf(stored, container)) return file;
  // Rows written before the stored form name their file by its absolute path.
  if (stored.front() == '/') return stored;
  return std::nullopt;
}

namespace {
// The media sender's block test: the values live in the coroutine's own frame,
// so the test outlives the function object that started it.
Task<bool> blockedIn(DbPtr db, std::string peer) {
  const bool blocked = co_await db->isBlocked(peer);
  co_return blocked;
}
}  // namespace

Task<void> Outbox::_drainMedia(Row row, std::string peer, std::string uid, std::string path, bool isFile, DbPtr db,
                               std::optional<std::set<std::int64_t>> only) {
  auto alive = alive_;
  if (path.empty() || rt::typeOf(path) != rt::EntityType::file) co_return;
  std::optional<Row> contact = co_await db->getContact(peer);
  if (!contact || !*alive) co_return;
  const bool backPaired = co_await db->isBackPaired(peer);
  if (!*alive) co_return;
  // A peer that has not written back takes the media only with a proof of
  // work, as it takes a text: the one kept with the row, else a fresh one.
  auto proving = _withFirstProof(row, peer, backPaired, db);
  const Row proved = co_await proving;
  if (!*alive) co_return;

  MediaSend send;
  send.album = mediaAlbumOf(row);
  send.backPaired = backPaired;
  send.blocked = [db, peer] { return blockedIn(db, peer); };
  send.burnSecs = row["burn_secs"].asInt();
  send.caption = mediaText(row, "plaintext");
  if (isFile) {
    if (auto name = row["file_name"].asText()) send.fileName = *name;
  }
  send.uid = uid;
  send.path = path;
  send.peer = peer;
  send.onion = mediaText(*contact, "onion");
  send.xpub = mediaText(*contact, "xpub");
  send.progressKey = db->container().id + "|" + peer;
  if (auto reply = row["reply_to"].asText()) send.replyTo = *reply;
  send.secure = row["secure"].intOr(0) == 1;
  send.voice = send.fileName && ports_.media->isVoiceName(*send.fileName);
  send.voiceDisguised = row["voice_disguised"].intOr(0) == 1;
  send.sentAt = row["sent_at"].intOr(0);
  send.only = only;
  if (!backPaired) send.powNonce = proved.intOf("pow_nonce");
  // The call stands apart from the await: this compiler destroys a value
  // argument made inside an awaited call twice.
  Task<std::string> sending = ports_.media->sendChunked(std::move(send));
  const std::string answer = co_await sending;
  if (!*alive) co_return;

  if (only) {
    db::note("need " + uid + ": resend ended " + answer);
    if (answer == "parked" && everydayHeld()) {
      heldMediaSends[uid] = [this, row = proved, peer, uid, path, isFile, db, only]() {
        return _drainMedia(row, peer, uid, path, isFile, db, only);
      };
    }
    co_return;
  }
  if (answer == "ok") {
    db::note("outbox: media redelivered " + uid);
    const db::ChatScope inChat{peer, std::nullopt};
    co_await db->markSent(uid, inChat);
    co_await _lightBurn(row, uid, db);
    if (!*alive) co_return;
    if (frames_) frames_->_bumpChatRev(peer);
    ports_.core->notifyListeners();
  } else if (answer == "blocked") {
    const db::ChatScope inChat{peer, std::nullopt};
    co_await db->holdBack(uid, inChat);
    if (!*alive) co_return;
    if (frames_) frames_->_bumpChatRev(peer);
    ports_.core->notifyListeners();
  } else if (answer == "busy") {
    // Already being sent by the media sender.
  } else {
    db::note("outbox: media " + uid + " still stuck (" + answer + ")");
    if (frames_) frames_->_bumpChatRev(peer);
  }
}

// ---- asks for missing slices --------------------------------------------------------------------

Task<void> Outbox::askForMissingSlices(bool walked) {
  auto alive = alive_;
  if (walked) {
    while (slicePass && !slicePass->done()) {
      Task<void> running = *slicePass;
      try {
        co_await running;
      } catch (...) {
      }
      if (!*alive) co_return;
    }
  }
  if (slicePass && !slicePass->done()) co_return;
  const std::uint64_t mine = ++slicePassSeq;
  Task<void> pass = _askPassNow(walked);
  slicePass = pass;
  std::exception_ptr err;
  try {
    co_await pass;
  } catch (...) {
    err = std::current_exception();
  }
  if (!*alive) co_return;
  if (slicePassSeq == mine) slicePass.reset();
  if (err) std::rethrow_exception(err);
}

Task<void> Outbox::_askPassNow(bool walked) {
  if (everydayHeld()) co_return;
  auto alive = alive_;
  const std::int64_t now = outboxClock();
  if (!ports_.route->linkUp()) {
    catchupHold.down(now);
    co_return;
  }
  DbPtr every = everydayDb();
  if (!every) co_return;
  struct Kept {
    DbPtr db;
    db::Rows wants;
    bool everyday;
  };
  std::vector<Kept> kept;
  db::Rows wants = co_await every->mediaWants();
  if (!*alive) co_return;
  if (!wants.empty()) kept.push_back({every, std::move(wants), true});
  if (DbPtr v = ports_.containers->openVault()) {
    try {
      db::Rows vw = co_await v->mediaWants();
      if (!vw.empty()) kept.push_back({v, std::move(vw), false});
    } catch (...) {
      db::note("need: vault wants not read (" + db::errorType(std::current_exception()) + ")");
    }
    if (!*alive) co_return;
  }
  if (kept.empty()) co_return;

  const auto [catching, count] = ports_.route->catchupState();
  const bool look = catchupHold.look(catching, count, outboxClock());
  // No asks while any relay catches up, not even for a forced pass.
  if (catching >= 1) co_return;
  if (!walked && (look || checkinRunning())) co_return;
  const std::int64_t since = walked ? 0 : catchupHold.lastActiveAt();
  for (auto& k : kept) {
    if (k.everyday) {
      co_await _askForMissingIn(k.db, std::move(k.wants), since);
    } else {
      try {
        co_await _askForMissingIn(k.db, std::move(k.wants), since);
      } catch (...) {
        db::note("need: vault asks failed (" + db::errorType(std::current_exception()) + ")");
      }
    }
    if (!*alive) co_return;
  }
}

Task<void> Outbox::_askForMissingIn(DbPtr db, db::Rows wants, std::int64_t since) {
  auto alive = alive_;
  for (const Row& want : wants) {
    if (!*alive) co_return;
    const std::int64_t now = outboxClock();
    const std::string id = mediaText(want, "media_id");
    const std::string peer = mediaText(want, "peer_id");
    const std::int64_t total = want["total"].intOr(0);
    const std::int64_t lastAt = want["last_at"].intOr(0);
    const std::int64_t askedAt = want["asked_at"].intOr(0);
    const std::int64_t asks = want["asks"].intOr(0);
    if (id.empty() || peer.empty()) continue;
    // A slice came lately, or the relays were active lately.
    if (now - lastAt < kSilenceMs || now - since < kSilenceMs) continue;
    if (!askDue(askedAt, asks, lastAt, now)) continue;
    if (co_await db->messageExists(id)) {
      co_await db->dropMediaWant(id);
      continue;
    }
    if (co_await db->goneFrom(peer, id)) {
      co_await db->dropMediaWant(id);
      co_await db->dropMediaChunks(id, peer);
      continue;
    }
    const std::set<std::int64_t> held = co_await db->heldSlices(id);
    if (want["can_resend"].intOr(0) != 1 || total < 2 || held.empty() ||
        static_cast<std::int64_t>(held.size()) >= total) {
      continue;
    }
    if (co_await db->isBlocked(peer)) continue;
    std::optional<Row> contact = co_await db->getContact(peer);
    if (!*alive) co_return;
    if (contact && (*contact)["archived"].intOr(0) == 1 && (*contact)["accepted"].intOr(1) == 0) {
      // An archived request that was never accepted: its media is given up.
      co_await db->dropMediaChunks(id, peer);
      co_await db->dropMediaWant(id);
      if (!*alive) co_return;
      ports_.media->incomingDone(db->container().id + "|" + peer);
      continue;
    }
    const std::vector<std::int64_t> missing = missingSlices(total, held);
    if (missing.empty()) continue;
    if (co_await keyHeld(peer)) continue;
    if (!*alive) co_return;
    if (ports_.containers->everydayQuiet() || decoyMark) break;

    db::note("need " + id + ": asking for " + std::to_string(missing.size()) + " of " + std::to_string(total));
    co_await db->markMediaAsked(id, now);
    if (!*alive) co_return;
    std::exception_ptr err;
    try {
      WrapArgs args;
      args.need = NeedFrame{id, missing};
      args.sender = _mySender();
      const std::string envelope = wrapMessage("", args);
      co_await _sendOneEnvelope(peer, envelope);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) db::note("need " + id + ": ask failed: " + db::errorMessage(err));
  }
}

}  // namespace velmo::messaging
