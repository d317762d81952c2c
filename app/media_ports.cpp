// The media layer behind filing's and the start-up's media ports.
#include "app/media_ports.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"
#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/drop_wire.h"
#include "app/drop_wiring.h"
#include "app/messaging_ports.h"
#include "engine/tor_status.h"
#include "media/blur_store.h"
#include "media/save_open.h"
#include "media/slice_join.h"
#include "media/slice_send.h"
#include "messaging/messaging.h"
#include "messaging/not_yet_ports.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/pow.h"
#include "signal/entry.h"
#include "signal/ports.h"
#include "signal/signal_session.h"
#include "media/transfer_progress.h"
#include "media/transfer_views.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"
#include "runtime/not_yet.h"

namespace velmo::app {

namespace {

// The bytes of an attachment that arrived whole: standard base64 with its
// padding, as a slice travels; throws for anything else or without a database.
std::vector<std::uint8_t> inlineBytes(const std::string& base64, const messaging::DbPtr& db) {
  if (!db) throw std::runtime_error("no database for the attachment");
  auto bytes = rt::fromBase64(base64, rt::Base64::standard);
  if (!bytes) throw std::runtime_error("attachment unreadable");
  return std::move(*bytes);
}

class SliceFiling final : public messaging::FilingMedia {
 public:
  explicit SliceFiling(std::shared_ptr<messaging::FilingMedia> rest)
      : rest_(rest ? std::move(rest) : std::make_shared<messaging::NotYetFilingMedia>()) {}

  // A drop is the drops' own: fetched now (none), waiting (its path) or refused ("").
  rt::Task<messaging::DropPath> dropArrived(std::string peer, messaging::UnwrappedMessage message,
                                            messaging::DbPtr db, bool fromBackPair, std::string wire) override {
    media::DropMessage m = dropMessageOf(message);
    if (m.uid.empty() || !m.drop) co_return std::string();
    auto arriving = appDrops().dropArrived(std::move(peer), std::move(m), std::move(db), fromBackPair, std::move(wire));
    media::DropArrival a = co_await arriving;
    co_return a.path;
  }
  rt::Task<std::string> saveSlices(messaging::DbPtr db, std::string mediaId, std::int64_t total,
                                   std::optional<std::string> fileName) override {
    return media::joinHeldSlices(std::move(db), std::move(mediaId), total, std::move(fileName));
  }
  // A picture or file small enough to travel whole in its envelope: the
  // decoded bytes go into a fresh file of the database's container.
  rt::Task<std::string> saveMediaBytes(std::string base64, messaging::DbPtr db) override {
    std::vector<std::uint8_t> bytes = inlineBytes(base64, db);
    auto saving = media::saveMediaBytes(std::move(bytes), db->container());
    co_return co_await saving;
  }
  rt::Task<std::string> saveFileBytes(std::string base64, std::string fileName, messaging::DbPtr db) override {
    std::vector<std::uint8_t> bytes = inlineBytes(base64, db);
    auto saving = media::saveFileBytes(std::move(bytes), std::move(fileName), db->container());
    co_return co_await saving;
  }
  void makeBlurSoon(const std::string& path, messaging::DbPtr) override { media::makeBlurSoon(path); }
  void incomingMediaDone(const std::string& chatKey) override { media::incomingMediaDone(chatKey); }
  void incomingMediaUpdate(const std::string& chatKey, std::int64_t held, std::int64_t total) override {
    media::incomingMediaUpdate(chatKey, held, total);
  }
  // The sender's Opus word, merged by the application state's voice part.
  rt::Task<void> takeOpus(std::string peer, messaging::UnwrappedMessage message, messaging::DbPtr db) override {
    AppState* state = currentAppState();
    if (!state) return rest_->takeOpus(std::move(peer), std::move(message), std::move(db));
    return state->voice._takeOpus(std::move(peer), std::move(message), std::move(db));
  }
  std::string notifMediaLine(const std::optional<std::string>& fileName,
                             const std::optional<std::string>& mediaPath) override {
    return rest_->notifMediaLine(fileName, mediaPath);
  }

 private:
  std::shared_ptr<messaging::FilingMedia> rest_;
};

class SliceStartFiles final : public MediaFiles {
 public:
  explicit SliceStartFiles(std::shared_ptr<MediaFiles> rest) : rest_(std::move(rest)) {}

  // The paths the everyday database's fetch rows name (the others are swept with their containers).
  rt::Task<std::set<std::string>> fetchPaths(std::string dbId) override {
    if (dbId != kEverydayDb) co_return std::set<std::string>();
    std::shared_ptr<db::WremDb> live = db::liveDb();
    if (!live) co_return std::set<std::string>();
    auto reading = live->fetchPaths();
    co_return co_await reading;
  }
  std::vector<std::string> strayFetchFiles(std::string mediaDir, std::set<std::string> running) override {
    if (mediaDir.empty()) return {};
    return media::strayFetchFiles(mediaDir, running);
  }
  std::vector<std::string> staleHeldFiles(std::string mediaDir, std::int64_t now) override {
    if (mediaDir.empty()) return {};
    return media::staleHeldFiles(mediaDir, now);
  }
  // Stale and orphaned slice rows of the everyday database, then the cap.
  rt::Task<void> sweepMediaChunks() override {
    try {
      std::shared_ptr<db::WremDb> live = db::liveDb();
      if (!live) co_return;
      auto sweeping = live->sweepMediaChunks();
      co_await sweeping;
    } catch (...) {
      db::note("media chunks not swept (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  rt::Task<void> loadFileWaits() override { return appDrops().loadFileWaits(); }
  void transferNoteStart() override { media::TransferNote::instance().start(); }

 private:
  std::shared_ptr<MediaFiles> rest_;
};

// ---- the slice sender over the outbox's routes --------------------------------------------------

messaging::Outbox* sliceOutbox() {
  messaging::Messaging* m = currentMessaging();
  return m ? &m->outbox() : nullptr;
}

class OutboxSlicePorts final : public media::SliceSendPorts {
 public:
  OutboxSlicePorts(messaging::Outbox& outbox, std::optional<std::string> badge, std::optional<std::int64_t> proof)
      : outbox_(outbox), badge_(std::move(badge)), proof_(proof) {}

  std::string wrap(const media::SliceEnvelope& e) override {
    messaging::WrapArgs a;
    a.album = e.album;
    a.burnSeconds = e.burnSecs;
    a.canResend = e.canResend;
    a.chunkIndex = e.index;
    a.chunkTotal = e.count;
    if (e.dropWire) {
      // A drop offer travels instead of the data; one that does not read is no envelope.
      auto frame = messaging::DropFrame::_parse(nlohmann::json::parse(*e.dropWire, nullptr, false), false);
      if (!frame) throw std::runtime_error("drop offer unreadable");
      a.drop = *frame;
    }
    a.fileB64 = e.fileB64;
    a.fileName = e.fileName;
    a.gif = e.gif;
    a.imageB64 = e.imageB64;
    a.mediaId = e.mediaId;
    a.msgUid = e.uid;
    a.powBitsUsed = e.powBits;
    a.powNonce = e.powNonce;
    a.replyTo = e.replyTo;
    a.secure = e.secure;
    a.sender = outbox_._mySender();
    a.supporterBadge = badge_;
    a.voice = e.voice;
    a.voiceDisguised = e.voiceDisguised;
    a.writtenAt = e.writtenAt;
    return messaging::wrapMessage(e.caption, a);
  }
  rt::Task<media::SliceSealed> seal(std::string peer, std::string envelope) override {
    std::exception_ptr err;
    try {
      auto sealing = outbox_.ports().sessions->seal(std::move(peer), std::move(envelope));
      messaging::Sealed s = co_await sealing;
      co_return media::SliceSealed{std::move(s.cipher), s.ident};
    } catch (...) {
      err = std::current_exception();
    }
    throw media::SealRefused(sliceSealFault(err));
  }
  bool routePrivate() override {
    AppState* s = currentAppState();
    return !s || s->sendMode == "private";
  }
  bool torOn() override {
    AppState* s = currentAppState();
    return s && engine::bootstrappedOrLater(s->torStatus);
  }
  bool torReady() override { return !routePrivate() || torOn(); }
  // The proof the outbox kept with the row when it holds for the caption, else a fresh one.
  rt::Task<std::int64_t> grindPow(std::string text) override {
    if (proof_ && messaging::verifyPow(text, *proof_)) return rt::ready(*proof_);
    return messaging::Outbox::_outboxGrind(std::move(text));
  }
  bool everydayHeld() override { return outbox_.everydayHeld(); }
  rt::Task<bool> blockedAnywhere(std::string peer) override {
    return outbox_.ports().reach->blockedAnywhere(std::move(peer));
  }
  rt::Task<std::string> sendOnion(std::string onion, std::string cipher) override {
    return outbox_.io().onionSend(std::move(onion), std::move(cipher));
  }
  rt::Task<std::string> peerXPub(std::string peer) override {
    auto reaching = outbox_.ports().reach->reach(std::move(peer));
    std::optional<messaging::Reach> r = co_await reaching;
    co_return r ? r->xpub : std::string();
  }
  rt::Task<std::string> firstContactAddress(std::string peer) override {
    return outbox_.ports().reach->fcNotedFor(std::move(peer));
  }
  rt::Task<std::string> sendFirstContact(int ident, std::string key, std::string address,
                                         std::string cipher) override {
    return outbox_.sendFirstContactNoted(ident, std::move(key), std::move(address), std::move(cipher));
  }
  rt::Task<std::string> sendRelay(int ident, std::string key, std::string cipher) override {
    return outbox_.io().relaySend(ident, std::move(key), std::move(cipher));
  }
  rt::Task<bool> pairRead(std::string peer) override { return outbox_.pairRead(std::move(peer), false); }
  void drainOutbox() override { rt::detach(outbox_.drainOutbox(), "media: outbox pass"); }
  rt::Task<bool> dropsFor(std::string peer) override { return appDrops().dropsFor(std::move(peer)); }
  // One peer's drop: the offer with the peer's own token, as the envelope carries it.
  rt::Task<media::DropAnswer> sendDrop(std::string peer, std::string path, std::string mediaId) override {
    auto offering = appDrops().sendDrop({peer}, std::move(path), std::move(mediaId));
    media::DropOffered o = co_await offering;
    if (!o.sent) co_return media::DropAnswer{false, o.answer, "", 0};
    MessagingDropWire wire;
    const media::Drop frame = o.sent->frameFor(peer);
    co_return media::DropAnswer{true, "", wire.offerWire(frame), frame.size};
  }
  void note(const std::string& line) override { db::note(line); }

 private:
  messaging::Outbox& outbox_;
  std::optional<std::string> badge_;
  std::optional<std::int64_t> proof_;
};

class SliceSender final : public messaging::MediaSender {
 public:
  explicit SliceSender(std::shared_ptr<messaging::MediaSender> rest)
      : rest_(rest ? std::move(rest) : std::make_shared<messaging::NotYetMediaSender>()) {}

  rt::Task<std::string> sendChunked(messaging::MediaSend send) override {
    messaging::Outbox* outbox = sliceOutbox();
    if (!outbox) co_return std::string("error: no transport");
    std::optional<std::string> badge;
    try {
      auto badging = outbox->ports().core->sharedBadge();
      badge = co_await badging;
    } catch (...) {
    }
    outbox = sliceOutbox();
    if (!outbox) co_return std::string("error: no transport");
    // The ports live as long as the send's workers (they may outlast a stalled send).
    auto ports = std::make_shared<OutboxSlicePorts>(*outbox, badge, send.powNonce);
    media::ChunkedSend c;
    c.album = send.album;
    c.backPaired = send.backPaired;
    c.blocked = send.blocked;
    c.burnSecs = send.burnSecs;
    c.caption = send.caption;
    c.fileName = send.fileName;
    c.mediaId = send.uid;
    // A first contact's proof, when the outbox's rules ask for one: every slice carries it.
    c.pow = send.powNonce.has_value();
    c.path = send.path;
    c.peer = send.peer;
    c.onion = send.onion;
    c.xpub = send.xpub;
    c.chatKey = send.progressKey;
    c.replyTo = send.replyTo;
    c.secure = send.secure;
    c.voice = send.voice;
    c.voiceDisguised = send.voiceDisguised;
    if (send.sentAt > 0) c.writtenAt = send.sentAt;
    c.only = send.only;
    auto sending = media::sendChunkedMediaTo(*ports, std::move(c));
    std::string answer = co_await sending;
    keep_.push_back(ports);
    if (keep_.size() > 16) keep_.erase(keep_.begin());
    co_return answer;
  }
  bool inFlight(const std::string& uid) override { return media::mediaInflight().count(uid) > 0; }
  rt::Task<void> fetchDrops() override { return appDrops().fetchDrops(); }
  void refreshTransferNote() override { media::TransferNote::instance().refresh(); }
  bool isVoiceName(const std::string& name) override { return db::isVoiceName(name); }
  void incomingDone(const std::string& progressKey) override { media::incomingMediaDone(progressKey); }
  std::optional<std::string> stickerWire(const std::string& stored) override { return rest_->stickerWire(stored); }

 private:
  std::shared_ptr<messaging::MediaSender> rest_;
  // The ports of the last sends, for workers still delivering after a stall.
  std::vector<std::shared_ptr<OutboxSlicePorts>> keep_;
};

}  // namespace

media::SealFault sliceSealFault(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const signal::DeviceSent&) {
    return media::SealFault::deviceSent;
  } catch (const signal::DeviceCannotReach&) {
    return media::SealFault::deviceCannotReach;
  } catch (const signal::KeyHeld&) {
    return media::SealFault::keyHeld;
  } catch (const signal::StartingAfresh&) {
    return media::SealFault::keyHeld;
  } catch (const messaging::StartingAfresh&) {
    return media::SealFault::keyHeld;
  } catch (...) {
  }
  // The developers chat's lane refused on its pinned key.
  if (signal::devKeyFailed(error)) return media::SealFault::devKey;
  return media::SealFault::other;
}

std::shared_ptr<messaging::MediaSender> sliceMediaSender(std::shared_ptr<messaging::MediaSender> rest) {
  return std::make_shared<SliceSender>(std::move(rest));
}

std::shared_ptr<messaging::FilingMedia> sliceFilingMedia(std::shared_ptr<messaging::FilingMedia> rest) {
  return std::make_shared<SliceFiling>(std::move(rest));
}

std::shared_ptr<MediaFiles> sliceMediaFiles(std::shared_ptr<MediaFiles> rest) {
  return std::make_shared<SliceStartFiles>(std::move(rest));
}

}  // namespace velmo::app
