#include "app/invites_app.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "contacts/first_contact_signal.h"
#include "contacts/frame.h"
#include "contacts/invite_links.h"
#include "messaging/receive/receive.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

std::int64_t nowMs() { return rt::appClock().nowMs(); }

bool hexDigits(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string sha256Hex(const std::string& text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(std::span<const std::uint8_t>(d, sizeof d));
}

std::string typeOf(std::exception_ptr e) { return db::errorType(std::move(e)); }

}  // namespace

// --- Stand-ins ---

std::string NotYetInviteCore::fcKeyPk(const Secret&) {
  asked("fcKeyPk");
  return "error: not yet";
}
std::string NotYetInviteCore::myEdPubkey() {
  asked("myEdPubkey");
  return "";
}
std::string NotYetInviteCore::faceSign(const std::string&) {
  asked("faceSign");
  return "error: not yet";
}
std::optional<Bytes> NotYetInviteCore::ownOnionKey() {
  asked("ownOnionKey");
  return std::nullopt;
}
std::string NotYetInviteCore::helloSealPk(int, const std::string&) {
  asked("helloSealPk");
  return "error: not yet";
}
Task<std::string> NotYetInviteCore::pairSeed(int, std::string, std::string) {
  asked("pairSeed");
  return rt::ready(std::string("error: not yet"));
}
Task<std::string> NotYetInviteCore::subscribeFcKey(int, std::string, Secret) {
  asked("subscribeFcKey");
  return rt::ready(std::string("error: not yet"));
}
Task<std::string> NotYetInviteCore::unsubscribeFcKey(int, std::string) {
  asked("unsubscribeFcKey");
  return rt::ready(std::string("error: not yet"));
}

std::string NotYetInviteCore::firstContactPk(int) {
  asked("firstContactPk");
  return "error: not yet";
}
std::optional<std::string> NotYetInviteNeeds::decoyLink() {
  asked("decoyLink");
  return std::nullopt;
}
std::string NotYetInviteNeeds::ownId() {
  asked("ownId");
  return "";
}
std::string NotYetInviteNeeds::ownOnion() {
  asked("ownOnion");
  return "";
}
std::optional<int> NotYetInviteNeeds::fcCounter() {
  asked("fcCounter");
  return std::nullopt;
}

Task<void> NotYetInviteNeeds::resetDecoyInvite() { return rt::failedWith<void>(refused("resetDecoyInvite")); }
bool NotYetInviteNeeds::developerMode() {
  asked("developerMode");
  return false;
}
Task<void> NotYetInviteNeeds::retryAllFirsts() {
  asked("retryAllFirsts");
  return rt::ready();
}
Task<void> NotYetInviteNeeds::forgetAllFirst() {
  asked("forgetAllFirst");
  return rt::ready();
}
Task<void> NotYetInviteNeeds::storeFcCounter(int) { return rt::failedWith<void>(refused("storeFcCounter")); }
Task<void> NotYetInviteNeeds::listenFirstContact() {
  asked("listenFirstContact");
  return rt::ready();
}
Task<void> NotYetInviteNeeds::repointHandle() {
  asked("repointHandle");
  return rt::ready();
}
void NotYetInviteNeeds::notifyScreens() { asked("notifyScreens"); }

Task<db::Db> NotYetInviteNeeds::liveDb() { return rt::failedWith<db::Db>(refused("liveDb")); }
signal::SignalSession* NotYetInviteNeeds::mainSession() {
  asked("mainSession");
  return nullptr;
}
Task<bool> NotYetInviteNeeds::signalReadyWithin(std::int64_t) {
  asked("signalReadyWithin");
  return rt::ready(false);
}
bool NotYetInviteNeeds::decoyServing() {
  asked("decoyServing");
  return false;
}
bool NotYetInviteNeeds::devIdentity() {
  asked("devIdentity");
  return false;
}
bool NotYetInviteNeeds::linkedComputer() {
  asked("linkedComputer");
  return false;
}
Task<void> NotYetInviteNeeds::dropPairsHeld() {
  asked("dropPairsHeld");
  return rt::ready();
}
Task<void> NotYetInviteNeeds::rosterInviteMade() {
  asked("rosterInviteMade");
  return rt::ready();
}
Task<void> NotYetInviteNeeds::rosterOwed() {
  asked("rosterOwed");
  return rt::ready();
}
void NotYetInviteNeeds::sendHellosOwed() { asked("sendHellosOwed"); }
Task<std::optional<OpenHello>> NotYetInviteNeeds::openHello(std::string) {
  asked("openHello");
  return rt::ready(std::optional<OpenHello>());
}
Task<std::optional<InviteNeeds::PeerRow>> NotYetInviteNeeds::peerRow(std::string) {
  asked("peerRow");
  return rt::ready(std::optional<PeerRow>());
}
Task<void> NotYetInviteNeeds::setBackPaired(std::string, bool) {
  return rt::failedWith<void>(refused("setBackPaired"));
}
std::optional<messaging::HelloWire> NotYetInviteNeeds::helloOfWire(const std::string&) {
  asked("helloOfWire");
  return std::nullopt;
}
Task<void> NotYetInviteNeeds::receiveHello(int, db::InviteRow, std::string, messaging::HelloWire, std::string,
                                           messaging::Arrived) {
  return rt::failedWith<void>(refused("receiveHello"));
}
Task<bool> NotYetInviteNeeds::openedBefore(std::string) {
  asked("openedBefore");
  return rt::ready(false);
}
Task<std::optional<messaging::BackPaired>> NotYetInviteNeeds::backPairFromCipher(std::string,
                                                                                std::optional<messaging::Reached>,
                                                                                contacts::InviteArrival) {
  return rt::failedWith<std::optional<messaging::BackPaired>>(refused("backPairFromCipher"));
}
void NotYetInviteNeeds::noteFirstFail(const std::string&) { asked("noteFirstFail"); }
Task<void> NotYetInviteNeeds::markSeen(std::string, bool) { return rt::failedWith<void>(refused("markSeen")); }
Task<void> NotYetInviteNeeds::answerNewSession(std::string) {
  asked("answerNewSession");
  return rt::ready();
}
Task<void> NotYetInviteNeeds::helloAnswered(std::string) {
  asked("helloAnswered");
  return rt::ready();
}

// --- The upkeep ---

StateInvites::StateInvites(std::shared_ptr<InviteNeeds> needs, std::shared_ptr<InviteCore> core)
    : needs_(std::move(needs)), core_(std::move(core)) {}

StateInvites::~StateInvites() { *alive_ = false; }

std::string StateInvites::fcPkOfKey(const Secret& secret) {
  try {
    return core_->fcKeyPk(secret);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

std::optional<contacts::InviteFace> StateInvites::mainInviteFace() {
  std::optional<Bytes> onion = core_->ownOnionKey();
  if (!onion || onion->size() != 32) return std::nullopt;
  const std::string ed = core_->myEdPubkey();
  if (!hexDigits(ed, 64)) return std::nullopt;
  std::shared_ptr<InviteCore> core = core_;
  contacts::InviteFace face;
  face.onionKey = *onion;
  face.faceKey = *rt::fromHex(ed);
  face.signer = [core](signal::ByteView bytes) {
    const std::string sig = core->faceSign(rt::toHex(bytes));
    if (!hexDigits(sig, 128)) throw db::StateError("no face signature");
    return *rt::fromHex(sig);
  };
  return face;
}

Task<void> StateInvites::keepMyInvites() {
  if (keeping()) return keeping_;
  keeping_ = keepRun();
  return keeping_;
}

Task<void> StateInvites::keepMyInvitesDue() {
  if (keeping()) co_return;
  const std::int64_t now = nowMs();
  bool due = std::llabs(now - keptAt_) > kUpkeepPeriodMs - 1;
  if (!due && faceMissing_) due = mainInviteFace().has_value();
  if (!due) co_return;
  try {
    auto running = keepMyInvites();
    co_await running;
  } catch (...) {
    db::note("invites: not kept (" + typeOf(std::current_exception()) + ")");
  }
}

Task<void> StateInvites::keepRun() {
  std::shared_ptr<bool> alive = alive_;
  if (needs_->decoyServing()) co_return;
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) co_return;
  const std::int64_t now = nowMs();
  keptAt_ = now;
  std::optional<contacts::InviteFace> face = mainInviteFace();
  faceMissing_ = !face;
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  if (!face) {
    if (!needs_->linkedComputer()) {
      auto listening = listenMyInvites(db);
      co_await listening;
    }
    co_return;
  }
  contacts::FcPkOf fcPk = [this](const Secret& s) { return fcPkOfKey(s); };
  contacts::InviteUpkeep up;
  {
    auto keeping = contacts::keepInvites(*db, *session, needs_->devIdentity(), face, fcPk);
    up = co_await keeping;
  }
  if (!*alive) co_return;
  for (const std::string& id : up.dropped) {
    try {
      auto stopping = core_->unsubscribeFcKey(0, id);
      co_await stopping;
    } catch (...) {
      db::note("invites: not unlistened (" + typeOf(std::current_exception()) + ")");
    }
    auto deleting = db::deleteHellos(*db, 0, "out", id);
    co_await deleting;
  }
  {
    auto dropping = db::dropOldInHellos(*db, now - kInHelloKeepMs);
    co_await dropping;
  }
  {
    auto dropping = needs_->dropPairsHeld();
    co_await dropping;
  }
  {
    auto listening = listenMyInvites(db);
    co_await listening;
  }
  if (up.rosterMade) {
    auto telling = needs_->rosterInviteMade();
    co_await telling;
  }
  {
    auto passing = needs_->rosterOwed();
    co_await passing;
  }
  if (*alive) needs_->sendHellosOwed();
}

Task<void> StateInvites::listenMyInvites(db::Db db) {
  std::map<std::string, Secret> secrets;
  {
    auto reading = signal::fcKeysOf(*db, 0);
    secrets = co_await reading;
  }
  std::set<std::string> held;
  {
    auto reading = db::helloInviteIds(*db, 0, "pair");
    held = co_await reading;
  }
  std::vector<db::InviteRow> rows;
  {
    auto reading = db::invitesOf(*db, 0);
    rows = co_await reading;
  }
  const std::int64_t h = nowMs() / contacts::kHourMs;
  for (const auto& row : rows) {
    auto secret = secrets.find(row.id);
    if (secret == secrets.end() || row.spent() || row.pastExpiry(h) || held.count(row.id)) continue;
    std::string answer;
    try {
      auto subscribing = core_->subscribeFcKey(0, row.id, secret->second);
      answer = co_await subscribing;
    } catch (...) {
      answer = "error: " + typeOf(std::current_exception());
    }
    if (answer != "ok") db::note("invites: not listened on (" + answer + ")");
  }
}

Task<void> StateInvites::signalReadyForReset() {
  signal::SignalSession* session = needs_->mainSession();
  if (session && session->ready()) co_return;
  bool ready = false;
  {
    auto waiting = needs_->signalReadyWithin(kSignalWaitForResetMs);
    ready = co_await waiting;
  }
  session = needs_->mainSession();
  if (!ready || !session || !session->ready()) throw db::StateError("signal not ready");
}

Task<void> StateInvites::resetMyInvite() {
  if (needs_->decoyServing() || needs_->devIdentity()) co_return;
  {
    auto waiting = signalReadyForReset();
    co_await waiting;
  }
  while (keeping()) {
    Task<void> running = keeping_;
    try {
      co_await running;
    } catch (...) {
    }
  }
  keeping_ = resetRun();
  Task<void> mine = keeping_;
  co_await mine;
}

Task<void> StateInvites::resetInviteAddress() {
  if (needs_->decoyServing()) {
    auto resetting = needs_->resetDecoyInvite();
    co_await resetting;
    needs_->notifyScreens();
    co_return;
  }
  if (needs_->developerMode()) co_return;
  {
    auto waiting = signalReadyForReset();
    co_await waiting;
  }
  {
    auto retrying = needs_->retryAllFirsts();
    co_await retrying;
  }
  {
    auto resetting = resetMyInvite();
    co_await resetting;
  }
  {
    auto forgetting = needs_->forgetAllFirst();
    co_await forgetting;
  }
  const std::optional<int> counter = needs_->fcCounter();
  if (counter) {
    signal::SignalSession* session = needs_->mainSession();
    if (!session) throw db::StateError("signal not ready");
    {
      auto rotating = session->rotateInvitePreKey();
      co_await rotating;
    }
    {
      auto storing = needs_->storeFcCounter(*counter + 1);
      co_await storing;
    }
    auto listening = needs_->listenFirstContact();
    co_await listening;
  }
  {
    auto repointing = needs_->repointHandle();
    co_await repointing;
  }
  needs_->notifyScreens();
}

Task<void> StateInvites::resetRun() {
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) throw db::StateError("signal not ready");
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  contacts::FcPkOf fcPk = [this](const Secret& s) { return fcPkOfKey(s); };
  contacts::InviteUpkeep up;
  {
    auto resetting = contacts::resetMainInvite(*db, *session, mainInviteFace(), fcPk);
    up = co_await resetting;
  }
  for (const std::string& id : up.dropped) {
    try {
      auto stopping = core_->unsubscribeFcKey(0, id);
      co_await stopping;
    } catch (...) {
      db::note("invites: not unlistened (" + typeOf(std::current_exception()) + ")");
    }
  }
  auto listening = listenMyInvites(db);
  co_await listening;
}

Task<std::optional<std::string>> StateInvites::myV4Invite(bool qr) {
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  std::optional<db::InviteRow> row;
  {
    auto reading = db::currentMainInvite(*db, 0);
    row = co_await reading;
  }
  if (!row) co_return std::nullopt;
  if (qr) {
    if (!row->qr) co_return std::nullopt;
    co_return contacts::inviteLink(*row->qr);
  }
  co_return contacts::inviteLink(row->link);
}

Task<std::string> StateInvites::sessionInvite() {
  if (needs_->decoyServing()) co_return needs_->decoyLink().value_or("");
  std::optional<std::string> v4;
  try {
    auto reading = myV4Invite();
    v4 = co_await reading;
  } catch (...) {
    db::note("invite: no v4 link (" + typeOf(std::current_exception()) + ")");
  }
  if (v4) co_return *v4;
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) throw db::StateError("signal not ready");
  std::string bundle;
  {
    auto building = session->makeBundleB64();
    bundle = co_await building;
  }
  const std::string id = needs_->ownId();
  const std::string onion = needs_->ownOnion();
  const std::optional<int> counter = needs_->fcCounter();
  if (!counter) co_return contacts::wremUriV2(id, onion, bundle);
  co_return contacts::wremUriV3OrV2(id, onion, bundle, core_->firstContactPk(*counter));
}

// --- The opener's side ---

Task<void> StateInvites::startFromInvite(std::string peer, signal::LsInvite invite) {
  if (!invite.block) throw std::invalid_argument("invite: no bundle to start from");
  if (invite.identityKey.size() != 33) throw std::invalid_argument("an identity key is 33 bytes");
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) throw db::StateError("signal not ready");
  const std::string keyHex = rt::toHex(invite.identityKey);
  const std::string xpubHex = keyHex.substr(2);
  auto seed = std::make_shared<rt::SecureBytes>(rt::randomSecret(32));
  signal::Also also = [keyHex, seed](db::Executor& t) -> Task<void> {
    Bytes plain(seed->data(), seed->data() + seed->size());
    std::exception_ptr failed;
    try {
      // The same seeded pair an invite's opener leaves at the inviter.
      auto seeding = contacts::seedPairIn(t, 0, keyHex, plain);
      co_await seeding;
    } catch (...) {
      failed = std::current_exception();
    }
    rt::secureZero(plain);
    if (failed) std::rethrow_exception(failed);
  };
  {
    auto building = session->processBundle(peer, invite.block->bundle, also);
    co_await building;
  }
  also = nullptr;
  {
    auto marking = needs_->setBackPaired(peer, false);
    co_await marking;
  }
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  {
    db::OpenRow row{keyHex, rt::toHex(invite.inviteId), rt::toHex(invite.firstContactKey), nowMs(),
                    (invite.flags & 1u) != 0, std::nullopt};
    auto writing = db::replaceOpenRow(*db, row);
    co_await writing;
  }
  std::string seedHex = seed->hex();
  std::string answer;
  {
    auto handing = core_->pairSeed(0, xpubHex, seedHex);
    rt::secureZero(seedHex);
    answer = co_await handing;
  }
  if (answer != "ok") db::note("pair: seed not taken (" + answer + ")");
}

Task<std::string> StateInvites::v4OpenerFields(std::string peer, std::string text) {
  static constexpr std::string_view kPrefix = "wrem/1:";
  if (!text.starts_with(kPrefix)) co_return text;
  std::optional<OpenHello> open;
  try {
    auto reading = needs_->openHello(peer);
    open = co_await reading;
  } catch (...) {
    db::note("v4 opener: rows not read (" + typeOf(std::current_exception()) + ")");
    co_return text;
  }
  if (!open) co_return text;
  // The envelope keeps its members in their order; the opener fields follow them.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.substr(kPrefix.size()), nullptr, false);
  if (!j.is_object()) {
    db::note("v4 opener: not an envelope");
    co_return text;
  }
  j["pg"] = 4;
  j["as"] = rt::toHex(open->seed);
  if (open->slot == 0 && j.contains("e") && !j["e"].is_null()) {
    signal::SignalSession* session = needs_->mainSession();
    std::optional<Bytes> id = rt::fromHex(open->inviteId);
    if (!session || !id) throw contacts::OtherIdentity("no face signature");
    const std::string fs = core_->faceSign(rt::toHex(contacts::faceText(session->identity().publicKey, *id)));
    if (fs.size() != 128) throw contacts::OtherIdentity("no face signature");
    j["fs"] = fs;
  }
  co_return std::string(kPrefix) + j.dump();
}

Task<bool> StateInvites::v4OpenerWaits(std::string peer) {
  auto reading = needs_->openHello(peer);
  std::optional<OpenHello> open = co_await reading;
  co_return open.has_value();
}

Task<bool> StateInvites::onceOpenerWent(std::string peer) {
  try {
    std::optional<InviteNeeds::PeerRow> row;
    {
      auto reading = needs_->peerRow(peer);
      row = co_await reading;
    }
    if (!row || row->backPaired) co_return false;
    const std::optional<std::string> keyHex = signal::identityKeyHex(row->xpub);
    if (!keyHex) co_return false;
    db::Db db;
    {
      auto opening = needs_->liveDb();
      db = co_await opening;
    }
    std::optional<db::OpenRow> open;
    {
      auto reading = db::openRowOf(*db, row->ident, *keyHex);
      open = co_await reading;
    }
    if (!open || !open->once || !open->wentAt) co_return false;
    const std::int64_t now = nowMs();
    const std::int64_t since = now - *open->wentAt;
    if (since >= 0 && since < kOnceOpenerWaitMs) co_return true;
    auto writing = db::setOpenWentAt(*db, row->ident, *keyHex, open->inviteId, now);
    co_await writing;
    co_return false;
  } catch (...) {
    db::note("v4 opener: rows not read (" + typeOf(std::current_exception()) + ")");
  }
  co_return false;
}

// --- The inviter's side ---

Task<void> StateInvites::failAt(std::string reason, std::string hash, messaging::Arrived ack) {
  needs_->noteFirstFail(reason);
  auto marking = needs_->markSeen(hash, true);
  co_await marking;
  if (ack) ack();
}

Task<void> StateInvites::receiveAtInvite(int slot, std::string inviteId, std::string content, std::string hash,
                                         messaging::Arrived ack, std::optional<messaging::Reached> reached) {
  std::string senderKey, wire;
  if (content.size() > 64 && content[64] == '|') {
    senderKey = content.substr(0, 64);
    wire = content.substr(65);
  }
  // While the Signal store is shut nothing is refused for good: the frame stays on the relay.
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) throw db::StateError("signal not ready");
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  std::optional<db::InviteRow> row;
  if (slot == session->ident()) {
    auto reading = db::inviteOf(*db, slot, inviteId);
    row = co_await reading;
  }
  if (row && wire.starts_with("VkhMMQ")) {
    std::optional<messaging::HelloWire> hello = needs_->helloOfWire(wire);
    if (!hello) {
      auto failing = failAt("wire", hash, ack);
      co_await failing;
      co_return;
    }
    auto handing = needs_->receiveHello(slot, *row, senderKey, std::move(*hello), hash, ack);
    co_await handing;
    co_return;
  }
  std::optional<Bytes> bytes = wire.empty() ? std::optional<Bytes>(Bytes{}) : rt::fromBase64(wire);
  if (!bytes) {
    auto failing = failAt("wire", hash, ack);
    co_await failing;
    co_return;
  }
  bool opened = false;
  {
    auto asking = needs_->openedBefore(sha256Hex(wire));
    opened = co_await asking;
  }
  std::string refusal;
  const std::int64_t h = nowMs() / contacts::kHourMs;
  if (!row) {
    refusal = "invite";
  } else if (((row->spent() || row->pastExpiry(h)) && !opened) || bytes->empty() || (*bytes)[0] != 3) {
    refusal = "line";
  }
  contacts::InviteArrival arrival;
  if (refusal.empty()) {
    arrival = contacts::InviteArrival{slot, *row, senderKey};
    const signal::ByteView message = signal::ByteView(*bytes).subspan(1);
    std::shared_ptr<InviteCore> core = core_;
    contacts::HelloKeyOf keyOf = [core](int s, const std::string& x) { return core->helloSealPk(s, x); };
    if (!contacts::inviteOpenerHolds(session->lib(), arrival, message, keyOf)) refusal = "seal";
  }
  if (!refusal.empty()) {
    auto failing = failAt(refusal, hash, ack);
    co_await failing;
    co_return;
  }
  {
    auto reading = db::helloPeersOf(*db, slot, "pair", inviteId);
    const std::vector<std::string> lent = co_await reading;
    if (!lent.empty()) {
      needs_->noteFirstFail("held");
      throw messaging::FirstWaits();
    }
  }
  std::vector<std::string> out;
  {
    auto reading = db::helloPeersOf(*db, slot, "out", inviteId);
    out = co_await reading;
  }
  if (!out.empty()) {
    const signal::LsPreKeyMessageInfo info = session->lib().preKeyMessageInfo(signal::ByteView(*bytes).subspan(1));
    if (std::find(out.begin(), out.end(), rt::toHex(info.identityKey)) == out.end()) {
      auto failing = failAt("owner", hash, ack);
      co_await failing;
      co_return;
    }
  }
  std::optional<messaging::BackPaired> paired;
  std::optional<std::string> firstRefusal;
  try {
    auto opening = needs_->backPairFromCipher(wire, reached, arrival);
    paired = co_await opening;
  } catch (const messaging::FirstRefused& e) {
    firstRefusal = e.reason;
  }
  if (firstRefusal) {
    auto failing = failAt(*firstRefusal, hash, ack);
    co_await failing;
    co_return;
  }
  if (!paired) throw db::StateError("invite: an opener not filed");
  {
    auto spending = spendOpenedInvite(arrival);
    co_await spending;
  }
  {
    auto marking = needs_->markSeen(hash, false);
    co_await marking;
  }
  if (ack && (paired->route == vault::RouteTo::everyday || paired->route == vault::RouteTo::vault)) ack();
  if (!out.empty()) {
    {
      auto answering = needs_->answerNewSession(paired->peer);
      co_await answering;
    }
    auto noting = needs_->helloAnswered(paired->peer);
    co_await noting;
  }
}

Task<void> StateInvites::spendOpenedInvite(contacts::InviteArrival arrival) {
  if (!arrival.row.oneTime()) co_return;
  try {
    signal::SignalSession* session = needs_->mainSession();
    if (!session) throw db::StateError("signal not ready");
    db::Db db;
    {
      auto opening = needs_->liveDb();
      db = co_await opening;
    }
    {
      auto spending = contacts::spendOneTime(*db, *session, arrival.row);
      co_await spending;
    }
    {
      auto deleting = db::deleteHellos(*db, arrival.slot, "out", arrival.row.id);
      co_await deleting;
    }
    auto stopping = core_->unsubscribeFcKey(arrival.slot, arrival.row.id);
    co_await stopping;
  } catch (...) {
    db::note("invite: not spent (" + typeOf(std::current_exception()) + ")");
  }
}

}  // namespace velmo::app
