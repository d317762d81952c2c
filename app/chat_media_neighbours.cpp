#include "app/chat_media_neighbours.h"

#include <map>

#include "app/app_state.h"
#include "app/db/session.h"
#include "app/drop_wiring.h"
#include "app/messaging_ports.h"
#include "controls/announce.h"
#include "engine/tor_web.h"
#include "media/blur_store.h"
#include "media/clean_copies.h"
#include "media/file_facts.h"
#include "media/picks.h"
#include "media/slice_send.h"
#include "media/transfer_progress.h"
#include "media/voice_takes.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "runtime/files.h"
#include "vault/lock_state.h"
#include "vault/shredder.h"
#include "voice/voice_lengths.h"
#include "voice/voice_wire.h"

namespace velmo::app {

namespace {

using rt::Task;
using screens::chat::MediaSendAsk;
using screens::chat::SendCopyMade;
using Bytes = std::vector<std::uint8_t>;


class AppChatMediaNeighbours final : public screens::chat::ChatMediaNeighbours {
 public:
  // ---- sending

  Task<std::string> sendMedia(MediaSendAsk ask) override {
    messaging::Messaging* m = currentMessaging();
    if (!m) co_return std::string("error: no transport");
    messaging::MediaSend send;
    send.album = ask.album;
    send.backPaired = ask.backPaired;
    send.blocked = ask.blocked;
    send.burnSecs = ask.burnSecs;
    send.caption = ask.caption;
    send.fileName = ask.fileName;
    send.uid = ask.uid;
    send.path = ask.path;
    send.peer = ask.peer;
    send.onion = ask.onion;
    send.xpub = ask.xpub;
    send.progressKey = ask.chatKey;
    send.replyTo = ask.replyTo;
    send.secure = ask.secure;
    send.voice = ask.voice;
    send.voiceDisguised = ask.voiceDisguised;
    send.sentAt = ask.writtenAt;
    if (ask.pow && !ask.backPaired) {
      // A first contact's media carries a proof over its caption; the row
      // keeps it, so that a redelivery sends the same one.
      auto grinding = messaging::Outbox::_outboxGrind(ask.caption);
      const std::int64_t nonce = co_await grinding;
      if (auto s = db::currentSession()) {
        auto keeping = s->setPowNonce(ask.uid, nonce, ask.peer);
        co_await keeping;
      }
      send.powNonce = nonce;
    }
    m = currentMessaging();
    if (!m || !m->outbox().ports().media) co_return std::string("error: no transport");
    auto sending = m->outbox().ports().media->sendChunked(std::move(send));
    co_return co_await sending;
  }
  void mediaProgressEnd(const std::string& uid) override { media::mediaProgressEnd(uid); }
  rt::Notifier& mediaSendsTick() override { return media::mediaSendsTick(); }
  Task<std::int64_t> fileLimitFor(std::string peer) override { return appDrops().fileLimitFor(std::move(peer)); }

  // ---- pictures

  Task<std::optional<Bytes>> photoToSend(Bytes bytes) override { return media::pictureForSend(std::move(bytes)); }
  Task<std::optional<Bytes>> stripPicture(Bytes bytes) override { return media::pictureStripped(std::move(bytes)); }
  std::string pictureExt(const Bytes& bytes) override { return media::madePictureExt(bytes); }
  Task<bool> writeMadeCopy(std::string path, Bytes bytes) override {
    return media::writeMadeCopy(std::move(path), std::move(bytes));
  }
  void makeBlurSoon(const std::string& path) override { media::makeBlurSoon(path); }

  // ---- files

  Task<bool> rawPicture(std::string path, std::string name) override {
    auto reading = media::readFileFacts(std::move(path), std::move(name));
    const media::FileFacts facts = co_await reading;
    co_return facts.raw;
  }
  Task<bool> sendLaneCleans(std::string path, std::string name) override {
    return media::sendLaneCleans(std::move(path), std::move(name));
  }
  Task<SendCopyMade> copyForSend(std::string source, std::string target, std::string name, bool raw) override {
    auto copying = media::copyForSend(std::move(source), std::move(target), std::move(name), raw);
    const media::SendCopy c = co_await copying;
    co_return SendCopyMade{.name = c.name, .path = c.path, .video = c.refused};
  }
  Task<void> shred(std::string path) override { return vault::shredFile(std::move(path)); }
  Task<void> shredPicked(std::vector<std::string> paths) override {
    std::vector<media::PickerFile> files;
    files.reserve(paths.size());
    for (auto& p : paths) files.push_back(media::PickerFile{.path = std::move(p)});
    return media::shredPickedImages(std::move(files));
  }

  // ---- voice notes

  Task<bool> placeVoice(std::string take, std::string target, bool disguise,
                        std::optional<std::string> copy) override {
    return media::placeVoice(std::move(take), std::move(target), disguise, std::move(copy));
  }
  Task<bool> roomForVoice(std::int64_t ms) override { return media::roomForVoice(ms); }
  Task<void> dropTake(std::string take, std::optional<std::string> copy) override {
    return media::dropTake(std::move(take), std::move(copy));
  }
  Task<bool> opusFor(std::string peer) override {
    auto s = db::currentSession();
    if (!s) co_return false;
    try {
      auto opening = s->ofPeer(peer).open();
      db::Db d = co_await opening;
      auto asking = voice::peerPlaysOpus(d, peer);
      co_return co_await asking;
    } catch (...) {
      co_return false;
    }
  }
  Task<std::pair<std::string, std::string>> voiceForWire(std::string wav, bool opus,
                                                          std::function<bool()> stop) override {
    return voice::voiceForWire(std::move(wav), opus, std::move(stop));
  }
  std::optional<std::int64_t> voiceFileMs(const std::string& path) override { return voice::voiceFileMs(path); }

  // ---- the lock and the chat's container

  bool locked() override { return controls::appSignals()->locked(); }
  std::function<void()> closeOnLock(std::function<void()> closer) override {
    return controls::appSignals()->closeOnLock(std::move(closer));
  }
  // Chats do not move between containers in this program yet, so nothing can
  // take the chat away while the store runs.
  Task<bool> keepOwn(std::string, std::function<Task<bool>()> store) override { return store(); }
  Task<bool> lockHold(std::function<Task<void>()> work) override {
    auto holding = vault::lockState().hold<void>(std::move(work));
    co_await holding;
    co_return !locked();
  }

  // ---- the route and the link preview

  bool privateRoute() override {
    AppState* s = currentAppState();
    return s && s->sendMode == "private";
  }
  Task<std::string> torStrictGet(std::string url) override { return engine::torStrictGet(std::move(url)); }
};

}  // namespace

std::shared_ptr<screens::chat::ChatMediaNeighbours> appChatMedia() {
  static auto port = std::make_shared<AppChatMediaNeighbours>();
  return port;
}

}  // namespace velmo::app
