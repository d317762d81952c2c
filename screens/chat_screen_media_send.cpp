// The media road of the chat: a prepared picture or file shown at once,
// stored unsent and handed to the media sender, whose verdict is drawn on the
// rows (and stored when the chat has closed meanwhile); the resends of failed
// pictures and files from their stored copies.
#include <set>

#include "app/db/message_rules.h"
#include "l10n/l10n.h"
#include "messaging/wire/ids.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

namespace {

std::int64_t mediaNow() { return rt::appClock().nowMs(); }

bool quietFailure(const std::string& verdict) {
  return verdict == "error: drop full" || verdict == "error: drop busy" || verdict == "error: drop limit";
}

}  // namespace

bool ChatModel::sayMediaLater() {
  if (!mediaWaits) return false;
  if (toast) toast(loc::l10n().requestSenderMediaLater());
  return true;
}

void ChatModel::ownSendDone(const std::optional<std::string>& uid) {
  if (!uid) return;
  auto it = mediaProgress.find(*uid);
  if (it == mediaProgress.end()) return;
  if (it->second > 1) {
    --it->second;
  } else {
    mediaProgress.erase(it);
  }
}

Task<void> ChatModel::sendReady(ReadyMedia ready, std::string caption, MsgPtr shown) {
  auto self = shared_from_this();
  auto m = media();
  // Refused before anything is stored: the copy goes, and the placeholder with it.
  if (requestLocked || sayMediaLater()) {
    co_await m->shred(ready.path);
    if (shown && mounted_) {
      std::erase(messages, shown);
      normalise();
      rebuild();
    }
    co_return;
  }
  const bool counted = !engaged && gotCount == 0;
  if (counted) ++sentCount;
  const bool isFile = ready.fileName.has_value();
  const bool secure = shown ? shown->secure : (!isFile && mediaChoice);
  const std::optional<std::string> replyTo = shown ? shown->replyTo : takeQuote();
  MsgPtr row = shown;
  if (!row) {
    const std::optional<std::int64_t> secs = burnOn ? std::optional<std::int64_t>(burnSecs) : std::nullopt;
    row = std::make_shared<Msg>(
        "out", caption, mediaNow(),
        Msg::Made{.burnSecs = secs, .msgUid = ready.uid, .replyTo = replyTo, .secure = secure, .sending = true});
  }
  row->mediaPath = isFile ? std::nullopt : std::optional<std::string>(ready.path);
  row->filePath = isFile ? std::optional<std::string>(ready.path) : std::nullopt;
  row->fileName = ready.fileName;
  row->preparing = false;
  if (std::find(messages.begin(), messages.end(), row) == messages.end()) messages.push_back(row);
  normalise();
  statusLine.clear();
  if (!shown) quote.reset();
  rebuild();
  if (!shown) {
    mediaView.keepDraft();
    list.scrollToEnd(true);
  }
  const std::string uid = row->msgUid.value_or(ready.uid);
  auto s = n_.session();
  bool saved = true;
  try {
    db::SaveMessage save;
    save.album = row->album;
    save.burnAt = row->burnAt;
    save.burnSecs = row->burnSecs;
    save.fileName = row->fileName;
    save.filePath = row->filePath;
    save.mediaPath = row->mediaPath;
    save.replyTo = replyTo;
    save.secure = secure;
    save.sent = 0;
    co_await s->saveMessage(open_.peerId, "out", row->text, uid, row->time, save);
  } catch (const std::exception& e) {
    n_.trace("send: save failed (" + rt::errorTypeName(e) + ")");
    saved = false;
  }
  if (!saved) {
    // Not stored: nothing may go out that storage does not hold.
    co_await m->shred(ready.path);
    if (mounted_) {
      if (counted) --sentCount;
      std::erase(messages, row);
      normalise();
      rebuild();
    }
    co_return;
  }
  n_.refreshContacts();
  if (secure && mounted_) mediaChoice = false;
  MediaOpts opts{.album = row->album, .caption = row->text, .fileName = ready.fileName, .secure = secure};
  auto sending = [](std::shared_ptr<ChatModel> me, MsgPtr r, std::string u, std::string path,
                    std::optional<std::string> reply, MediaOpts o) -> Task<void> {
    std::string verdict;
    try {
      verdict = co_await me->sendChunkedMedia(r->burnSecs, u, path, reply, r->time, o);
    } catch (const std::exception& e) {
      verdict = "error: " + rt::errorTypeName(e);
    }
    co_await me->finishMediaSend(r, verdict);
  };
  rt::detach(sending(self, row, uid, ready.path, replyTo, opts), "chat: media send");
}

Task<std::string> ChatModel::sendChunkedMedia(std::optional<std::int64_t> secs, std::string uid, std::string path,
                                              std::optional<std::string> replyTo, std::int64_t writtenAt,
                                              MediaOpts opts) {
  auto self = shared_from_this();
  if (n_.quietContainer() || n_.everydayHeld()) co_return std::string("parked");
  ++mediaProgress[uid];
  try {
    bool pow = true;
    if (gotCount > 0) pow = !(co_await n_.hasSessionWith(open_.peerId));
    const std::string xpub = peerXPub && !peerXPub->empty() ? *peerXPub : open_.xpub;
    auto s = n_.session();
    MediaSendAsk ask{.album = opts.album,
                     .backPaired = backPaired,
                     .blocked = [s, peer = open_.peerId]() { return s->isBlocked(peer); },
                     .burnSecs = secs,
                     .caption = opts.caption,
                     .fileName = opts.fileName,
                     .uid = uid,
                     .pow = pow,
                     .path = path,
                     .peer = open_.peerId,
                     .onion = open_.onion,
                     .xpub = xpub,
                     .chatKey = s ? s->chatKey(open_.peerId) : std::string(),
                     .replyTo = replyTo,
                     .secure = opts.secure,
                     .voice = opts.voice,
                     .voiceDisguised = opts.voiceDisguised,
                     .writtenAt = writtenAt};
    auto port = media();
    std::string verdict = co_await port->sendMedia(std::move(ask));
    co_return verdict;
  } catch (...) {
    ownSendDone(uid);
    throw;
  }
}

Task<void> ChatModel::drawMediaVerdict(MsgPtr row, std::string verdict) {
  auto self = shared_from_this();
  if (verdict == "busy" || verdict == "cancelled") co_return;
  const bool ok = verdict == "ok";
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  bool held = false;
  std::optional<std::int64_t> burnAt;
  if (row->msgUid) {
    const std::string uid = *row->msgUid;
    mediaVerdicts.erase(uid);
    media()->mediaProgressEnd(uid);
    if (ok) co_await s->markSent(uid, scope);
    if (verdict == "blocked") co_await s->holdBack(uid, scope);
    if (!ok) held = co_await s->heldBack(uid, scope);
    if (ok && row->burnSecs) burnAt = co_await s->setMsgBurnAt(uid, mediaNow() + *row->burnSecs * 1000);
  }
  if (!mounted_) {
    n_.chatChanged(open_.peerId);
    co_return;
  }
  const bool quiet = quietFailure(verdict);
  if (verdict == "error: drop full" || verdict == "error: drop busy") {
    if (toast) toast(loc::l10n().fileServerTryLater());
  } else if (verdict == "error: drop limit") {
    if (toast) toast(loc::l10n().fileDayLimit());
  }
  for (const MsgPtr& r : rowsOf(row)) {
    r->sending = false;
    r->parked = verdict == "parked" && !held;
    r->failed = held || (!ok && verdict != "parked");
    r->held = held;
    if (burnAt) r->burnAt = burnAt;
  }
  if (verdict == "error: dev key") {
    devKeyFailed = true;
  } else if (!ok && verdict != "parked" && verdict != "blocked" && !held && !quiet) {
    statusLine = verdict;
  } else if (ok) {
    devKeyFailed = false;
  }
  rebuild();
}

Task<void> ChatModel::finishMediaSend(MsgPtr row, std::string verdict) {
  auto self = shared_from_this();
  std::exception_ptr error;
  try {
    co_await drawMediaVerdict(row, verdict);
  } catch (...) {
    error = std::current_exception();
  }
  ownSendDone(row->msgUid);
  if (verdict != "ok" && row->msgUid && mounted_) co_await followMediaSends();
  if (error) {
    n_.trace("send: media verdict not drawn (" + rt::errorTypeName(error) + ")");
    std::rethrow_exception(error);
  }
}

// ---- resends -------------------------------------------------------------------------------------

namespace {

// The resend of one failed media row from the copy at `path`.
Task<void> resendMediaRow(std::shared_ptr<ChatModel> me, ChatNeighbours& n, MsgPtr row, std::string path,
                          bool file) {
  const bool held = co_await me->stillHeld(row);
  if (held) co_return;
  auto s = n.session();
  if (row->msgUid) {
    if (n.mediaInflight(*row->msgUid)) {
      if (me->mounted()) {
        row->failed = false;
        row->sending = true;
        me->changed.notifyListeners();
      }
      co_return;
    }
    const db::ChatScope scope{.peer = me->open().peerId};
    const bool sent = co_await s->isSent(*row->msgUid, scope);
    if (sent) {
      const auto at = co_await s->lightBurn(*row->msgUid);
      if (me->mounted()) {
        row->failed = row->sending = row->parked = false;
        if (at) row->burnAt = at;
        me->changed.notifyListeners();
      }
      co_return;
    }
  }
  // The worker's task is made first: a lambda made inside a co_await would be freed twice.
  auto looking = rt::onFileWorker([path] { return rt::file(path)->exists(); });
  const bool there = co_await looking;
  if (!there) {
    if (me->mounted()) {
      row->sending = false;
      row->failed = true;
      me->changed.notifyListeners();
    }
    co_return;
  }
  if (!row->msgUid) row->msgUid = messaging::newMsgUid();
  row->failed = false;
  row->parked = false;
  row->sending = true;
  if (me->mounted()) me->changed.notifyListeners();
  MediaOpts opts{.album = row->album, .caption = row->text, .secure = row->secure};
  if (file) {
    opts.fileName = row->fileName;
    opts.voice = db::isVoiceName(row->fileName.value_or(""));
    opts.voiceDisguised = row->voiceDisguised;
  }
  std::string verdict;
  try {
    verdict = co_await me->sendChunkedMedia(row->burnSecs, *row->msgUid, path, row->replyTo, row->time, opts);
  } catch (const std::exception& e) {
    verdict = "error: " + rt::errorTypeName(e);
  }
  co_await me->finishMediaSend(row, verdict);
}

}  // namespace

Task<void> ChatModel::retryMedia(MsgPtr row) {
  if (!row->filePath || !row->fileName) return rt::ready();
  return resendMediaRow(shared_from_this(), n_, row, *row->filePath, true);
}

Task<void> ChatModel::retryImage(MsgPtr row) {
  if (!row->mediaPath) return rt::ready();
  return resendMediaRow(shared_from_this(), n_, row, *row->mediaPath, false);
}

}  // namespace velmo::screens::chat
