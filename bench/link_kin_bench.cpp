// The link kind of a v4 invite link with 1,000 contacts in the container
// database, each with a nickname (every hundredth one holding the link's id
// without being it): the link read and its invite frame verified by the Signal
// library, the contact row and the bound key read, and the look-alike test
// over the rows whose nickname holds the id (goal: at most 5 ms). The link is
// a stranger's, so every step runs.
//
// Measured in the debug build with the sanitizers, on the shared 8-core machine
// at a load average of 9 to 13: median 7.7 to 13 ms wall time for the whole
// kind, of which the read and verification of the invite frame alone take 7.8
// to 8.3 ms. Reading every contact row (Session.contacts, which checks each
// row's verified mark) instead of the narrowed read took 260 to 490 ms.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "app/db/container.h"
#include "app/db/link_kin_rows.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "bench/party_db.h"
#include "contacts/frame.h"
#include "contacts/link_intake.h"
#include "contacts/link_kinds.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "signal/signal_session.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

constexpr int kContacts = 1000;
const std::string kId = "amber-fox-lake";

template <class T>
auto settle(const rt::Task<T>& t) {
  while (!t.done()) g_main_context_iteration(nullptr, TRUE);
  return t.get();
}

// The neighbours of the intake as the kinds read them: readers of the real
// frame, the bound key read from the row, no tombs, nothing hidden.
class KinBenchNeeds final : public IntakeNeeds {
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
class KinBenchHost final : public IntakeHost {
 public:
  db::SessionPtr session;
  bool quiet() override { return false; }
  std::string sessionId() override { return "own-self-here"; }
  bool servicesReady() override { return true; }
  rt::Task<void> afterClose() override { return rt::ready(); }
  std::string traced;  // a failed read traces and reads as a stranger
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
std::string makeV4Link(signal::SignalSession& s, KinBenchNeeds& needs) {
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

class KinBenchRows final : public KinRows {
 public:
  db::SessionPtr session;
  rt::Task<db::Rows> contactsNamedWith(std::string text) override {
    return db::contactsNamedWith(session, std::move(text));
  }
};

}  // namespace

static void BM_V4LinkKinWithAThousandContacts(benchmark::State& state) {
  const auto dir = std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") /
                   ("velmo-kin-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  db::setDocumentsDir(dir.string());
  rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());

  // The inviter: a Signal party of its own.
  db::Db partyDb = bench::signalPartyDb(dir / "party.db", '7');
  signal::SignalSession party{0};
  rt::SecureBytes priv = rt::randomSecret(32);
  Bytes pub(32);
  crypto_scalarmult_base(pub.data(), priv.data());
  rt::waitFor(party.bootstrap(partyDb, priv, pub));

  // The reader's container database with 1,000 nicknamed contacts.
  auto container = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, 'a')));
  db::Db conn = rt::waitFor(container->open());
  std::vector<db::Stmt> rows;
  for (int i = 0; i < kContacts; ++i)
    rows.push_back({"INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, nickname) "
                    "VALUES (?, ?, ?, 1, 1, 1, ?)",
                    db::Args{"peer-number-" + std::string(1, char('a' + i % 26)) + std::to_string(i),
                             std::string(56, 'o') + ".onion", rt::toHex(Bytes(32, std::uint8_t(i))),
                             i % 100 == 0 ? "my " + kId + " " + std::to_string(i)
                                          : "  Friend " + std::to_string(i) + "\xC2\xA0"}});
  rt::waitFor(conn->batch(rows));

  auto needs = std::make_shared<KinBenchNeeds>();
  auto host = std::make_shared<KinBenchHost>();
  auto all = std::make_shared<KinBenchRows>();
  needs->session = host->session = all->session = db::Session::plain(container);
  LinkKinds kinds(needs, host, all);
  const std::string link = makeV4Link(party, *needs);
  if (settle(kinds.linkKinOf(link)) != KinAnswer{LinkKin::stranger, kId} || !host->traced.empty())
    state.SkipWithError(("not read as a stranger: " + host->traced).c_str());
  const bool partsOnly = state.range(0) == 1;
  for (auto _ : state) {
    if (partsOnly) {
      benchmark::DoNotOptimize(kinds.linkPartsOf(link));
    } else {
      benchmark::DoNotOptimize(settle(kinds.linkKinOf(link)));
    }
  }

  rt::waitFor(container->close());
  rt::waitFor(partyDb->close());
  std::filesystem::remove_all(dir);
}
// Argument 0: the whole kind; 1: only the read of the link's fields (its share of the whole).
BENCHMARK(BM_V4LinkKinWithAThousandContacts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  rt::bindInterfaceThread();
#ifdef VELMO_SIGNAL_LIB_PATH
  // The Signal library of this build folder, unless another one is named.
  ::setenv("VELMO_SIGNAL_LIB", VELMO_SIGNAL_LIB_PATH, 0);
#endif
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
