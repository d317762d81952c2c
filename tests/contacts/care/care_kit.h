#pragma once
// A container database on a virtual clock, and fakes of the neighbours of the
// care units that record what they were asked.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/db/hello_rows.h"
#include "app/db/session.h"
#include "contacts/chat_place.h"
#include "contacts/hello_send.h"
#include "contacts/not_them.h"
#include "contacts/old_peers.h"
#include "contacts/roster_invites.h"
#include "signal/signal_session.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts::test {

using db::test::run;

inline std::string hexKey(char c) { return std::string(64, c); }
inline std::string ikeyOf(const std::string& xpub) { return "05" + xpub; }

// Old peers' neighbours.
class CareOldFake final : public OldPeerNeeds {
 public:
  bool decoy() override { return inDecoy; }
  bool mainStarted() override { return started; }
  std::shared_ptr<db::WremDb> everyday() override { return day; }
  bool isDevId(const std::string& id) override { return id.rfind("dev", 0) == 0; }
  Task<std::optional<OldPeerContact>> contactOfKey(std::string ikey) override {
    for (auto& [id, c] : contacts)
      if (c.ikey == ikey || ikeyOf(c.xpub) == ikey) return rt::ready(std::optional<OldPeerContact>(c));
    return rt::ready(std::optional<OldPeerContact>{});
  }
  Task<std::optional<OldPeerContact>> contactOf(std::string id) override {
    if (!contacts.count(id)) return rt::ready(std::optional<OldPeerContact>{});
    return rt::ready(std::optional<OldPeerContact>(contacts[id]));
  }
  Task<bool> hasSessionWith(std::string id) override { return rt::ready(sessions.count(id) > 0); }
  Task<bool> inviteExists(int, std::string id) override { return rt::ready(invites.count(id) > 0); }
  Task<void> spendOneTime(std::string id) override {
    spent.push_back(id);
    return rt::ready();
  }
  Task<std::string> unsubscribeFcKey(int slot, std::string id) override {
    unsubscribed.push_back(std::to_string(slot) + ":" + id);
    return rt::ready(std::string("ok"));
  }
  void dropRetryWaitsOf(const std::string& id) override { calls.push_back("waits:" + id); }
  void bumpRevision(const std::string& id) override { calls.push_back("revision:" + id); }
  void notifyListeners() override { calls.push_back("notify"); }
  void drainOutbox() override { calls.push_back("drain"); }
  Task<bool> rosterGroup(std::string g) override { return rt::ready(rosterGroups.count(g) > 0); }
  Task<std::optional<GroupSeats>> seatsOf(std::string g) override {
    if (!seats.count(g)) return rt::ready(std::optional<GroupSeats>{});
    return rt::ready(std::optional<GroupSeats>(seats[g]));
  }
  std::string ownId() override { return own; }
  Task<bool> holdsRosterInvite(std::string m) override { return rt::ready(rosterHolders.count(m) > 0); }

  bool inDecoy = false;
  bool started = true;
  std::shared_ptr<db::WremDb> day;
  std::map<std::string, OldPeerContact> contacts;
  std::set<std::string> sessions, invites, rosterGroups, rosterHolders;
  std::map<std::string, GroupSeats> seats;
  std::string own = "me-own";
  std::vector<std::string> spent, unsubscribed, calls;
};

// What the hello sender's letting go needs, over the test's database.
class CareHelloOutFake final : public HelloSendNeeds {
 public:
  bool decoy() override { return false; }
  bool everydayHeld() override { return false; }
  signal::SignalSession* mainSession() override { return &session; }
  std::shared_ptr<db::WremDb> everyday() override { return day; }
  Task<std::optional<HelloPeer>> contactOfKey(std::string) override { return rt::ready(std::optional<HelloPeer>{}); }
  Task<bool> keyBlockedHere(std::string) override { return rt::ready(false); }
  Task<bool> hasSessionWith(std::string) override { return rt::ready(false); }
  Task<std::optional<MadeInvite>> makeOneTimeInvite() override { return rt::ready(std::optional<MadeInvite>{}); }
  Task<void> spendOneTime(std::string) override { return rt::ready(); }
  Task<std::optional<rt::SecureString>> fcSecretOf(std::string) override {
    return rt::ready(std::optional<rt::SecureString>{});
  }
  Task<std::string> subscribeFcKey(int, std::string, rt::SecureString) override { return rt::ready(std::string("ok")); }
  Task<std::string> unsubscribeFcKey(int, std::string) override { return rt::ready(std::string("ok")); }
  Task<std::string> sendHello(std::string, std::string, std::string) override { return rt::ready(std::string("ok")); }
  bool rosterHelloTo(const std::string&) override { return false; }
  Task<void> oweOldPeerHellos() override { return rt::ready(); }
  Task<std::optional<std::string>> peerXPubOf(std::string id) override {
    if (!storeKeys.count(id)) return rt::ready(std::optional<std::string>{});
    return rt::ready(std::optional<std::string>(storeKeys[id]));
  }
  Task<void> spendOpenedInvite(int slot, std::string id) override {
    spentOpened.push_back(std::to_string(slot) + ":" + id);
    return rt::ready();
  }

  signal::SignalSession session{0};
  std::shared_ptr<db::WremDb> day;
  std::map<std::string, std::string> storeKeys;  // id → the Signal store's xpub
  std::vector<std::string> spentOpened;
};

// The removal's neighbours; hello rows go through a real hello sender.
class CareNotThemFake final : public NotThemNeeds {
 public:
  bool isDevId(const std::string& id) override { return id.rfind("dev", 0) == 0; }
  bool decoy() override { return inDecoy; }
  bool mainStarted() override { return true; }
  db::SessionPtr session() override { return current; }
  void makeCurrent(db::SessionPtr s) override { current = std::move(s); }
  Task<std::optional<std::string>> peerXPubOf(std::string id) override { return hellos->peerXPubOf(id); }
  Task<std::optional<std::string>> relayKeyOf(std::string, std::string xpub) override {
    return rt::ready(std::optional<std::string>(xpub));
  }
  Task<std::set<std::string>> hellosKeysOf(std::string id, std::set<std::string> keys) override {
    return sender->hellosKeysOf(std::move(id), std::move(keys));
  }
  Task<void> dropHellos(std::set<std::string> keys) override { return sender->dropHellos(std::move(keys)); }
  Task<bool> inPeerLane(std::string id, std::function<Task<bool>()> work) override {
    calls.push_back("lane:" + id);
    if (laneFails) return rt::failedWith<bool>(db::DbError("database is locked"));
    if (!laneGate) return work();
    return runAfterGate(laneGate->task(), std::move(work));
  }
  static Task<bool> runAfterGate(Task<void> gate, std::function<Task<bool>()> work) {
    co_await gate;
    auto t = work();
    const bool r = co_await t;
    co_return r;
  }
  Task<void> devForget(std::string id) override { return note("devForget:" + id); }
  Task<void> forgetSignalPeer(std::string id) override { return note("forgetSignalPeer:" + id); }
  Task<void> dropChatDraft(std::string id) override { return note("draft:" + id); }
  Task<void> letHeldDrop(std::string k) override {
    if (relayFails) return rt::failedWith<void>(std::runtime_error("relay down"));
    return note("letHeld:" + k);
  }
  Task<void> clearShade(std::string id, std::set<std::string>) override { return note("shade:" + id); }
  Task<void> clearMessageNotice(std::string, std::string uid) override { return note("notice:" + uid); }
  std::optional<std::string> subscribedFor(const std::string& k) override {
    if (!subscriptions.count(k)) return std::nullopt;
    return subscriptions[k];
  }
  void dropSubscribed(const std::string& k) override { subscriptions.erase(k); }
  void unsubscribeBg(const std::string& k, int slot) override {
    calls.push_back("unsub:" + std::to_string(slot) + ":" + k.substr(0, 4));
  }
  Task<void> forgetPeers(std::string id) override { return note("forgetPeers:" + id); }
  bool vaultOpen() override { return vaultIsOpen; }
  bool vaultExists() override { return vaultThere; }
  Task<void> vaultForgetsChat(std::string id, std::string) override { return note("vaultForgets:" + id); }
  Task<void> refreshVaultCards() override { return note("cards"); }
  Task<void> queueSeatGone(std::string id, std::string) override { return note("seatGone:" + id); }
  void bumpRevision(const std::string& id) override { calls.push_back("revision:" + id); }
  Task<void> refreshContacts() override { return note("contacts"); }
  Task<void> refreshGroups() override { return note("groups"); }

  Task<void> note(std::string what) {
    calls.push_back(std::move(what));
    return rt::ready();
  }
  bool has(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }

  bool inDecoy = false;
  bool relayFails = false;
  bool laneFails = false;
  bool vaultIsOpen = false;
  bool vaultThere = false;
  db::SessionPtr current;
  std::shared_ptr<CareHelloOutFake> hellos;
  std::shared_ptr<HelloSender> sender;
  std::optional<rt::Completer<void>> laneGate;
  std::map<std::string, std::string> subscriptions;
  std::vector<std::string> calls;
};

class CareTidyFake final : public TidyNeeds {
 public:
  bool wipeUnderWay() override { return wiping; }
  Task<void> tidyIfOwed(std::shared_ptr<db::WremDb>) override {
    ++tries;
    if (fails) return rt::failedWith<void>(db::DbError("disk I/O error"));
    return rt::ready();
  }
  bool wiping = false;
  bool fails = false;
  int tries = 0;
};

class CarePlaceFake final : public ChatPlaceNeeds {
 public:
  db::SessionPtr session() override { return current; }
  Task<void> refreshContacts() override { return note("contacts"); }
  void notifyListeners() override { calls.push_back("notify"); }
  bool devMode() override { return dev; }
  bool isDevChat(const std::string& id) override { return id == "dev"; }
  Task<bool> supportHas(std::string id) override { return rt::ready(inbox.count(id) > 0); }
  Task<bool> supportWasFiled(std::string id) override { return rt::ready(filedBefore.count(id) > 0); }
  Task<void> supportFile(std::string id) override {
    inbox.insert(id);
    return note("file:" + id);
  }
  Task<void> clearNotifications(std::string id) override { return note("clear:" + id); }
  Task<void> dropChatDraft(std::string id) override { return note("draft:" + id); }
  Task<std::set<std::string>> hellosKeysOf(std::string id) override { return sender->hellosKeysOf(std::move(id)); }
  Task<void> dropHellos(std::set<std::string> keys) override { return sender->dropHellos(std::move(keys)); }
  Task<void> devForget(std::string id) override { return note("devForget:" + id); }
  Task<void> photoSweep() override { return note("photoSweep"); }
  void forgetPairSeen(const std::string& id) override { calls.push_back("pairSeen:" + id); }
  void ownPass() override { calls.push_back("ownPass"); }
  bool vaultShut() override { return shut; }
  bool vaultCardOf(const std::string& id) override { return cards.count(id) > 0; }

  Task<void> note(std::string what) {
    calls.push_back(std::move(what));
    return rt::ready();
  }

  bool dev = true;
  bool shut = false;
  db::SessionPtr current;
  std::shared_ptr<HelloSender> sender;
  std::set<std::string> inbox, filedBefore, cards;
  std::vector<std::string> calls;
};

class CareTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    rt::resetNotYetAsked();
    day = freshDb(db::WremContainer::vault());
    conn = run(day->open());
  }
  // A hello row of the way for the key, under the invite id.
  void hello(const std::string& way, const std::string& key, const std::string& invite, std::int64_t at,
             std::optional<std::int64_t> went = std::nullopt, bool once = false) {
    const db::Args a{way, key, invite, std::string("fc"), at, went, once ? 1 : 0};
    run(conn->execute("INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, fc, at, went_at, once) "
                      "VALUES (0, ?, ?, ?, ?, ?, ?, ?)",
                      a));
  }
  std::int64_t num(const std::string& sql, const db::Args& a = {}) {
    auto rows = run(conn->query(sql, a));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }
  std::int64_t helloRows(const std::string& way = "") {
    if (way.empty()) return num("SELECT COUNT(*) FROM hellos");
    return num("SELECT COUNT(*) FROM hellos WHERE way = ?", {way});
  }
  std::int64_t now() { return clock_->nowMs(); }

  std::shared_ptr<db::WremDb> day;
  db::Db conn;
};

}  // namespace velmo::contacts::test
