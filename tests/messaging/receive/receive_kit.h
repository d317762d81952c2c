#pragma once
// Receive over a real everyday container database with fakes for its
// neighbours: an opener whose sessions are a table of (peer, cipher) → text
// that moves on once opened (a second decryption of the same cipher fails, as
// a Signal session's would), a filing that records what it was handed and can
// be told to fail, and recording stand-ins for first contact, typing, the
// vault's kept chats and the core. Two-party Signal sessions come from the
// Signal layer's own fixture where a test needs real sealed frames.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/onion_retry_rows.h"
#include "app/db/wrem_db.h"
#include "messaging/receive/receive.h"
#include "messaging/wire/envelope.h"
#include "runtime/encoding.h"
#include "signal/entry.h"
#include "tests/signal/signal_fixture.h"

namespace velmo::messaging::test {

using db::test::run;

struct RecvCore final : AppCore {
  int notified = 0;
  std::vector<std::string> traced;
  std::string myWremId() override { return "me"; }
  std::string myOnion() override { return ""; }
  std::string myEdPub() override { return ""; }
  std::string myXPub() override { return ""; }
  Task<std::optional<std::string>> sharedBadge() override { co_return std::nullopt; }
  void notifyListeners() override { ++notified; }
  bool wipeBegun() override { return false; }
  void trace(const std::string& line) override { traced.push_back(line); }
};

struct FakeOpener final : Opener {
  // (peer, cipher) → the envelope text that session opens it to.
  std::map<std::pair<std::string, std::string>, std::string> sessions;
  std::vector<std::string> addresses;               // the store's addresses, in order
  std::map<std::string, std::string> keys;          // peer → session identity key
  std::set<std::string> openedBefore;               // ciphers the layer refused as duplicates
  std::vector<std::string> trialOrder;              // every peer a trial asked, in order
  std::vector<std::pair<std::string, std::string>> opens;  // every real opening (peer, cipher)
  std::vector<std::string> refusedKeep;             // texts a keep test refused
  std::function<Task<void>()> onRefuse;              // runs when a keep test refuses

  Task<std::optional<std::string>> open(std::string peer, std::string cipher, bool,
                                        std::function<bool(const std::string&)> keep) override {
    opens.emplace_back(peer, cipher);
    auto it = sessions.find({peer, cipher});
    if (it == sessions.end()) co_return std::nullopt;
    if (keep && !keep(it->second)) {
      refusedKeep.push_back(it->second);
      if (onRefuse) {
        auto hook = onRefuse();
        co_await hook;
      }
      throw signal::ShelfFull();
    }
    std::string text = it->second;
    sessions.erase(it);  // the session has moved on
    co_return text;
  }
  Task<std::vector<std::string>> mayOpen(std::vector<std::string> peers, std::string cipher) override {
    std::vector<std::string> out;
    for (auto& p : peers) {
      trialOrder.push_back(p);
      if (sessions.count({p, cipher})) out.push_back(p);
    }
    co_return out;
  }
  Task<std::vector<std::string>> sessionAddresses() override { co_return addresses; }
  Task<std::optional<std::string>> sessionXPub(std::string peer) override {
    auto it = keys.find(peer);
    if (it == keys.end()) co_return std::nullopt;
    co_return it->second;
  }
  bool takeOpenedBefore(const std::string& cipher) override { return openedBefore.erase(cipher) != 0; }
  int opensOf(const std::string& cipher) const {
    int n = 0;
    for (auto& o : opens) n += o.second == cipher ? 1 : 0;
    return n;
  }
};

struct RecvFiling final : ArrivalFiling {
  std::vector<Incoming> filed;
  RouteTo route = RouteTo::everyday;
  std::map<std::string, RouteTo> routes;  // per peer; everyday when not named
  // Called before each filing; may throw.
  std::function<void(const Incoming&)> before;
  DbPtr vault;
  Task<RouteTo> applyIncomingPayload(Incoming in) override {
    if (before) before(in);
    filed.push_back(std::move(in));
    co_return route;
  }
  Task<RouteTo> fileArrival(Incoming in, Marks*) override {
    filed.push_back(std::move(in));
    co_return route;
  }
  RouteTo routeOf(const std::string& peer, const std::optional<std::string>&) override {
    auto it = routes.find(peer);
    return it == routes.end() ? RouteTo::everyday : it->second;
  }
  DbPtr openVault() override { return vault; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& i : filed) out.push_back(i.message.text);
    return out;
  }
};

struct FakeFirst final : FirstContactIn {
  std::optional<BackPaired> paired;
  std::optional<std::string> refuse;
  bool keeps = false;
  int backPairs = 0;
  std::vector<std::string> heals;
  std::vector<std::string> kept;
  int refreshed = 0;
  std::set<std::string> removing;
  // The wires that read as hellos (wire text → its reading); none read otherwise.
  std::map<std::string, HelloWire> wires;
  // What the hello, invite and bundle paths were handed, one line each:
  // "hello <ident> <key> <pow> <hash>", "invite <ident> <id> <content>",
  // "bundle <tag> <text>".
  std::vector<std::string> handed;
  std::optional<HelloWire> helloOfWire(const std::string& text) override {
    auto it = wires.find(text);
    if (it == wires.end()) return std::nullopt;
    return it->second;
  }
  Task<void> receiveHello(int ident, std::string key, HelloWire hello, std::string hash, Arrived arrived) override {
    handed.push_back("hello " + std::to_string(ident) + " " + key + " " + std::to_string(hello.pow) + " " + hash);
    arrived();
    co_return;
  }
  Task<void> receiveAtInvite(int ident, std::string id, std::string content, std::string, Arrived arrived,
                             std::optional<Reached>) override {
    handed.push_back("invite " + std::to_string(ident) + " " + id + " " + content);
    arrived();
    co_return;
  }
  Task<void> handleBundleCtl(std::string tag, std::string text, std::string) override {
    handed.push_back("bundle " + tag + " " + text);
    co_return;
  }
  Task<std::optional<BackPaired>> backPairFromCipher(std::string, std::optional<Reached>) override {
    ++backPairs;
    if (refuse) throw FirstRefused(*refuse);
    co_return paired;
  }
  Task<bool> keepFirst(std::string hash, std::string, std::optional<Reached>) override {
    if (keeps) kept.push_back(hash);
    co_return keeps;
  }
  void healSoon(std::string peer) override { heals.push_back(peer); }
  bool removalUnderWay(const std::string& peer) override { return removing.count(peer) != 0; }
  Task<void> refreshContacts() override {
    ++refreshed;
    co_return;
  }
};

struct FakeTyping final : TypingIn {
  std::vector<std::string> came;
  int cleared = 0;
  void typingCame(const std::string& peer, const UnwrappedMessage&) override { came.push_back(peer); }
  void typingClear() override { ++cleared; }
};

struct FakeKept final : KeptChats {
  std::set<std::string> ids;
  std::set<std::string> routerKept;
  Task<std::set<std::string>> keptIds() override { co_return ids; }
  bool routerKeeps(const std::string& peer) override { return routerKept.count(peer) != 0; }
  Task<void> afterClose() override { co_return; }
};

struct FakeDev final : DevLaneIn {
  std::set<std::string> claimedKeys;  // X25519 keys of the developers' card
  bool isDevKey(const std::string&) override { return false; }
  Task<bool> receiveDev(std::string, std::string, std::string, std::int64_t, std::optional<Reached>) override {
    co_return false;
  }
  bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) override {
    return id.starts_with("dev:") || (xPub && claimedKeys.count(*xPub));
  }
};

struct FakeCopiesIn final : DeviceCopiesIn {
  bool linked = false;
  bool isDeviceTag(const std::string&) override { return false; }
  Task<void> receiveDeviceCopy(RelayEvent, std::string, std::int64_t, Arrived, std::optional<Reached>,
                               std::optional<std::int64_t>) override {
    co_return;
  }
  bool linkedComputer() override { return linked; }
};

// The least form of the shelf test: a plain message without media, or with a
// media id not yet on the shelf.
inline bool shelfPlaceWanted(const UnwrappedMessage& m, const std::set<std::string>& ids) {
  const bool frame = m.groupId || m.deliveredUid || m.groupControl || m.intro || m.need || m.pin || m.vote ||
                     m.pollClose || m.reaction || m.edit || m.unsend;
  if (frame) return false;
  return !m.mediaId || ids.count(*m.mediaId) == 0;
}

class ReceiveTest : public signal::test::SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    const std::string raw = "x'" + std::string(64, 'c') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    everyday = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(everyday);
    conn = run(everyday->open());
    fails = std::make_unique<FirstFails>([this] { return clock_->nowMs(); });
    make();
  }
  void TearDown() override {
    receive.reset();
    SignalTest::TearDown();
  }
  // A fresh Receive over the same database and fakes (as after a restart).
  void make() {
    ReceivePorts p;
    p.core = core;
    p.opener = opener;
    p.first = first;
    p.typing = typing;
    p.kept = kept;
    p.devices = devices;
    p.dev = dev;
    p.noteDrain = [this] { ++drains; };
    p.dropEarly = [this] { ++earlyDropped; };
    p.wantsShelfPlace = shelfPlaceWanted;
    p.openersReady = [this] { return storeOpen; };
    auto db = everyday;
    receive = std::make_unique<Receive>(state, filing, p, [db] { return db; }, fails.get());
  }

  // A contact row: accepted, or a pending request; seen at the given time.
  void contact(const std::string& id, bool accepted, std::int64_t lastSeen = 0) {
    run(everyday->upsertContact(id, "", "x-" + id, accepted ? 1 : 0));
    run(conn->execute("UPDATE contacts SET last_seen = ? WHERE wrem_id = ?", db::Args{lastSeen, id}));
  }
  // A cipher that looks like a sealed message (kind byte 2) and opens with no session.
  static std::string cipher(const std::string& seed) {
    std::vector<std::uint8_t> b{2};
    for (char c : seed) b.push_back(static_cast<std::uint8_t>(c));
    return rt::toBase64(b);
  }
  static std::string text(const std::string& t, const WrapArgs& a = {}) { return wrapMessage(t, a); }

  engine::RelayMsg msg(const std::string& c, const std::string& tag) {
    return engine::RelayMsg{rt::SecureString(c), tag};
  }
  std::vector<std::int64_t> relay(std::vector<engine::RelayMsg> msgs) {
    held = std::make_shared<std::map<std::int64_t, std::string>>();
    return run(receive->receiveRelay(std::move(msgs), held, {}, {}));
  }
  void onion(std::vector<std::string> frames) { run(receive->receiveOnion(std::move(frames))); }
  bool seen(const std::string& c) { return run(everyday->alreadySeen(frameHash(c))); }
  std::vector<db::RetryFrame> retryList() { return run(db::framesToRetry(*conn)); }
  std::int64_t num(const std::string& sql, const db::Args& a = {}) {
    auto rows = run(conn->query(sql, a));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }

  std::shared_ptr<db::WremDb> everyday;
  db::Db conn;
  ArrivalState state;
  RecvFiling filing;
  std::shared_ptr<RecvCore> core = std::make_shared<RecvCore>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeFirst> first = std::make_shared<FakeFirst>();
  std::shared_ptr<FakeTyping> typing = std::make_shared<FakeTyping>();
  std::shared_ptr<FakeKept> kept = std::make_shared<FakeKept>();
  std::shared_ptr<FakeCopiesIn> devices = std::make_shared<FakeCopiesIn>();
  std::shared_ptr<FakeDev> dev = std::make_shared<FakeDev>();
  std::unique_ptr<FirstFails> fails;
  std::unique_ptr<Receive> receive;
  std::shared_ptr<std::map<std::int64_t, std::string>> held;
  bool storeOpen = true;  // the Signal store can open arrivals
  int drains = 0;
  int earlyDropped = 0;
};

}  // namespace velmo::messaging::test
