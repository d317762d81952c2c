#pragma once
// Parties with real Signal identities that write one-time invites and hellos
// to each other, a full everyday database for the receiving side, a made-up
// hello seal key derivation, and fakes of the neighbours of sending and
// receiving that record what they were asked.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <map>
#include <set>
#include <vector>

#include "app/db/container.h"
#include "app/db/hello_rows.h"
#include "app/db/wrem_db.h"
#include "contacts/frame.h"
#include "contacts/hello_receive.h"
#include "contacts/hello_send.h"
#include "contacts/hello_wire.h"
#include "messaging/inbound.h"
#include "runtime/encoding.h"
#include "tests/signal/signal_fixture.h"

namespace velmo::contacts::test {

using signal::test::Party;
using signal::test::run;

inline Bytes randomBytes(std::size_t n) {
  Bytes b(n);
  randombytes_buf(b.data(), n);
  return b;
}

// The made-up derivation of the tests' seal keys (the core's is its own).
inline std::string sealOf(const std::string& key64) {
  const std::string text = "seal:" + key64;
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256(h.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return rt::toHex(h);
}

inline std::string xpubOf(const Party& p) { return rt::toHex(ByteView(p.s->identity().publicKey).subspan(1)); }
inline std::string ikeyOf(const Party& p) { return rt::toHex(p.s->identity().publicKey); }
inline std::string sealKeyOf(const Party& p) { return sealOf(xpubOf(p)); }

// The receiving side's fake neighbours.
class HelloInFake final : public HelloReceiveNeeds {
 public:
  bool decoy() override { return inDecoy; }
  signal::SignalSession* mainSession() override { return session; }
  std::shared_ptr<db::WremDb> everyday() override { return day; }
  std::string helloSealPk(int, const std::string& key) override {
    if (sealFails) return "error: no seal";
    return sealOf(key);
  }
  std::optional<HelloCard> cardOf(const signal::LsInvite& invite, ByteView) override {
    if (noCard) return std::nullopt;
    const std::string x = rt::toHex(ByteView(invite.identityKey).subspan(1));
    return HelloCard{cardIds.count(x) ? cardIds[x] : "id" + x.substr(0, 14), "", x,
                     rt::toHex(invite.firstContactKey)};
  }
  Task<std::optional<std::int64_t>> restoredAt() override { return rt::ready(restored); }
  Task<bool> rosterKeyIsMember(std::string key) override { return rt::ready(members.count(key) > 0); }
  Task<bool> rosterHelloAgain(std::string key) override { return rt::ready(rosterTaken.count(key) > 0); }
  Task<std::optional<std::string>> rosterMemberOf(std::string key) override {
    if (!members.count(key)) return rt::ready(std::optional<std::string>{});
    return rt::ready(std::optional<std::string>(members[key]));
  }
  Task<void> rosterHelloTaken(std::string key) override {
    rosterTaken.insert(key);
    return rt::ready();
  }
  Task<void> answerRosterHello(std::string id, std::string group, std::string) override {
    rosterAnswers.push_back(id + "@" + group);
    return rt::ready();
  }
  bool devCardClaim(const std::string& id, const std::string&) override { return devIds.count(id) > 0; }
  Task<bool> keyBlockedHere(std::string key) override { return rt::ready(blockedKeys.count(key) > 0); }
  Task<std::optional<std::string>> boundIdentity(std::string id) override {
    if (!bound.count(id)) return rt::ready(std::optional<std::string>{});
    return rt::ready(std::optional<std::string>(bound[id]));
  }
  Task<bool> tombedArriving(std::string id) override { return rt::ready(tombs.count(id) > 0); }
  Task<bool> routesToEveryday(std::string id) override { return rt::ready(hidden.count(id) == 0); }
  bool removalUnderWay(const std::string& id) override { return removing.count(id) > 0; }
  Task<bool> blockedAnywhere(std::string id) override { return rt::ready(blockedIds.count(id) > 0); }
  Task<void> afterAccept(std::string id) override {
    accepted.push_back(id);
    return rt::ready();
  }
  Task<void> refreshContacts() override {
    ++refreshes;
    return rt::ready();
  }
  void notifyListeners() override { ++notified; }
  Task<void> startFromInvite(std::string id, signal::LsInvite invite, Bytes frame) override {
    started.push_back(id);
    startedInvites.push_back(invite.inviteId);
    startedFrames.push_back(std::move(frame));
    return rt::ready();
  }
  Task<void> rememberPeerFc(std::string id, std::string fc) override {
    rememberedFc[id] = fc;
    return rt::ready();
  }

  bool inDecoy = false;
  bool sealFails = false;
  bool noCard = false;
  signal::SignalSession* session = nullptr;
  std::shared_ptr<db::WremDb> day;
  std::optional<std::int64_t> restored;
  std::map<std::string, std::string> cardIds;  // xpub → the id its card names
  std::map<std::string, std::string> members;  // ikey → roster group
  std::set<std::string> rosterTaken, devIds, blockedKeys, tombs, hidden, removing, blockedIds;
  std::map<std::string, std::string> bound;  // id → xpub
  std::vector<std::string> accepted, started, rosterAnswers;
  std::vector<Bytes> startedInvites, startedFrames;
  std::map<std::string, std::string> rememberedFc;
  int refreshes = 0;
  int notified = 0;
};

// The sending side's fake neighbours: invites are real one-time frames of the party.
class HelloOutFake final : public HelloSendNeeds {
 public:
  bool decoy() override { return inDecoy; }
  bool everydayHeld() override { return held; }
  signal::SignalSession* mainSession() override { return session; }
  std::shared_ptr<db::WremDb> everyday() override { return day; }
  Task<std::optional<HelloPeer>> contactOfKey(std::string ikey) override {
    if (!contacts.count(ikey)) return rt::ready(std::optional<HelloPeer>{});
    return rt::ready(std::optional<HelloPeer>(contacts[ikey]));
  }
  Task<bool> keyBlockedHere(std::string key) override { return rt::ready(blockedKeys.count(key) > 0); }
  Task<bool> hasSessionWith(std::string id) override { return rt::ready(sessions.count(id) > 0); }
  Task<std::optional<MadeInvite>> makeOneTimeInvite() override {
    if (noFace) return rt::ready(std::optional<MadeInvite>{});
    const Bytes id = randomBytes(16);
    Vin4Fields f;
    f.inviteId = id;
    f.identityKey = session->identity().publicKey;
    f.firstContactKey = randomBytes(32);
    f.issuedHour = unixHours();
    f.expiresHour = f.issuedHour + 168;
    f.oneTime = true;
    MadeInvite made{rt::toHex(id), signedFrame(*session, signal::LsSigContext::invite, vin4Body(f))};
    if (brokenInvite) made.frame[40] ^= 1;
    made_.push_back(made.id);
    return rt::ready(std::optional<MadeInvite>(made));
  }
  Task<void> spendOneTime(std::string id) override {
    spent.push_back(id);
    return rt::ready();
  }
  Task<std::optional<rt::SecureString>> fcSecretOf(std::string) override {
    return rt::ready(std::optional<rt::SecureString>(rt::SecureString(std::string(64, 'e'))));
  }
  Task<std::string> subscribeFcKey(int slot, std::string id, rt::SecureString) override {
    subscribed.push_back(std::to_string(slot) + ":" + id);
    return rt::ready(std::string("ok"));
  }
  Task<std::string> unsubscribeFcKey(int slot, std::string id) override {
    unsubscribed.push_back(std::to_string(slot) + ":" + id);
    return rt::ready(std::string("ok"));
  }
  Task<std::string> sendHello(std::string key, std::string fc, std::string wire) override {
    sent.push_back({key, fc, wire});
    if (gate) return gate->task();
    if (!answers.empty()) {
      std::string a = answers.front();
      answers.erase(answers.begin());
      return rt::ready(a);
    }
    return rt::ready(std::string("ok"));
  }
  bool rosterHelloTo(const std::string& id) override { return noPow || rosterIds.count(id) > 0; }
  Task<void> oweOldPeerHellos() override {
    ++oldPeerPasses;
    return rt::ready();
  }
  Task<std::optional<std::string>> peerXPubOf(std::string id) override {
    if (!storeKeys.count(id)) return rt::ready(std::optional<std::string>{});
    return rt::ready(std::optional<std::string>(storeKeys[id]));
  }
  Task<void> spendOpenedInvite(int slot, std::string id) override {
    spentOpened.push_back(std::to_string(slot) + ":" + id);
    return rt::ready();
  }

  struct Sent {
    std::string key, fc, wire;
  };
  bool inDecoy = false;
  bool held = false;
  bool noFace = false;
  bool noPow = true;  // most tests skip the 20-bit search
  signal::SignalSession* session = nullptr;
  std::shared_ptr<db::WremDb> day;
  std::map<std::string, HelloPeer> contacts;  // ikey → contact
  std::set<std::string> blockedKeys, sessions, rosterIds;
  std::vector<std::string> answers;  // send answers in turn; "ok" after them
  std::optional<rt::Completer<std::string>> gate;
  std::map<std::string, std::string> storeKeys;  // id → the Signal store's key
  bool brokenInvite = false;                     // invites whose frame does not read
  std::vector<std::string> made_, spent, spentOpened, subscribed, unsubscribed;
  std::vector<Sent> sent;
  int oldPeerPasses = 0;
};

class HelloTest : public signal::test::SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    messaging::firstFails().clear();
    const std::string raw = "x'" + std::string(64, 'c') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    day = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(day);
    conn = run(day->open());
  }

  Party& booted(const std::string& name) {
    Party& p = party(name);
    boot(p);
    return p;
  }

  // A signed one-time invite frame of the party.
  Bytes inviteFrame(Party& p, std::optional<std::uint32_t> issued = std::nullopt, std::uint32_t life = 168,
                    Bytes id = randomBytes(16)) {
    Vin4Fields f;
    f.inviteId = std::move(id);
    f.identityKey = p.s->identity().publicKey;
    f.firstContactKey = randomBytes(32);
    f.issuedHour = issued ? *issued : unixHours();
    f.expiresHour = f.issuedHour + life;
    f.oneTime = true;
    return signedFrame(*p.s, signal::LsSigContext::invite, vin4Body(f));
  }
  // A hello of `from` to `to`, answering the invite id (none: zeros).
  Bytes helloFrame(Party& from, const Party& to, const Bytes& answers = Bytes(16, 0),
                   std::optional<Bytes> invite = std::nullopt) {
    MadeInvite made{"", invite ? *invite : inviteFrame(from)};
    return makeHelloFrame(*from.s, answers, to.s->identity().publicKey, made);
  }

  // The receiving side of the party over the everyday database.
  std::shared_ptr<HelloInFake> receiverFor(Party& p) {
    auto f = std::make_shared<HelloInFake>();
    f->session = p.s.get();
    f->day = day;
    return f;
  }

  // Receives the frame as sealed by `by` (the relay author); whether done ran.
  bool receive(HelloReceiver& r, const Bytes& frame, const std::string& seal, std::int64_t nonce,
               const std::string& content, std::optional<HelloInviteRow> row = std::nullopt) {
    bool done = false;
    run(r.receiveHello(0, std::move(row), seal, messaging::HelloWire{frame, nonce}, content, [&] { done = true; }));
    return done;
  }

  std::int64_t num(const std::string& sql, const db::Args& a = {}) {
    auto rows = run(conn->query(sql, a));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }
  bool seenLong(const std::string& content) {
    return num("SELECT COUNT(*) FROM seen_msgs WHERE hash = ? AND ts > ?",
               {content, clock_->nowMs() + 86'400'000}) > 0;
  }
  bool seenShort(const std::string& content) {
    return num("SELECT COUNT(*) FROM seen_msgs WHERE hash = ? AND ts <= ?",
               {content, clock_->nowMs() + 86'400'000}) > 0;
  }
  std::string fails() { return messaging::firstFails().summary(); }

  std::shared_ptr<db::WremDb> day;
  db::Db conn;
};

}  // namespace velmo::contacts::test
