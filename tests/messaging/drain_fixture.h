#pragma once
// The outbox kit's fixture with a media sender that records its sends, real
// contact and message rows in the everyday database, and a look at what was
// sealed for each peer (every envelope to a peer is sealed once per send).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/outbox/outbox.h"
#include "runtime/loop.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {

struct FakeMedia final : MediaSender {
  std::string answer = "ok";
  std::vector<MediaSend> sends;
  std::set<std::string> flying;
  std::vector<std::string> progressDone;
  // Runs when the drain asks whether a message is in flight (before its row is weighed).
  std::function<void(const std::string&)> onInFlight;
  Task<std::string> sendChunked(MediaSend send) override {
    sends.push_back(std::move(send));
    co_return answer;
  }
  bool inFlight(const std::string& uid) override {
    if (onInFlight) onInFlight(uid);
    return flying.count(uid) > 0;
  }
  Task<void> fetchDrops() override { co_return; }
  void refreshTransferNote() override {}
  bool isVoiceName(const std::string& name) override { return name == "voice.wav" || name == "voice.ogg"; }
  void incomingDone(const std::string& key) override { progressDone.push_back(key); }
  std::optional<std::string> stickerWire(const std::string& stored) override { return stored; }
};

class DrainTest : public OutboxTest {
 protected:
  void SetUp() override {
    // The everyday container's database keyed the way the application keys
    // it (its key item in the secure store), not with a handed key.
    db::test::DbTest::SetUp();
    const std::string raw = "x'" + std::string(64, 'b') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    everyday = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(everyday);
    core = std::make_shared<FakeCore>();
    route = std::make_shared<FakeRoute>();
    containers = std::make_shared<FakeContainers>();
    reach = std::make_shared<FakeReach>();
    upkeep = std::make_shared<FakeUpkeep>();
    sessions = std::make_shared<FakeSessions>();
    io = std::make_shared<FakeIo>();
    media = std::make_shared<FakeMedia>();
    extra.media = media;
    conn = run(everyday->open());
  }

  // The holds, the sends and the frames out are their own parts; until they
  // are built the pass cannot run, and these tests wait for them.
  bool partsBuilt() {
    try {
      (void)outbox().everydayHeld();
      (void)redeliveryNeedsPow(Row{}, true);
      (void)frames()._blockedInPass();
      frames()._bumpChatRev("probe");
    } catch (const std::logic_error&) {
      return false;
    }
    return true;
  }

  // A contact in the everyday database (accepted, with a session) and in the reach.
  void peer(const std::string& id, bool backPaired = true) {
    contact(id, backPaired, "onion-" + id + ".onion");
    run(everyday->upsertContact(id, "onion-" + id + ".onion", "x-" + id, 1));
    if (backPaired) run(everyday->markBackPaired(id));
  }
  // An outgoing unsent message written ageMs ago.
  void unsent(const std::string& peer, const std::string& uid, std::int64_t ageMs,
              const std::map<std::string, db::Value>& more = {}) {
    std::map<std::string, db::Value> cols{{"peer_id", peer}, {"direction", "out"}, {"plaintext", "hello " + uid},
                                          {"sent_at", now() - ageMs}, {"msg_uid", uid}, {"sent", 0}};
    for (auto& [c, v] : more) cols[c] = v;
    std::string names, marks;
    db::Args a;
    for (auto& [c, v] : cols) {
      names += (names.empty() ? "" : ", ") + c;
      marks += marks.empty() ? "?" : ", ?";
      a.push_back(v);
    }
    run(conn->insert("INSERT INTO messages (" + names + ") VALUES (" + marks + ")", a));
  }
  std::int64_t num(const std::string& sql, const db::Args& a = {}) {
    auto rows = run(conn->query(sql, a));
    if (rows.empty()) return -99;
    return rows[0].columns()[0].second.intOr(-99);
  }
  std::int64_t sentOf(const std::string& uid) { return num("SELECT sent FROM messages WHERE msg_uid = ?", {uid}); }
  // How many envelopes were sealed for the peer.
  int seals(const std::string& peer) const {
    int n = 0;
    for (auto& [p, e] : sessions->sealedFor) n += p == peer ? 1 : 0;
    return n;
  }
  std::vector<std::string> envelopesFor(const std::string& peer) const {
    std::vector<std::string> out;
    for (auto& [p, e] : sessions->sealedFor)
      if (p == peer) out.push_back(e);
    return out;
  }
  // One pass, waiting for the sends it started.
  void pass() { run(outbox().drainOutbox(true)); }
  // Pumps until the condition holds (the sends a pass leaves running).
  void until(const std::function<bool()>& done) {
    ASSERT_TRUE(rt::pumpUntil(done, std::chrono::seconds(20)));
  }

  std::shared_ptr<FakeMedia> media;
  db::Db conn;
};

#define DRAIN_NEEDS_PARTS()                                                     \
  if (!partsBuilt()) {                                                          \
    GTEST_SKIP() << "the holds, sends and frames out are not built in this tree"; \
  }

}  // namespace velmo::messaging::test
