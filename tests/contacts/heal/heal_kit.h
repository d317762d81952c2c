#pragma once
// Two parties on full container databases (the vault's and the decoy vault's
// schema: contacts with heal_last, messages, heal lines and nonces), their
// Signal sessions over the real Signal library, and the neighbours of the heal
// exchange as plain recording state.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "app/db/heal_rows.h"
#include "app/db/wrem_db.h"
#include "contacts/heal.h"
#include "contacts/heal_exchange.h"
#include "runtime/encoding.h"
#include "tests/signal/signal_fixture.h"

namespace velmo::contacts::test {

using db::test::run;
using signal::Bytes;

// The exchange's neighbours: reaches, sessions, held keys and relay keys as
// maps the test fills; every send, seen mark and resend recorded.
class HealKitNeeds final : public HealNeeds {
 public:
  bool devId(const std::string& peer) override { return peer.rfind("dev:", 0) == 0; }
  bool devIdClaim(const std::string& peer) override { return claims.count(peer) != 0; }
  std::optional<std::string> devSeatCard() override { return seatCard; }
  Task<bool> hasSessionWith(std::string peer) override {
    auto it = sessions.find(peer);
    if (it == sessions.end()) co_return false;
    auto t = it->second->hasSession(peer);
    const bool has = co_await t;
    co_return has;
  }
  Task<std::optional<Bytes>> storedIdentity(signal::SignalSession&, std::string peer) override {
    auto it = held.find(peer);
    if (it == held.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<std::optional<messaging::Reach>> reach(std::string peer) override {
    auto it = reaches.find(peer);
    if (it == reaches.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<bool> blockedAnywhere(std::string peer) override { co_return blocked.count(peer) != 0; }
  Task<signal::SignalSession*> signalFor(std::string peer) override {
    auto it = sessions.find(peer);
    co_return it == sessions.end() ? nullptr : it->second;
  }
  std::optional<std::string> peerOfRelayKey(const std::string& key) override {
    auto it = relayKeys.find(key);
    if (it == relayKeys.end()) return std::nullopt;
    return it->second;
  }
  Task<std::pair<int, std::string>> doorFor(std::string peer, std::string text) override {
    auto it = sessions.find(peer);
    co_return std::pair<int, std::string>{doorIdent.value_or(it == sessions.end() ? 0 : it->second->ident()), text};
  }
  Task<std::string> relaySend(int ident, std::string key, std::string text) override {
    sent.push_back({ident, key, text});
    co_return sendAnswer;
  }
  Task<signal::SealResult> sealAnswer(std::string peer) override {
    signal::SignalSession* s = sessions.at(peer);
    auto t = s->encryptTo(peer, "wrem/1:{\"t\":\"\"}");
    std::string cipher = co_await t;
    co_return signal::SealResult{cipher, s->ident()};
  }
  bool everydayHeld() override { return holdEveryday; }
  void waitForCard(const std::string& peer) override { calls.push_back("waits " + peer); }
  void cardCame(const std::string& peer) override { calls.push_back("card " + peer); }
  void recardFor(const std::string& peer) override { calls.push_back("recard " + peer); }
  void drainOutbox() override { calls.push_back("drain"); }
  Task<void> releaseHold(std::string peer) override {
    db::Db d = co_await reaches.at(peer).on->open();
    auto t = db::dropHealHold(*d, peer);
    co_await t;
  }
  Task<void> resendTo(messaging::DbPtr, std::string peer, std::optional<std::int64_t> since) override {
    calls.push_back("resend " + peer + (since ? " " + std::to_string(*since) : ""));
    co_return;
  }
  Task<void> resendGroupsAfterRestore(std::string peer, std::int64_t since) override {
    calls.push_back("groups " + peer + " " + std::to_string(since));
    co_return;
  }
  void notePqOver(const std::string& peer, std::int64_t) override { calls.push_back("pq " + peer); }
  Task<void> markSeen(std::string seenId) override {
    seen.push_back(seenId);
    co_return;
  }
  Task<std::optional<std::int64_t>> restoredAt() override { co_return cut; }
  void chatChanged(const std::string& peer) override { calls.push_back("changed " + peer); }

  struct Sent {
    int ident;
    std::string key, text;
  };
  std::map<std::string, messaging::Reach> reaches;
  std::map<std::string, signal::SignalSession*> sessions;
  std::map<std::string, Bytes> held;
  std::map<std::string, std::string> relayKeys;
  std::set<std::string> blocked, claims;
  std::optional<std::string> seatCard;
  std::optional<int> doorIdent;
  std::optional<std::int64_t> cut;
  bool holdEveryday = false;
  std::string sendAnswer = "ok";
  std::vector<Sent> sent;
  std::vector<std::string> calls, seen;
};

// One side of a heal: its party, its database, its exchange and neighbours.
struct HealSide {
  signal::test::Party* party = nullptr;
  std::shared_ptr<db::WremDb> wdb;
  std::shared_ptr<HealKitNeeds> needs = std::make_shared<HealKitNeeds>();
  std::unique_ptr<HealExchange> heal;
  std::vector<std::string> traces;
  std::string id;
  std::string xpubHex() const { return rt::toHex(party->xPub); }
  bool traced(const std::string& part) const {
    for (const auto& t : traces)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

class HealTest : public signal::test::SignalTest {
 protected:
  // A booted party on a full database of the container, with its exchange.
  HealSide& side(const std::string& id, const db::WremContainer& c, char key) {
    auto p = std::make_unique<signal::test::Party>();
    auto s = std::make_unique<HealSide>();
    s->wdb = vaultDb(c, key);
    p->db = run(s->wdb->open());
    p->own = false;
    p->s = std::make_unique<signal::SignalSession>(0);
    p->xPriv = rt::randomSecret(32);
    p->xPub.resize(32);
    crypto_scalarmult_base(p->xPub.data(), p->xPriv.data());
    p->name = id;
    parties_.push_back(std::move(p));
    s->party = parties_.back().get();
    boot(*s->party);
    s->id = id;
    s->heal = std::make_unique<HealExchange>(s->needs);
    HealSide* raw = s.get();
    s->heal->setTrace([raw](std::string line) { raw->traces.push_back(std::move(line)); });
    sides_.push_back(std::move(s));
    return *raw;
  }
  // at knows peer as an accepted contact with the given caps, on its xpub, with its identity held.
  void know(HealSide& at, HealSide& peer, const std::string& caps = "heal") {
    run(at.wdb->upsertContact(peer.id, "", peer.xpubHex(), 1));
    const db::Args a{caps, peer.id};
    run(at.party->db->execute("UPDATE contacts SET caps = ? WHERE wrem_id = ?", a));
    at.needs->reaches[peer.id] = messaging::Reach{false, std::nullopt, at.wdb, "", peer.xpubHex()};
    at.needs->sessions[peer.id] = at.party->s.get();
    at.needs->held[peer.id] = peer.party->s->identity().publicKey;
    at.needs->relayKeys[peer.xpubHex()] = peer.id;
  }
  // The last heal frame `from` sent.
  static Bytes lastHeal(const HealSide& from) {
    EXPECT_FALSE(from.needs->sent.empty());
    auto frame = healOfWire(from.needs->sent.back().text);
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(Bytes{});
  }
  std::int64_t rows(HealSide& s, const std::string& sql) { return count(*s.party, sql); }
  rt::VirtualClock& clock() { return clock_.get(); }

  std::vector<std::unique_ptr<HealSide>> sides_;
};

}  // namespace velmo::contacts::test
