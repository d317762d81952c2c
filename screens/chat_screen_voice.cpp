// Voice notes of the chat: the microphone's finished take placed in the
// chat's media folder (disguised when asked), converted to Ogg Opus when the
// peer plays it, stored while the chat cannot move between containers, and
// sent through the media road. A lock, a move of the chat or a failure at any
// step before storing removes the row and shreds every file made for it.
#include "controls/toast.h"
#include "controls/voice_bubble.h"
#include "controls/voice_parts.h"
#include "l10n/l10n.h"
#include "messaging/wire/ids.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

namespace {

std::int64_t voiceNow() { return rt::appClock().nowMs(); }

// The app lock's watch over one take: set once the app locks; every way out stops it.
struct VoiceLockWatch {
  std::shared_ptr<bool> locked = std::make_shared<bool>(false);
  std::function<void()> stop;
  ~VoiceLockWatch() {
    if (stop) stop();
  }
};

// The voice row stored in its chat, unless the app locked first.
Task<bool> storeVoiceRow(db::SessionPtr s, std::string peer, std::string key, db::SaveInChat save,
                         std::shared_ptr<bool> locked) {
  if (*locked) co_return false;
  const bool kept = co_await s->saveInChat(peer, key, save);
  co_return kept;
}

}  // namespace

Task<void> ChatModel::dropVoice(controls::VoiceTake take, std::optional<std::string> companion) {
  if (take.making && take.making->cancel) take.making->cancel();
  co_await media()->dropTake(take.path, companion);
}

Task<void> ChatModel::sendVoice(controls::VoiceTake take) {
  auto self = shared_from_this();
  auto m = media();
  // The gate, and the recording still there.
  if (!mounted_ || requestLocked || sayMediaLater()) {
    co_await dropVoice(take, take.maskedPath);
    co_return;
  }
  const std::string recording = take.path;
  // The worker's task is made first: a lambda made inside a co_await would be freed twice.
  auto looking = rt::onFileWorker([recording] { return rt::file(recording)->exists(); });
  const bool there = co_await looking;
  if (!there || !mounted_) {
    co_await dropVoice(take, take.maskedPath);
    co_return;
  }
  // The chat's key and the accepted flag of the start.
  auto s = n_.session();
  const std::string peer = open_.peerId;
  const std::string key = s->chatKey(peer);
  bool accepted = false;
  bool acceptedRead = true;
  try {
    accepted = co_await s->isAccepted(peer);
  } catch (const std::exception& e) {
    n_.trace("voice: chat not read (" + rt::errorTypeName(e) + ")");
    acceptedRead = false;
  }
  if (!acceptedRead) {
    co_await dropVoice(take, take.maskedPath);
    co_return;
  }
  // Disguised when the take says so (the anonymous developers chat always disguises).
  const bool disguise = take.disguised || voiceDisguise;
  // The uid, the reply target and the lock's watch.
  const std::string uid = messaging::newMsgUid();
  const std::optional<std::string> replyTo = takeQuote();
  VoiceLockWatch watch;
  {
    auto locked = watch.locked;
    auto cancel = take.making ? take.making->cancel : std::function<void()>();
    watch.stop = m->closeOnLock([locked, cancel] {
      *locked = true;
      if (cancel) cancel();
    });
    if (m->locked()) {
      *locked = true;
      if (cancel) cancel();
    }
  }
  auto isLocked = [locked = watch.locked] { return *locked; };
  auto say = [this, s, peer, key](std::string text) {
    std::function<bool()> still = [s, peer, key] { return s->chatKey(peer) == key; };
    if (mediaView.sayAnywhere) {
      mediaView.sayAnywhere(std::move(text), std::move(still));
    } else {
      controls::showWremToastAnywhere(std::move(text), std::move(still));
    }
  };
  MsgPtr pending;
  auto unpend = [&] {
    if (pending && mounted_) {
      std::erase(messages, pending);
      normalise();
      rebuild();
    }
  };
  const std::optional<std::int64_t> secs = burnOn ? std::optional<std::int64_t>(burnSecs) : std::nullopt;
  auto showRow = [&](MsgPtr r) {
    if (std::find(messages.begin(), messages.end(), r) == messages.end()) messages.push_back(r);
    normalise();
    statusLine.clear();
    quote.reset();
    rebuild();
    mediaView.keepDraft();
    list.scrollToEnd(true);
  };

  // A disguise still being made: the row shows its progress meanwhile.
  std::optional<std::string> copy = take.maskedPath;
  if (take.making) {
    pending = std::make_shared<Msg>("out", "", voiceNow(),
                                    Msg::Made{.burnSecs = secs,
                                              .fileName = std::string("voice.wav"),
                                              .msgUid = uid,
                                              .replyTo = replyTo,
                                              .sending = true,
                                              .voiceDisguised = true});
    pending->voiceMaking = take.making->progress;
    if (mounted_) showRow(pending);
    try {
      copy = co_await take.making->file;
    } catch (...) {
      copy.reset();
    }
    if (isLocked()) {
      unpend();
      co_await m->dropTake(recording, copy);
      say(loc::l10n().voiceLockedNotSent());
      co_return;
    }
  }
  // No room to disguise.
  if (disguise && !copy) {
    const bool room = co_await m->roomForVoice(take.ms);
    if (!room) {
      unpend();
      co_await m->shred(recording);
      say(loc::l10n().voiceNoRoomNotSent());
      co_return;
    }
  }
  // The target in the chat's media folder, while the chat has not moved.
  std::string target;
  try {
    if (s->chatKey(peer) != key) throw std::runtime_error("ChatMoved");
    const std::string folder = s->folderOf(peer);
    if (folder.empty()) throw std::runtime_error("NoMediaFolder");
    target = rt::joinPath(folder, "vn_" + uid + ".wav");
  } catch (const std::exception& e) {
    n_.trace("voice: no media folder (" + rt::errorTypeName(e) + ")");
    target.clear();
  }
  if (target.empty()) {
    unpend();
    co_await m->dropTake(recording, copy);
    co_return;
  }
  // Placing.
  const bool placed = co_await m->placeVoice(recording, target, disguise, copy);
  if (!placed) {
    unpend();
    if (isLocked()) {
      say(loc::l10n().voiceLockedNotSent());
    } else if (disguise) {
      const bool room = co_await m->roomForVoice(take.ms);
      say(room ? loc::l10n().voiceNotDisguised() : loc::l10n().voiceNoRoomNotSent());
    }
    co_return;
  }
  // Placed.
  if (isLocked()) {
    unpend();
    co_await m->shred(target);
    say(loc::l10n().voiceLockedNotSent());
    co_return;
  }
  const bool counted = !engaged && gotCount == 0;
  if (counted) ++sentCount;
  MsgPtr row = pending;
  if (!row) {
    row = std::make_shared<Msg>("out", "", voiceNow(),
                                Msg::Made{.burnSecs = secs,
                                          .fileName = std::string("voice.wav"),
                                          .msgUid = uid,
                                          .replyTo = replyTo,
                                          .sending = true,
                                          .voiceDisguised = disguise});
  }
  row->filePath = target;
  row->voiceMaking.reset();
  pending = row;
  if (mounted_) showRow(row);
  // The support inbox is not served on this computer.
  // The wire form.
  const bool opus = co_await m->opusFor(peer);
  std::pair<std::string, std::string> wire{target, "voice.wav"};
  try {
    wire = co_await m->voiceForWire(target, opus, isLocked);
  } catch (const std::exception& e) {
    n_.trace("voice: not converted (" + rt::errorTypeName(e) + ")");
  }
  if (wire.first != target) {
    controls::voicePeaksSame(target, wire.first);
    if (const auto ms = m->voiceFileMs(wire.first)) controls::voiceLengthKnown(wire.first, *ms);
    row->filePath = wire.first;
    row->fileName = wire.second;
    rebuild();
    // The WAV goes once no player or recorder holds it any more.
    auto shredWhenFree = [](std::shared_ptr<ChatMediaNeighbours> port, std::string wav) -> Task<void> {
      co_await controls::voiceFileFree(wav);
      co_await port->shred(wav);
    };
    rt::detach(shredWhenFree(m, target), "voice: wav shredded");
    if (isLocked()) {
      unpend();
      co_await m->shred(wire.first);
      say(loc::l10n().voiceLockedNotSent());
      co_return;
    }
  }
  // Stored while the chat cannot move between containers.
  const std::int64_t writtenAt = row->time;
  bool stored = false;
  if (!isLocked()) {
    db::SaveInChat save{.burnSecs = row->burnSecs,
                        .fileName = wire.second,
                        .filePath = wire.first,
                        .msgUid = uid,
                        .replyTo = replyTo,
                        .voiceDisguised = disguise,
                        .wasAccepted = accepted,
                        .writtenAt = writtenAt};
    std::function<Task<bool>()> store = [s, peer, key, save, locked = watch.locked] {
      return storeVoiceRow(s, peer, key, save, locked);
    };
    try {
      stored = co_await m->keepOwn(peer, std::move(store));
    } catch (const std::exception& e) {
      n_.trace("voice: row not kept (" + rt::errorTypeName(e) + ")");
      stored = false;
    }
  }
  // Not stored.
  if (!stored) {
    if (isLocked()) {
      unpend();
      co_await m->shred(wire.first);
      say(loc::l10n().voiceLockedNotSent());
      co_return;
    }
    if (counted && mounted_) --sentCount;
    unpend();
    co_await m->shred(wire.first);
    say(loc::l10n().voiceNotSent());
    co_return;
  }
  // Stored: the send runs on its own.
  n_.refreshContacts();
  if (!mounted_) n_.chatChanged(peer);
  MediaOpts opts{.fileName = wire.second, .voice = true, .voiceDisguised = disguise};
  auto sending = [](std::shared_ptr<ChatModel> me, MsgPtr r, std::string u, std::string path,
                    std::optional<std::string> reply, std::int64_t at, MediaOpts o) -> Task<void> {
    std::string verdict;
    try {
      verdict = co_await me->sendChunkedMedia(r->burnSecs, u, path, reply, at, o);
    } catch (const std::exception& e) {
      verdict = "error: " + rt::errorTypeName(e);
    }
    co_await me->finishMediaSend(r, verdict);
  };
  rt::detach(sending(self, row, uid, wire.first, replyTo, writtenAt, opts), "chat: voice send");
}

}  // namespace velmo::screens::chat
