// The drops over the engine, the messaging layer and the state.
#include "app/drop_wiring.h"

#include <stdexcept>
#include <utility>

#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/session.h"
#include "app/drop_wire.h"
#include "app/messaging_ports.h"
#include "engine/tor_status.h"
#include "engine/tor_web.h"
#include "engine/wrem_engine.h"
#include "messaging/filing/filing_not_yet.h"
#include "messaging/filing/filing_ports.h"
#include "messaging/inbound.h"
#include "messaging/messaging.h"
#include "messaging/wire/envelope.h"
#include "runtime/not_yet.h"
#include "vault/containers.h"
#include "vault/not_yet_ports.h"
#include "vault/ports.h"

namespace velmo::app {

namespace {

// The core's file service through the engine's binding.
class EngineDropCore final : public media::DropCore {
 public:
  rt::Task<std::string> fileSend(std::string job) override { return engine::fileSend(std::move(job)); }
  rt::Task<std::string> fileValues(std::string job) override { return engine::fileValues(std::move(job)); }
  rt::Task<std::string> fileTakeBack(std::string job) override { return engine::fileTakeBack(std::move(job)); }
  rt::Task<std::string> fileFetch(std::string job) override { return engine::fileFetch(std::move(job)); }
  rt::Task<std::string> fileGot(std::string host, std::string id, std::string token) override {
    return engine::fileGot(std::move(host), std::move(id), std::move(token));
  }
  std::optional<media::DropProgress> fileProgress(const std::string& key) override {
    try {
      auto p = engine::fileProgressOf(engine::_engine(), key);
      if (!p) return std::nullopt;
      return media::DropProgress{p->done, p->preparing, p->total};
    } catch (...) {
      return std::nullopt;
    }
  }
  void fileCancel(const std::string& key) override {
    try {
      engine::fileCancel(engine::_engine(), key);
    } catch (...) {
    }
  }
};

// The notes to self are not built yet: a fetched note is not filed.
class NotesNotYet final : public rt::NotYet {
 public:
  NotesNotYet() : rt::NotYet("NotesFetched") {}
  void ask() { asked("fileNoteFetched"); }
};

// The application state as the drops see it.
class StateDropWorld final : public media::DropWorld {
 public:
  media::DbPtr mainDb() override {
    db::SessionPtr s = db::currentSession();
    return s ? s->primary() : nullptr;
  }
  media::DbPtr vaultDb() override {
    db::SessionPtr s = db::currentSession();
    return s ? s->vault() : nullptr;
  }
  bool mainQuiet() override {
    media::DbPtr m = mainDb();
    return !m || vault::isQuiet(m->container());
  }
  media::DbPtr chatDb(const std::string& chat, bool group) override {
    db::SessionPtr s = db::currentSession();
    if (!s) return nullptr;
    db::WremDb& d = group ? s->ofGroup(chat) : s->ofPeer(chat);
    if (s->vault() && &d == s->vault().get()) return s->vault();
    return s->primary();
  }
  std::string ownId() override { return servingId(); }
  bool routePrivate() override {
    AppState* s = currentAppState();
    return !s || s->sendMode == "private";
  }
  bool servicesReady() override {
    AppState* s = currentAppState();
    return s && !s->torAsleep && engine::bootstrappedOrLater(s->torStatus);
  }
  bool torReady() override {
    AppState* s = currentAppState();
    return s && (s->sendMode != "private" || engine::bootstrappedOrLater(s->torStatus));
  }
  // Until the route layer keeps the connectivity facts the device counts as
  // online (as the link view does); Tor's own state still stops the pass.
  bool online() override { return true; }
  bool everydayHeld() override {
    messaging::Messaging* m = currentMessaging();
    return !m || m->outbox().everydayHeld();
  }
  bool wipeBegun() override {
    AppState* s = currentAppState();
    return !s || s->ports().flags->wipeBegun();
  }
  rt::Task<bool> unmetered() override { return dropsUnmetered(); }
  rt::Task<void> replay(std::string sender, std::string wire, bool fromBackPair, media::DbPtr into) override {
    messaging::Messaging* m = currentMessaging();
    if (!m) throw std::runtime_error("no receive path");
    messaging::Incoming in;
    in.peer = std::move(sender);
    in.message = messaging::unwrapMessage(wire);
    in.wire = std::move(wire);
    in.fromBackPair = fromBackPair;
    in.into = std::move(into);
    auto filing = m->filing().applyIncomingPayload(std::move(in));
    co_await filing;
  }
  bool filingNow(const std::string& uid) override {
    messaging::Messaging* m = currentMessaging();
    return m && m->arrivals().claimedUids.count(uid) > 0;
  }
  void chatChanged(const std::string& chat) override {
    if (AppState* s = currentAppState()) s->messaging().frames().chatChanged(chat);
  }
  rt::Task<void> fileNote(media::DbPtr, db::DropFetch, media::DropMessage) override {
    notes_.ask();
    return rt::failedWith<void>(std::runtime_error("notes to self not built"));
  }
  void note(const std::string& line) override { db::note(line); }

 private:
  NotesNotYet notes_;
};

// Filing's media arrivals: the take-back of a fetch here, profile photos with rest.
class DropFilingArrivals final : public messaging::MediaArrivals, public rt::NotYet {
 public:
  explicit DropFilingArrivals(std::shared_ptr<messaging::MediaArrivals> rest)
      : rt::NotYet("MediaArrivals"),
        rest_(rest ? std::move(rest) : std::make_shared<messaging::NotYetMediaArrivals>()) {}
  rt::Task<void> takePhoto(std::string peer, messaging::UnwrappedMessage message, messaging::DbPtr db) override {
    return rest_->takePhoto(std::move(peer), std::move(message), std::move(db));
  }
  rt::Task<void> photoSweep() override { return rest_->photoSweep(); }
  rt::Task<void> dropFetchTakenBack(std::string peer, std::string uid, messaging::DbPtr db) override {
    return appDrops().dropFetchTakenBack(std::move(peer), std::move(uid), std::move(db));
  }

 private:
  std::shared_ptr<messaging::MediaArrivals> rest_;
};

// The vault's media: fetches, holds and file waits here; photos and sweeps with rest.
class DropVaultMedia final : public vault::MediaFiles, public rt::NotYet {
 public:
  explicit DropVaultMedia(std::shared_ptr<vault::MediaFiles> rest)
      : rt::NotYet("MediaFiles"), rest_(rest ? std::move(rest) : std::make_shared<vault::NotYetMediaFiles>()) {}
  rt::Task<void> sweepUnnamedWallpapers(vault::DbPtr d, std::int64_t cutoff, bool vaultOpen) override {
    return rest_->sweepUnnamedWallpapers(std::move(d), cutoff, vaultOpen);
  }
  rt::Task<void> sweepUnnamedMedia(vault::DbPtr d, std::int64_t cutoff, bool vaultOpen) override {
    return rest_->sweepUnnamedMedia(std::move(d), cutoff, vaultOpen);
  }
  rt::Task<std::optional<vault::PhotoBook>> photoBookOf(vault::SessionPtr session, std::string id) override {
    return rest_->photoBookOf(std::move(session), std::move(id));
  }
  vault::PhotoBook photoBookNow() override { return rest_->photoBookNow(); }
  void putPhotoBook(vault::PhotoBook book) override { rest_->putPhotoBook(std::move(book)); }
  void refreshTransfers() override { rest_->refreshTransfers(); }
  rt::Task<void> vaultFetchStops(vault::DbPtr v) override { return appDrops().vaultFetchStops(std::move(v)); }
  rt::Task<void> loadFileWaits() override { return appDrops().loadFileWaits(); }
  rt::Task<void> fetchDrops() override { return appDrops().fetchDrops(); }
  rt::Task<bool> getsNow(std::optional<std::string> fileName) override {
    return appDrops().getsNow(media::getKindOf(fileName));
  }
  void holdDrop(const vault::ArrivalFacts& arrival) override {
    if (!arrival.dropWire) return;
    MessagingDropWire wire;
    if (std::optional<media::Drop> drop = wire.readOffer(*arrival.dropWire)) appDrops().holdDrop(std::move(*drop));
  }

 private:
  std::shared_ptr<vault::MediaFiles> rest_;
};

}  // namespace

media::Drops& appDrops() {
  static auto* drops = new media::Drops(std::make_shared<EngineDropCore>(), std::make_shared<MessagingDropWire>(),
                                        std::make_shared<StateDropWorld>());
  return *drops;
}

std::vector<media::NetKind> netKindsOf(const std::vector<std::string>& names) {
  std::vector<media::NetKind> out;
  for (const auto& n : names) {
    if (n == "wifi") out.push_back(media::NetKind::wifi);
    else if (n == "ethernet") out.push_back(media::NetKind::ethernet);
    else if (n == "mobile") out.push_back(media::NetKind::mobile);
    else if (n == "vpn") out.push_back(media::NetKind::vpn);
    else if (n == "other") out.push_back(media::NetKind::other);
  }
  return out;
}

rt::Task<bool> dropsUnmetered() {
  AppState* s = currentAppState();
  if (!s) co_return false;
  try {
    std::shared_ptr<NetworkKinds> kinds = s->ports().networkKinds;
    if (!kinds) co_return false;
    auto asking = kinds->kinds();
    const std::vector<std::string> names = co_await asking;
    co_return media::unmeteredIn(netKindsOf(names), true);
  } catch (...) {
  }
  co_return false;
}

std::shared_ptr<messaging::MediaArrivals> dropFilingArrivals(std::shared_ptr<messaging::MediaArrivals> rest) {
  return std::make_shared<DropFilingArrivals>(std::move(rest));
}

std::shared_ptr<vault::MediaFiles> dropVaultMedia(std::shared_ptr<vault::MediaFiles> rest) {
  return std::make_shared<DropVaultMedia>(std::move(rest));
}

}  // namespace velmo::app
