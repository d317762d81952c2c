#pragma once
// The link intake's benchmark rig: neighbours with the answers of a fresh
// contact (readers of the real frame, a bound key read from the row, no tombs,
// nothing hidden), a host over a real container database whose steps after
// the row write are no-ops, and a signed v4 invite made by a real Signal party.
#include <sodium.h>

#include <glib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/db/session.h"
#include "bench/party_db.h"
#include "contacts/frame.h"
#include "contacts/link_intake.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "signal/signal_session.h"

namespace velmo::bench {

using namespace velmo::contacts;

inline constexpr int kContacts = 1000;
inline const std::string kId = "amber-fox-lake";

template <class T>
auto settle(const rt::Task<T>& t) {
  while (!t.done()) g_main_context_iteration(nullptr, TRUE);
  return t.get();
}

// The neighbours with the answers of a fresh contact: readers of the real
// frame, a bound key read from the row, no tombs, nothing hidden.
class IntakeBenchNeeds final : public IntakeNeeds {
 public:
  db::SessionPtr session;
  std::string edHex, onionHex;

  std::optional<Bytes> inviteOfLink(const std::string& text) override {
    const std::string p = "velmo://share?v=4&i=";
    if (text.rfind(p, 0) != 0) return std::nullopt;
    return rt::fromBase64(std::string_view(text).substr(p.size()), rt::Base64::urlNoPad);
  }
  bool isV4Link(const std::string& text) override { return text.rfind("velmo://share?v=4&", 0) == 0; }
  std::string velmoInviteOf(const std::string& text) override { return text; }
  bool devInviteTimeless(const signal::LsInvite&) override { return false; }
  signal::LsInvite readInviteFrame(ByteView frame,
                                   const std::function<bool(const signal::LsInvite&)>& timeless) override {
    return readInvite(signal::VelmoSignal::shared(), frame, timeless);
  }
  std::string idFromEdPub(const std::string& hex) override { return hex == edHex ? kId : ""; }
  std::string onionOfKey(const std::string& hex) override { return hex.substr(0, 56) + ".onion"; }
  void cardBundle(const std::string&) override {}
  std::optional<std::string> handleFromInput(const std::string&) override { return std::nullopt; }
  rt::Task<std::string> resolveHandle(std::string, bool) override { return rt::ready(std::string("error:")); }
  std::optional<std::string> firstVelmoLink(const std::string& t) override { return t; }
  std::optional<std::string> roomIdOf(const std::string&) override { return std::nullopt; }
  rt::Task<std::string> joinRoom(std::string) override { return rt::ready(std::string()); }
  DevCard devCardOf(const std::string&, const std::string&, const std::string&) override { return DevCard::none; }
  rt::Task<std::optional<DevChatSeen>> devChatLoad() override { return rt::ready(std::optional<DevChatSeen>()); }
  std::string firstDevChatId() override { return "dev:m1"; }
  std::optional<Bytes> xIdentity(const std::string& hex) override {
    auto b = rt::fromHex(hex);
    if (!b || b->size() != 32) return std::nullopt;
    Bytes k{5};
    k.insert(k.end(), b->begin(), b->end());
    return k;
  }
  std::optional<Bytes> bundleIdentity(const std::string&) override { return std::nullopt; }
  rt::Task<std::optional<Bytes>> boundIdentity(std::string id) override {
    auto t = session->getContact(id);
    auto row = co_await t;
    if (!row || (*row)["xpub"].text().empty()) co_return std::nullopt;
    co_return xIdentity((*row)["xpub"].text());
  }
  rt::Task<bool> hasSessionWith(std::string) override { return rt::ready(false); }
  rt::Task<bool> hiddenWhileShut(std::string) override { return rt::ready(false); }
  rt::Task<bool> keyBlockedWhileShut(std::string) override { return rt::ready(false); }
  rt::Task<bool> tombed(std::string) override { return rt::ready(false); }
  rt::Task<IntakeNameHold> nameHold(std::string, std::optional<db::Row>) override {
    return rt::ready(IntakeNameHold::kept);
  }
  rt::Task<void> untomb(std::string) override { return rt::ready(); }
  rt::Task<void> untombShut(std::string) override { return rt::ready(); }
  rt::Task<void> releaseName(std::string) override { return rt::ready(); }
  rt::Task<bool> helloWaitsFrom(Bytes) override { return rt::ready(false); }
  rt::Task<void> startFromInvite(std::string, signal::LsInvite) override { return rt::ready(); }
  rt::Task<LinkAnswer> addByPairCode(PairAdd) override { return rt::ready(LinkAnswer{}); }
  rt::Task<LinkAnswer> addV3ByHello(HelloAdd) override { return rt::ready(LinkAnswer{}); }
  rt::Task<void> rememberPeerFc(std::string, std::string) override { return rt::ready(); }
  rt::Task<void> afterAccept(std::string) override { return rt::ready(); }
  rt::Task<void> noteHowAdded(std::string, bool, bool, bool, bool) override { return rt::ready(); }
  rt::Task<bool> inboxChatOf(std::string) override { return rt::ready(false); }
};

// The host over the real container database; what follows the row write is a no-op.
class IntakeBenchHost final : public IntakeHost {
 public:
  db::SessionPtr session;
  bool quiet() override { return false; }
  std::string sessionId() override { return "own-self-here"; }
  bool servicesReady() override { return true; }
  rt::Task<void> afterClose() override { return rt::ready(); }
  std::string traced;  // a failed read traces (the kinds then read a stranger)
  void trace(const std::string& line) override { traced = line; }
  rt::Task<bool> keyBlocked(std::string x) override { return session->keyBlocked(x); }
  rt::Task<bool> isBlocked(std::string id) override { return session->isBlocked(id); }
  rt::Task<std::optional<db::Row>> contactRow(std::string id) override { return session->getContact(id); }
  rt::Task<bool> isAccepted(std::string id) override { return session->isAccepted(id); }
  rt::Task<bool> askedBefore(std::string id) override { return session->askedBefore(id); }
  rt::Task<void> upsertContact(std::string id, std::string onion, std::string xpub, bool asked) override {
    return session->upsertContact(id, onion, xpub, asked);
  }
  rt::Task<void> setPeerBundle(std::string id, std::string b) override { return session->setPeerBundle(id, b); }
  rt::Task<void> processPeerBundle(std::string, std::string) override { return rt::ready(); }
  bool classicCardHolds(const std::string&) override { return true; }
  rt::Task<void> subscribePeer(std::string, bool) override { return rt::ready(); }
  rt::Task<void> refreshContacts() override { return rt::ready(); }
  rt::Task<bool> askTakeName(std::string, bool, bool, bool) override { return rt::ready(false); }
  void openAddedChatLater(const std::string&) override {}
  void openDevChatLater(const std::string&) override {}
  void askInboxMove(const std::string&) override {}
  void openRoomSoon(const std::string&) override {}
};

// A signed v4 invite with its bundle block, made by a real Signal party.
inline std::string makeV4Link(signal::SignalSession& s, IntakeBenchNeeds& needs) {
  unsigned char edPk[crypto_sign_PUBLICKEYBYTES], edSk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(edPk, edSk);
  Bytes inviteId(16), fc(32), onion(32);
  randombytes_buf(inviteId.data(), inviteId.size());
  randombytes_buf(fc.data(), fc.size());
  randombytes_buf(onion.data(), onion.size());
  const std::int64_t now = static_cast<std::int64_t>(unixHours()) * 3'600'000;
  signal::InviteKeys keys = rt::waitFor(s.makeInviteKeys(rt::toHex(inviteId), false, now));
  BundleBlockFields block{keys.kyber, s.registrationId(), keys.spk, 1, std::nullopt, std::nullopt};
  Face face;
  face.key = Bytes(edPk, edPk + sizeof edPk);
  const Bytes text = faceText(s.identity().publicKey, inviteId);
  face.signature = Bytes(crypto_sign_BYTES);
  crypto_sign_detached(face.signature.data(), nullptr, text.data(), text.size(), edSk);
  Vin4Fields f;
  f.bundle = bundleBlock(block);
  f.issuedHour = unixHours();
  f.expiresHour = f.issuedHour + 24 * 30;
  f.face = face;
  f.firstContactKey = fc;
  f.inviteId = inviteId;
  f.identityKey = s.identity().publicKey;
  f.onionKey = onion;
  const Bytes frame = signedFrame(s, signal::LsSigContext::invite, vin4Body(f));
  needs.edHex = rt::toHex(face.key);
  return "velmo://share?v=4&i=" + rt::toBase64(frame, rt::Base64::urlNoPad);
}


// A fresh folder under /dev/shm (or /tmp) as the documents folder, secure
// storage in memory, and the inviter: a Signal party of its own.
struct Inviter {
  std::filesystem::path dir;
  db::Db db;
  signal::SignalSession party{0};
};
inline std::unique_ptr<Inviter> inviterIn(const std::string& name) {
  auto in = std::make_unique<Inviter>();
  in->dir = std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") /
            (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(in->dir);
  std::filesystem::create_directories(in->dir);
  db::setDocumentsDir(in->dir.string());
  rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
  in->db = signalPartyDb(in->dir / "party.db", '7');
  rt::SecureBytes priv = rt::randomSecret(32);
  Bytes pub(32);
  crypto_scalarmult_base(pub.data(), priv.data());
  rt::waitFor(in->party.bootstrap(in->db, priv, pub));
  return in;
}

}  // namespace velmo::bench
