// The text send road of the chat: the shown row, its storing, the proof of
// work for a first contact, sealing in the order the user sent, the wait for
// the link and the route, and the drawing of the result; the retries of rows
// that did not go out and the words of the send status.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "l10n/l10n.h"
#include "messaging/chat/links.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/ids.h"
#include "messaging/wire/pow.h"
#include "runtime/error_type.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

namespace {

std::int64_t sendNow() { return rt::appClock().nowMs(); }

// A seal that did not answer within its limit.
class SealTimedOut : public std::runtime_error {
 public:
  SealTimedOut() : std::runtime_error("SealTimedOut") {}
};

// Completes `own` once `previous` has completed (whatever either did).
Task<void> sendChainAfter(Task<void> previous, rt::Completer<void> own) {
  try {
    co_await previous;
  } catch (...) {
  }
  own.complete();
}

std::string sendTrimmed(const std::string& s) {
  const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && isSpace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && isSpace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

messaging::StringPairs sendPairsOf(const std::map<std::string, std::string>& m) {
  return messaging::StringPairs(m.begin(), m.end());
}

}  // namespace

std::optional<std::string> ChatModel::takeQuote() {
  std::optional<std::string> uid = quote && quote->msgUid ? quote->msgUid : draftReplyTo;
  draftReplyTo.reset();
  return uid;
}

// A seal with its time limit: a seal that hangs fails the row after
// kSealLimitMs instead of holding every later send; its late answer is dropped.
Task<SealedText> ChatModel::sealWithin(std::string envelope) {
  rt::Completer<SealedText> out;
  auto sealing = n_.seal(open_.peerId, std::move(envelope));
  auto timer = std::make_shared<rt::Timer>(rt::Timer::once(kSealLimitMs, [out] {
    if (!out.isCompleted()) out.fail(std::make_exception_ptr(SealTimedOut()));
  }));
  sealing.onDone([sealing, out, timer] {
    timer->cancel();
    if (out.isCompleted()) return;
    if (sealing.failed()) {
      out.fail(sealing.error());
    } else {
      out.complete(sealing.get());
    }
  });
  return out.task();
}

Task<void> ChatModel::sendBody(std::string rawText, SendText opts) {
  auto self = shared_from_this();
  const std::string text = sendTrimmed(rawText);
  if (text.empty() || requestLocked) co_return;
  const bool counted = !engaged && gotCount == 0;
  if (counted) {
    ++sentCount;
    rebuild();
  }
  if (!mounted_) co_return;
  const bool fromComposer = opts.fromComposer && !opts.sticker;
  const std::string uid = messaging::newMsgUid();
  n_.claimSend(uid);
  bool claimHeld = true;
  // The order of sends: this send's tail completes after the one before it.
  const Task<void> previous = sendTailA_;
  rt::Completer<void> ownTail;
  sendTailA_ = ownTail.task();
  struct TailGuard {
    Task<void> previous;
    rt::Completer<void> own;
    ~TailGuard() { rt::detach(sendChainAfter(previous, own), "chat: send order"); }
  } tailGuard{previous, ownTail};
  auto release = [&] {
    if (claimHeld) n_.releaseSend(uid);
    claimHeld = false;
  };

  const std::optional<std::string> replyTo = takeQuote();
  std::optional<std::map<std::string, std::string>> preview;
  if (fromComposer && previewCard) {
    const auto url = messaging::firstUrl(text);
    const auto card = previewCard->find("url");
    if (url && card != previewCard->end() && card->second == *url) preview = previewCard;
  }
  const std::optional<std::int64_t> secs = burnOn ? std::optional<std::int64_t>(burnSecs) : std::nullopt;
  auto row = std::make_shared<Msg>("out", text, sendNow(),
                                   Msg::Made{.burnSecs = secs,
                                             .msgUid = uid,
                                             .replyTo = replyTo,
                                             .sending = true,
                                             .sticker = opts.sticker});
  row->preview = preview;
  if (opts.onRow) opts.onRow(row);
  messages.push_back(row);
  normalise();
  ++inFlight;
  statusLine.clear();
  quote.reset();
  if (fromComposer) previewCard.reset();
  rebuild();
  list.scrollToEnd(true);

  auto s = n_.session();
  // Stored unsent.
  try {
    db::SaveMessage save{.burnSecs = secs, .replyTo = replyTo, .sent = 0, .sticker = opts.sticker};
    if (preview) save.preview = nlohmann::json(*preview).dump();
    co_await s->saveMessage(open_.peerId, "out", text, uid, row->time, save);
  } catch (const std::exception& e) {
    n_.trace("send: save failed (" + rt::errorTypeName(e) + ")");
    if (mounted_) {
      if (counted) --sentCount;
      row->sending = false;
      row->failed = true;
      --inFlight;
      rebuild();
    }
    release();
    co_return;
  }
  n_.refreshContacts();
  if (n_.quietContainer()) {
    row->sending = false;
    row->parked = true;
    --inFlight;
    rebuild();
    release();
    co_return;
  }

  std::optional<SealedText> sealed;
  std::exception_ptr sealError;
  try {
    std::optional<std::int64_t> nonce;
    const bool haveSession = co_await n_.hasSessionWith(open_.peerId);
    if (!(gotCount > 0 && haveSession)) {
      nonce = co_await n_.grindPow(text);
      co_await s->setPowNonce(uid, *nonce, open_.peerId);
    }
    const auto badge = co_await n_.sharedBadge();
    const std::string envelope = messaging::wrapMessage(
        text, messaging::WrapArgs{.burnSeconds = secs,
                                  .msgUid = uid,
                                  .powBitsUsed = nonce ? std::optional<std::int64_t>(messaging::kPowBits) : std::nullopt,
                                  .powNonce = nonce,
                                  .preview = preview ? std::optional(sendPairsOf(*preview)) : std::nullopt,
                                  .replyTo = replyTo,
                                  .sender = n_.sender(),
                                  .sticker = opts.sticker,
                                  .supporterBadge = badge,
                                  .writtenAt = row->time});
    if (!backPaired) {
      try {
        co_await s->keepOpenerWire(uid, envelope);
      } catch (const std::exception& e) {
        n_.trace("send: opener not kept (" + rt::errorTypeName(e) + ")");
      }
    }
    co_await sendChainAfter(previous, rt::Completer<void>());
    // Sealing one at a time.
    const Task<void> sealBefore = sendTailB_;
    rt::Completer<void> sealDone;
    sendTailB_ = sealDone.task();
    co_await sendChainAfter(sealBefore, rt::Completer<void>());
    try {
      sealed = co_await sealWithin(envelope);
    } catch (...) {
      sealDone.complete();
      throw;
    }
    sealDone.complete();
  } catch (...) {
    sealError = std::current_exception();
  }

  if (sealError) {
    const bool timedOut = [&] {
      try {
        std::rethrow_exception(sealError);
      } catch (const SealTimedOut&) {
        return true;
      } catch (...) {
        return false;
      }
    }();
    const SealFault fault = timedOut ? SealFault::other : n_.sealFault(sealError);
    if (fault == SealFault::deviceSent) {
      --inFlight;
      release();
      co_await finishTextSend(row, "ok");
      co_return;
    }
    const bool device = fault == SealFault::deviceCannotReach;
    ChatHelloWait wait;
    if (!device && fault != SealFault::restarting && !timedOut) {
      try {
        wait = co_await n_.helloWaitOf(open_.peerId);
      } catch (...) {
      }
    }
    if (mounted_) {
      --inFlight;
      if (fault == SealFault::restarting) {
        // The session keeps the message for its restart, or until the changed key is accepted.
      } else if (wait.waits) {
        row->sending = false;
        row->parked = true;
        helloWait = wait;
      } else {
        row->sending = false;
        row->failed = true;
        if (counted) --sentCount;
        if (fault == SealFault::devKeyCheck) {
          devKeyFailed = true;
        } else if (!device && !timedOut) {
          statusLine = loc::l10n().chatNoSignalSessionRe();
        }
      }
      rebuild();
    }
    if (timedOut) n_.trace("send: not sealed (SealTimedOut)");
    release();
    co_return;
  }

  // Sealed: the wire step runs on its own and owns the claim from here.
  if (mounted_) {
    --inFlight;
    statusLine.clear();
    devKeyFailed = false;
    rebuild();
  } else {
    --inFlight;
  }
  claimHeld = false;
  rt::detach(wireAndFinish(row, uid, *sealed, true), "chat: wire");
}

Task<void> ChatModel::wireAndFinish(MsgPtr row, std::optional<std::string> uid, SealedText sealed, bool releaseClaim) {
  auto self = shared_from_this();
  std::string result;
  try {
    result = co_await wireText(uid, std::move(sealed));
  } catch (const std::exception& e) {
    result = "error: " + rt::errorTypeName(e);
  }
  if (releaseClaim && uid) n_.releaseSend(*uid);
  co_await finishTextSend(row, result);
}

Task<std::string> ChatModel::wireText(std::optional<std::string> uid, SealedText sealed) {
  auto self = shared_from_this();
  const std::int64_t until = rt::appClock().monoMs() + kTorWaitMs;
  while (!n_.linkUp()) {
    if (rt::appClock().monoMs() >= until) co_return "error: tor not ready";
    co_await rt::sleepMs(kTorPollMs);
  }
  if (uid) {
    auto s = n_.session();
    const bool exists = co_await s->messageExists(*uid);
    if (!exists) co_return "cancelled";
  }
  std::string routed = co_await routeSealed(std::move(sealed), uid);
  co_return routed;
}

Task<std::string> ChatModel::routeSealed(SealedText sealed, std::optional<std::string> uid) {
  auto self = shared_from_this();
  if (n_.quietContainer() || n_.everydayHeld()) co_return "parked";
  const bool blockedSomewhere = co_await n_.blockedAnywhere(open_.peerId);
  if (blockedSomewhere) {
    auto s = n_.session();
    const bool here = co_await s->isBlocked(open_.peerId);
    co_return here ? "blocked" : "parked";
  }
  RouteAsk ask{.peer = open_.peerId,
               .cipher = std::move(sealed.cipher),
               .ident = sealed.ident,
               .uid = uid,
               .backPaired = backPaired,
               .onion = open_.onion,
               .xpub = peerXPub ? *peerXPub : open_.xpub};
  std::string result = co_await n_.routeText(std::move(ask));
  co_return result;
}

std::vector<MsgPtr> ChatModel::rowsOf(const MsgPtr& row) {
  std::vector<MsgPtr> out{row};
  if (row->msgUid)
    for (const auto& r : messages)
      if (r != row && r->msgUid == row->msgUid) out.push_back(r);
  return out;
}

Task<void> ChatModel::finishTextSend(MsgPtr row, std::string result) {
  auto self = shared_from_this();
  if (result == "cancelled") co_return;
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  const bool ok = result == "ok";
  if (row->msgUid) {
    if (ok) co_await s->markSent(*row->msgUid, scope);
    if (result == "blocked") co_await s->holdBack(*row->msgUid, scope);
  }
  bool heldNow = false;
  if (!ok && row->msgUid) heldNow = co_await s->heldBack(*row->msgUid, scope);
  std::optional<std::int64_t> burnAt;
  if (ok && row->burnSecs && row->msgUid) {
    burnAt = sendNow() + *row->burnSecs * 1000;
    co_await s->setMsgBurnAt(*row->msgUid, *burnAt);
  }
  if (!mounted_) {
    n_.chatChanged(open_.peerId);
    co_return;
  }
  for (const auto& r : rowsOf(row)) {
    r->sending = false;
    if (ok) {
      r->parked = r->failed = r->held = false;
      if (burnAt) r->burnAt = burnAt;
    } else if (result == "parked") {
      r->held = heldNow;
      r->parked = !heldNow;
      r->failed = heldNow;
    } else {
      r->held = heldNow;
      r->parked = false;
      r->failed = true;
    }
  }
  if (!ok && result != "parked" && result != "blocked" && !heldNow) statusLine = result;
  rebuild();
}

// ---- retries -----------------------------------------------------------------------------------

void ChatModel::drawSent(const MsgPtr& row, std::optional<std::int64_t> burnAt) {
  if (!mounted_) return;
  row->sending = row->failed = row->parked = false;
  if (burnAt) row->burnAt = burnAt;
  rebuild();
}

Task<bool> ChatModel::stillHeld(MsgPtr row) {
  auto self = shared_from_this();
  if (!row->msgUid) co_return false;
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  const bool heldBack = co_await s->heldBack(*row->msgUid, scope);
  if (!heldBack) co_return false;
  if (mounted_) {
    row->sending = row->parked = false;
    row->failed = row->held = true;
    rebuild();
  }
  co_return true;
}

Task<void> ChatModel::retryAny(MsgPtr row, bool claimed) {
  // Pictures and files are sent again from their stored copies.
  if (row->mediaPath) return retryImage(std::move(row));
  if (row->filePath) return retryMedia(std::move(row));
  return retry(std::move(row), claimed);
}

Task<void> ChatModel::retry(MsgPtr row, bool claimed) {
  auto self = shared_from_this();
  if (inFlight >= 1) co_return;
  const bool heldNow = co_await stillHeld(row);
  if (heldNow) co_return;
  bool claimHere = false;
  if (!claimed && row->msgUid) {
    if (!n_.claimSend(*row->msgUid)) co_return;
    claimHere = true;
  }
  auto release = [&] {
    if (claimHere) n_.releaseSend(*row->msgUid);
    claimHere = false;
  };
  try {
    auto s = n_.session();
    const db::ChatScope scope{.peer = open_.peerId};
    bool sentAlready = false;
    if (row->msgUid) sentAlready = co_await s->isSent(*row->msgUid, scope);
    if (sentAlready) {
      const auto at = co_await s->lightBurn(*row->msgUid);
      drawSent(row, at);
      release();
      co_return;
    }
    if (n_.quietContainer()) {
      if (mounted_) {
        row->failed = false;
        row->parked = true;
        rebuild();
      }
      release();
      co_return;
    }
    row->failed = false;
    row->parked = false;
    row->sending = true;
    statusLine.clear();
    rebuild();

    // The proof of work: a stored nonce that no longer fits is ground again,
    // and a row stored before its first proof (the program closed in
    // between) gets the proof its first send would have made.
    std::optional<std::int64_t> nonce;
    if (row->msgUid) {
      nonce = co_await s->powNonceOf(*row->msgUid, open_.peerId);
      bool grind = nonce && !messaging::verifyPow(row->text, *nonce);
      if (!nonce) {
        bool haveSession = false;
        if (gotCount > 0) haveSession = co_await n_.hasSessionWith(open_.peerId);
        grind = !(gotCount > 0 && haveSession);
      }
      if (grind) {
        nonce = co_await n_.grindPow(row->text);
        co_await s->setPowNonce(*row->msgUid, *nonce, open_.peerId);
        if (!mounted_) {
          release();
          co_return;
        }
      }
    }
    const auto badge = co_await n_.sharedBadge();
    const std::string envelope = messaging::wrapMessage(
        row->text,
        messaging::WrapArgs{.burnSeconds = row->burnSecs,
                            .msgUid = row->msgUid,
                            .powBitsUsed = nonce ? std::optional<std::int64_t>(messaging::kPowBits) : std::nullopt,
                            .powNonce = nonce,
                            .preview = row->preview ? std::optional(sendPairsOf(*row->preview)) : std::nullopt,
                            .replyTo = row->replyTo,
                            .secure = row->secure,
                            .sender = n_.sender(),
                            .sticker = row->sticker,
                            .supporterBadge = badge,
                            .writtenAt = row->time});
    SealedText sealed;
    std::exception_ptr sealError;
    try {
      sealed = co_await sealWithin(envelope);
    } catch (...) {
      sealError = std::current_exception();
    }
    if (sealError) {
      bool timedOut = false;
      try {
        std::rethrow_exception(sealError);
      } catch (const SealTimedOut&) {
        timedOut = true;
      } catch (...) {
      }
      const SealFault fault = timedOut ? SealFault::other : n_.sealFault(sealError);
      release();
      if (fault == SealFault::deviceSent) {
        co_await finishTextSend(row, "ok");
        co_return;
      }
      if (!mounted_ || fault == SealFault::restarting) co_return;
      row->sending = false;
      row->failed = true;
      if (fault == SealFault::devKeyCheck) devKeyFailed = true;
      if (timedOut) n_.trace("send: not sealed (SealTimedOut)");
      rebuild();
      co_return;
    }
    const bool own = claimHere;
    claimHere = false;
    co_await wireAndFinish(row, row->msgUid, std::move(sealed), own);
  } catch (...) {
    release();
    throw;
  }
}

Task<void> ChatModel::tapRetry(MsgPtr row) {
  auto self = shared_from_this();
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  const bool isBlocked = co_await s->isBlocked(open_.peerId);
  if (isBlocked) {
    if (row->msgUid) co_await s->holdBack(*row->msgUid, scope);
    if (mounted_) {
      row->sending = row->parked = false;
      row->failed = row->held = true;
      rebuild();
      if (toast) toast(loc::l10n().chatYouBlockedThisContact());
    }
    co_return;
  }
  row->autoTries = 0;
  row->gaveUp = false;
  if (!row->held || !row->msgUid) {
    co_await retryAny(row, false);
    co_return;
  }
  const std::string uid = *row->msgUid;
  if (!n_.claimSend(uid)) co_return;
  try {
    co_await s->sendAgain(uid, scope);
    if (!mounted_) {
      n_.releaseSend(uid);
      co_return;
    }
    row->held = false;
    co_await retryAny(row, true);
  } catch (...) {
    n_.releaseSend(uid);
    throw;
  }
  n_.releaseSend(uid);
}

Task<void> ChatModel::autoRetryTick() {
  auto self = shared_from_this();
  if (!mounted_ || inFlight >= 1 || !n_.online() || !n_.torReady()) co_return;
  bool gaveUpNow = false;
  const MsgList rows = messages;
  for (const auto& r : rows) {
    if (!r->out() || !r->failed || r->gaveUp || r->held || !r->msgUid) continue;
    if (r->autoTries < kAutoTries) {
      ++r->autoTries;
      co_await retryAny(r, false);
    } else {
      r->gaveUp = true;
      gaveUpNow = true;
    }
  }
  if (gaveUpNow) rebuild();
}

Task<void> ChatModel::retryFailedOnReconnect() {
  auto self = shared_from_this();
  const bool up = n_.linkUp();
  const bool cameUp = up && !linkWasUp_;
  linkWasUp_ = up;
  if (!cameUp) co_return;
  if (!statusLine.empty()) {
    statusLine.clear();
    rebuild();
  }
  const MsgList rows = messages;
  for (const auto& r : rows) {
    if (!r->out() || !r->failed || r->held || !r->msgUid || n_.sendClaimed(*r->msgUid)) continue;
    co_await retryAny(r, false);
  }
}

bool ChatModel::fileIdle(const Msg& row) {
  if (!row.out() || (!row.mediaPath && !row.filePath)) return false;
  return !row.msgUid || !n_.mediaInflight(*row.msgUid);
}

bool ChatModel::sendLooksFailed(const Msg& row) {
  return row.failed && (row.gaveUp || row.held || n_.sendReadsBlocked() || fileIdle(row));
}

std::optional<std::int64_t> ChatModel::waitingSince() {
  std::optional<std::int64_t> earliest;
  const bool blockedByLink = n_.sendReadsBlocked();
  for (const auto& r : messages) {
    if (!r->out()) continue;
    const bool candidate = r->sending || (r->failed && !r->gaveUp && !r->held && !blockedByLink && !fileIdle(*r));
    if (!candidate) continue;
    if (n_.online() && n_.torReady() && r->msgUid && n_.mediaInflight(*r->msgUid)) continue;
    if (!earliest || r->time < *earliest) earliest = r->time;
  }
  if (!earliest) return std::nullopt;
  return n_.waitFrom(open_.peerId, earliest);
}

std::string ChatModel::friendlyStatus(const std::string& status) {
  if (status.empty() || status == "parked") return "";
  const bool isError = status.rfind("error:", 0) == 0;
  if (!isError) return status;
  if (!n_.online()) return loc::l10n().chatYouAreOfflineThis();
  if (const auto line = n_.sendLine()) return *line;
  return "";
}

}  // namespace velmo::screens::chat
