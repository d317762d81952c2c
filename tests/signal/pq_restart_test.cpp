// The post-quantum restart between two contacts whose session is classic, end
// to end: only the side whose key sorts first asks, the other builds the new
// session on the old record and answers with its opener, both sides record the
// time once, requests back off 1, 2, 4, 8 and 14 days, and the classic states
// are dropped 16 days later.
#include "tests/signal/signal_fixture.h"

#include <deque>
#include <nlohmann/json.hpp>

#include "native/testkit/native_kit.h"
#include "signal/entry.h"
#include "signal/padding.h"
#include "signal/not_yet_ports.h"
#include "signal/pq_restart.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

constexpr std::int64_t kDay = 86'400'000;

// The everyday container, no vault open, nothing held.
struct EverydaySide : DecoySide {
  bool inUse() override { return false; }
  std::optional<QuietIdentity> quiet() override { return std::nullopt; }
};
struct PlainSides : RestartSides {
  Task<std::optional<db::Db>> openVault() override { return rt::ready(std::optional<db::Db>()); }
  Task<bool> hidden(const std::string&) override { return rt::ready(false); }
  bool everydayHeld() override { return false; }
  void bumpChatRev(const std::string&) override {}
  void notify() override {}
};
// Envelopes written at a time, sent the way the test wires them.
struct WireSends : EnvelopeSends {
  std::function<Task<bool>(const std::string&, const std::string&)> onSend;
  std::string emptyEnvelope(std::int64_t at) override {
    return "wrem/1:{\"t\":\"\",\"w\":" + std::to_string(at) + "}";
  }
  Task<bool> sendOne(const std::string& peer, const std::string& envelope) override { return onSend(peer, envelope); }
};

struct Side {
  Party* party = nullptr;
  std::string name;     // this side's chat id at the other side
  std::string peer;     // the other side's chat id here
  std::unique_ptr<PqRestart> pq = std::make_unique<PqRestart>();
  bool reachable = true;  // whether what it sends arrives
  int sends = 0;
};

struct Restart : SignalTest {
  Side low, high;  // low: the side whose identity key sorts first
  std::deque<std::pair<Side*, std::string>> wire;  // (to, sealed payload)
  int inflight = 0;                                 // sends and notes still running

  void TearDown() override {
    settle();
    SignalTest::TearDown();
  }
  void settle() { rt::pumpUntil([this] { return inflight == 0; }, std::chrono::seconds(30)); }

  void SetUp() override {
    SignalTest::SetUp();
    Party& a = party("a");
    Party& b = party("b");
    boot(a);
    boot(b);
    const bool aFirst = keyBefore(a.s->identity().publicKey, b.s->identity().publicKey);
    low.party = aFirst ? &a : &b;
    high.party = aFirst ? &b : &a;
    low.name = "low";
    high.name = "high";
    low.peer = "high";
    high.peer = "low";
    auto [rl, rh] = classic(*low.party, *high.party);
    run(low.party->s->sessionStore().store(low.peer, rl));
    run(high.party->s->sessionStore().store(high.peer, rh));
    for (Side* s : {&low, &high}) {
      contact(*s, "pq,ty", 1);
      wire_(*s, s == &low ? high : low);
    }
  }

  static std::pair<Secret, Secret> classic(Party& a, Party& b) {
    testkit::NativeLibrary lib(testkit::libDir() + "/libvelmo_signal.so");
    auto le32 = [](std::uint32_t v) {
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    auto kp = [](SignalSession& s) {
      return std::vector<std::uint8_t>(s.identity().keyPair.data(), s.identity().keyPair.data() + s.identity().keyPair.size());
    };
    int st = -1;
    auto out = testkit::vsCall(lib, "vs_test_classic_session",
                               {kp(*a.s), le32(a.s->registrationId()), kp(*b.s), le32(b.s->registrationId()), le32(1)},
                               &st);
    EXPECT_EQ(st, 0);
    return {Secret(out.at(0).data(), out.at(0).size()), Secret(out.at(1).data(), out.at(1).size())};
  }

  void contact(Side& s, const std::string& caps, int backPaired) {
    db::Args a{s.peer, caps, backPaired};
    run(s.party->db->execute("INSERT OR REPLACE INTO contacts (wrem_id, caps, back_paired) VALUES (?, ?, ?)", a));
  }

  // The messaging pipeline in miniature: envelopes are sealed on the session and
  // delivered to the other side, which opens them and takes restart requests.
  void wire_(Side& me, Side& other) {
    Party* p = me.party;
    me.pq->useMainStore(p->s.get());
    auto identities = std::make_shared<FakeIdentityStore>();
    identities->onEveryday = [p]() { return rt::ready(p->db); };
    auto envelopes = std::make_shared<WireSends>();
    envelopes->onSend = [this, &me, &other](const std::string& peer, const std::string& envelope) -> rt::Task<bool> {
      EXPECT_EQ(peer, me.peer);
      ++me.sends;
      ++inflight;
      std::string sealedText;
      try {
        std::string got = co_await me.party->s->encryptTo(peer, envelope);
        sealedText = std::move(got);
      } catch (...) {
        --inflight;
        throw;
      }
      if (me.reachable) wire.emplace_back(&other, sealedText);
      --inflight;
      co_return true;
    };
    PqRestartPorts ports;
    ports.decoy = std::make_shared<EverydaySide>();
    ports.identities = identities;
    ports.sides = std::make_shared<PlainSides>();
    ports.envelopes = envelopes;
    me.pq->usePorts(ports);
    me.party->s->onPqOver = [this, &me](const std::string& peer) {
      ++inflight;
      rt::Task<void> note = me.pq->notePqOver(peer);
      note.onDone([this] { --inflight; });
    };
  }

  // Delivers what is on the wire, in order, until nothing is left.
  void deliver() {
    settle();
    while (!wire.empty()) {
      auto [to, payload] = wire.front();
      wire.pop_front();
      Side& me = *to;
      const Bytes raw = *rt::fromBase64(payload);
      Secret plain = run(me.party->s->open(me.peer, raw[0], Bytes(raw.begin() + 1, raw.end())));
      const std::string envelope = unpad(std::string(plain.data(), plain.data() + plain.size()));
      auto j = nlohmann::json::parse(envelope.substr(7));
      if (j.contains("rq")) {
        const PqRestartTake take =
            run(me.pq->takePqRestart(me.peer, j["rq"].get<std::string>(), me.party->db, j["w"].get<std::int64_t>()));
        EXPECT_EQ(take, PqRestartTake::started);
      }
      settle();
    }
  }

  std::optional<db::Row> row(Side& s) {
    db::Args a{s.peer};
    db::Rows r = run(s.party->db->query("SELECT * FROM pq_restarts WHERE ident = 0 AND peer = ?", a));
    if (r.empty()) return std::nullopt;
    return r[0];
  }
  std::uint32_t version(Side& s) { return run(s.party->s->sessionInfo(s.peer))->current->version; }
  std::size_t earlier(Side& s) { return run(s.party->s->sessionInfo(s.peer))->previous.size(); }
};

}  // namespace

TEST_F(Restart, OnlyTheLowerKeyAsksAndBothSidesGoPostQuantum) {
  run(high.pq->pqUpkeep());
  EXPECT_EQ(high.sends, 0);
  EXPECT_FALSE(row(high).has_value());

  run(low.pq->pqUpkeep());
  EXPECT_EQ(low.sends, 1);
  ASSERT_TRUE(row(low).has_value());
  EXPECT_EQ((*row(low))["asks"].intOr(0), 1);
  EXPECT_EQ((*row(low))["key"].text().size(), 66u);
  deliver();  // the request reaches high, whose opener reaches low
  EXPECT_EQ(high.sends, 1);
  EXPECT_EQ(version(high), 4u);
  EXPECT_EQ(version(low), 4u);
  EXPECT_EQ(earlier(low), 1u);
  ASSERT_TRUE(row(low).has_value());
  const std::int64_t lowAt = (*row(low))["pq_at"].intOr(0);
  EXPECT_EQ(lowAt, clock_->nowMs());
  EXPECT_EQ(run(low.pq->pqLineAt(low.peer)), std::optional<std::int64_t>(lowAt));
  // High turns over when it opens low's first message on the new session.
  EXPECT_TRUE((*row(high))["pq_at"].isNull());
  wire.emplace_back(&high, run(low.party->s->encryptTo(low.peer, envelope(3))));
  deliver();
  EXPECT_FALSE((*row(high))["pq_at"].isNull());
  // The time is written once.
  clock_->advance(1000);
  run(low.pq->notePqOver(low.peer));
  EXPECT_EQ((*row(low))["pq_at"].intOr(0), lowAt);
  // No more requests: the chat is post-quantum.
  run(low.pq->pqUpkeep());
  EXPECT_EQ(low.sends, 1);

  // Sixteen days later the classic states go, once.
  clock_->advance(16 * kDay - 1000 - 1);
  run(low.pq->pqUpkeep());
  EXPECT_EQ(earlier(low), 1u);
  EXPECT_TRUE((*row(low))["dropped_at"].isNull());
  clock_->advance(1);
  run(low.pq->pqUpkeep());
  EXPECT_EQ(earlier(low), 0u);
  EXPECT_EQ((*row(low))["dropped_at"].intOr(0), clock_->nowMs());
  clock_->advance(kDay);
  run(low.pq->pqUpkeep());
  EXPECT_EQ((*row(low))["dropped_at"].intOr(0), clock_->nowMs() - kDay);
  // Messages still go both ways.
  wire.emplace_back(&high, run(low.party->s->encryptTo(low.peer, envelope(4))));
  deliver();
}

TEST_F(Restart, UnansweredRequestsBackOffOneTwoFourEightAndFourteenDays) {
  low.reachable = false;
  run(low.pq->pqUpkeep());
  EXPECT_EQ(low.sends, 1);
  const std::vector<std::int64_t> waits{1, 2, 4, 8, 14, 14};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    clock_->advance(waits[i] * kDay - 1);
    run(low.pq->pqUpkeep());
    EXPECT_EQ(low.sends, static_cast<int>(i + 1)) << i;
    clock_->advance(1);
    run(low.pq->pqUpkeep());
    EXPECT_EQ(low.sends, static_cast<int>(i + 2)) << i;
  }
  EXPECT_EQ((*row(low))["asks"].intOr(0), 7);
  // A clock that went back does not hold the request back.
  clock_.get().setWallMs(clock_->nowMs() - 3 * kDay);
  run(low.pq->pqUpkeep());
  EXPECT_EQ(low.sends, 8);
}

TEST_F(Restart, ContactsThatCannotTakeItAreNeverAskedAndStaleRequestsAreRefused) {
  contact(low, "ty", 1);
  run(low.pq->pqUpkeep());
  EXPECT_EQ(low.sends, 0);
  contact(low, "pq", 0);
  run(low.pq->pqUpkeep(low.peer));
  EXPECT_EQ(low.sends, 0);
  // Requests written more than 7 days ago, or more than a day ahead, are refused;
  // so is one from the side whose key sorts after ours.
  const Bytes bundle = run(phoneRestartBundle(*low.party->s, clock_->nowMs()));
  const std::string rq = rt::toBase64(bundle);
  const std::int64_t now = clock_->nowMs();
  EXPECT_EQ(run(high.pq->takePqRestart(high.peer, rq, high.party->db, now - 7 * kDay - 1)), PqRestartTake::refused);
  EXPECT_EQ(run(high.pq->takePqRestart(high.peer, rq, high.party->db, now + kDay + 1)), PqRestartTake::refused);
  EXPECT_EQ(run(high.pq->takePqRestart(high.peer, rq, high.party->db, std::nullopt)), PqRestartTake::refused);
  EXPECT_EQ(run(high.pq->takePqRestart(high.peer, "not base64", high.party->db, now)), PqRestartTake::refused);
  const Bytes highBundle = run(phoneRestartBundle(*high.party->s, now));
  EXPECT_EQ(run(low.pq->takePqRestart(low.peer, rt::toBase64(highBundle), low.party->db, now)),
            PqRestartTake::refused);
  EXPECT_EQ(version(high), 3u);
  EXPECT_EQ(run(high.pq->takePqRestart(high.peer, rq, high.party->db, now - 7 * kDay)), PqRestartTake::started);
  EXPECT_EQ(version(high), 4u);
}

TEST_F(Restart, ARowForAnOlderKeyGoesAtTheNextFullRound) {
  std::vector<std::pair<std::string, db::Value>> values{{"pq_at", std::int64_t(5)}};
  const std::string stale(66, 'a');
  run(putPqRow(*low.party->db, low.peer, stale, values));
  EXPECT_TRUE(run(pqRow(*low.party->db, low.peer, stale)).has_value());
  EXPECT_FALSE(run(pqRow(*low.party->db, low.peer, std::string(66, 'b'))).has_value());
  low.reachable = false;
  run(low.pq->pqUpkeep());
  // The stale row went; the request wrote a new one for the real key.
  std::optional<db::Row> r = row(low);
  ASSERT_TRUE(r.has_value());
  EXPECT_NE((*r)["key"].text(), stale);
  EXPECT_TRUE((*r)["pq_at"].isNull());
  EXPECT_TRUE(keyBefore(Bytes{1, 2}, Bytes{1, 2, 0}));
  EXPECT_FALSE(keyBefore(Bytes{1, 2}, Bytes{1, 2}));
  EXPECT_TRUE(keyBefore(Bytes{1, 1, 9}, Bytes{1, 2}));
  EXPECT_EQ(pqRestartFrame("wrem/1:{\"t\":\"\"}", Bytes{1, 2, 3}), "wrem/1:{\"t\":\"\",\"rq\":\"AQID\"}");
}

// Without its neighbours no round runs (the everyday side counts as held, the
// decoy container as in use) and no request is taken.
TEST_F(Restart, WithoutItsNeighboursNothingRestarts) {
  PqRestartPorts ports = low.pq->usedPorts();
  ports.sides = std::make_shared<NotYetRestartSides>();
  low.pq->usePorts(ports);
  run(low.pq->pqUpkeep());
  EXPECT_EQ(low.sends, 0);
  EXPECT_FALSE(row(low).has_value());

  const Bytes bundle = run(phoneRestartBundle(*low.party->s, clock_->nowMs()));
  PqRestartPorts highPorts = high.pq->usedPorts();
  highPorts.decoy = std::make_shared<NotYetDecoySide>();
  high.pq->usePorts(highPorts);
  EXPECT_EQ(run(high.pq->takePqRestart(high.peer, rt::toBase64(bundle), high.party->db, clock_->nowMs())),
            PqRestartTake::refused);
  EXPECT_EQ(version(high), 3u);
  EXPECT_EQ(run(high.pq->pqLineAt(high.peer)), std::nullopt);
}
