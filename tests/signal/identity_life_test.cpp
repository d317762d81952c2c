// The identity as a whole: a new identity rekeys the Signal identity to the
// core's (a failed rekey is told and tried again until it goes through), only
// one regeneration runs at a time, the move and onboarding marks, and which
// identity is in use inside and outside the decoy container.
#include "tests/signal/signal_fixture.h"

#include "runtime/stores.h"
#include "signal/identity_life.h"
#include "signal/not_yet_ports.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

// The core's identity and the decoy side as a test sets them.
struct FakeCore : CoreIdentity {
  std::function<NewIdentity()> onGenerate;
  std::string x, ed, own, invite;
  std::function<Task<std::string>()> onQr;
  Task<NewIdentity> generate() override { return rt::ready(onGenerate()); }
  Task<void> save(const std::string&, const rt::SecureString&, const rt::SecureString&) override {
    return rt::ready();
  }
  std::string xPub() override { return x; }
  std::string edPub() override { return ed; }
  std::string onion() override { return own; }
  Task<std::string> v4InviteQr() override { return onQr ? onQr() : rt::ready(std::string()); }
  std::string sessionInvite() override { return invite; }
  std::string pairBox() override { return ""; }
};

struct FakeDecoy : DecoySide {
  bool on = false;
  std::optional<QuietIdentity> q;
  bool inUse() override { return on; }
  std::optional<QuietIdentity> quiet() override { return q; }
};

struct FakeNotices : IdentityNotices {
  std::vector<std::string>* reports = nullptr;
  std::optional<std::string> shared;
  std::string dropped;
  Task<void> bootSignal() override { return rt::ready(); }
  void notify() override {}
  void report(const std::string& line) override { reports->push_back(line); }
  void trace(const std::string&) override {}
  Task<std::optional<std::string>> peekSharedTextId() override { return rt::ready(std::optional<std::string>(shared)); }
  void dropSharedText(const std::string& id) override { dropped = id; }
};

// Listening with nothing to listen to.
struct QuietListens : ChatListens {
  Task<std::optional<db::Db>> ownerOf(const std::string&) override { return rt::ready(std::optional<db::Db>()); }
  Task<bool> isBlocked(db::Executor&, const std::string&) override { return rt::ready(false); }
  Task<bool> blockedListens(db::Executor&, const std::string&) override { return rt::ready(false); }
  Task<std::optional<std::string>> contactXPub(db::Executor&, const std::string&) override {
    return rt::ready(std::optional<std::string>());
  }
  Task<std::optional<std::string>> peerXPubOf(const std::string&) override {
    return rt::ready(std::optional<std::string>());
  }
  Task<void> setContactXPub(db::Executor&, const std::string&, const std::string&) override { return rt::ready(); }
  void mapKeyToPeer(const std::string&, const std::string&) override {}
  void listen(int, const std::string&, bool) override {}
  std::optional<std::string> chatInFront() override { return std::nullopt; }
  void tellFirst() override {}
  void retryFirsts() override {}
  Task<void> forgetAllFirst() override { return rt::ready(); }
  bool firstContactLoaded() override { return false; }
  Task<void> listenFirstContact() override { return rt::ready(); }
  Task<void> forgetOnMove() override { return rt::ready(); }
};

struct Life : SignalTest {
  IdentityLife life;
  Party* p = nullptr;
  std::vector<std::string> reports;
  int made = 0;
  int dbFailures = 0;
  std::shared_ptr<rt::MemoryPreferencesStore> prefs = std::make_shared<rt::MemoryPreferencesStore>();
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  std::shared_ptr<FakeDecoy> decoy = std::make_shared<FakeDecoy>();
  std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>();
  std::shared_ptr<FakeIdentityStore> identities = std::make_shared<FakeIdentityStore>();

  void SetUp() override {
    SignalTest::SetUp();
    rt::Preferences::installStore(prefs);
    p = &party("me");
    boot(*p);
    life.useSession(p->s.get());
    notices->reports = &reports;
    core->onGenerate = [this]() {
      ++made;
      rt::SecureBytes priv = rt::randomSecret(32);
      Bytes pub(32);
      crypto_scalarmult_base(pub.data(), priv.data());
      NewIdentity n;
      n.wremId = "new-id-" + std::to_string(made);
      n.edPrivHex = rt::SecureString(std::string(64, 'e'));
      n.xPrivHex = rt::SecureString(priv.hex());
      n.xPubHex = rt::toHex(pub);
      lastPub = pub;
      return n;
    };
    identities->onEveryday = [this]() -> rt::Task<db::Db> {
      if (dbFailures > 0) {
        --dbFailures;
        return rt::failedWith<db::Db>(std::runtime_error("database busy"));
      }
      return rt::ready(p->db);
    };
    IdentityLifePorts ports;
    ports.core = core;
    ports.decoy = decoy;
    ports.notices = notices;
    ports.identities = identities;
    ports.listens = std::make_shared<QuietListens>();
    ports.devLane = devLane;
    life.usePorts(ports);
  }
  void TearDown() override {
    rt::Preferences::installStore(nullptr);
    SignalTest::TearDown();
  }
  Bytes lastPub;
  Bytes signalPub() const {
    const Bytes& k = p->s->identity().publicKey;
    return Bytes(k.begin() + 1, k.end());
  }
};

}  // namespace

TEST_F(Life, ANewIdentityRekeysTheSignalIdentity) {
  EXPECT_EQ(errorOf(rt::ready().then([this] { life.mainKeysForBackup(); })), "no identity yet");
  run(life.regenerateIdentity());
  EXPECT_EQ(life.ownId(), "new-id-1");
  EXPECT_EQ(signalPub(), lastPub);
  EXPECT_TRUE(p->s->ready());
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(life.rekeyOwed());
  EXPECT_EQ(life.mainKeysForBackup().first.view(), std::string(64, 'e'));
  // Two calls while one runs share it.
  auto one = life.regenerateIdentity();
  auto two = life.regenerateIdentity();
  run(one);
  run(two);
  EXPECT_EQ(made, 2);
}

TEST_F(Life, AFailedRekeyIsToldAndTriedAgainUntilItGoesThrough) {
  dbFailures = 2;
  run(life.regenerateIdentity());
  EXPECT_EQ(life.ownId(), "new-id-1");  // regeneration went on
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("signal: the rekey to the new identity failed (database busy"), std::string::npos)
      << reports[0];
  EXPECT_TRUE(life.rekeyOwed());
  EXPECT_NE(signalPub(), lastPub);
  clock_->advance(5'000);  // the first try again fails too
  rt::pumpUntil([&] { return reports.size() == 2; }, std::chrono::seconds(10));
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_TRUE(life.rekeyOwed());
  clock_->advance(29'999);
  EXPECT_TRUE(life.rekeyOwed());
  clock_->advance(1);
  rt::pumpUntil([&] { return !life.rekeyOwed(); }, std::chrono::seconds(10));
  EXPECT_FALSE(life.rekeyOwed());
  EXPECT_EQ(signalPub(), lastPub);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(Life, MovesOnboardingAndTheIdentityInUse) {
  run(life.markMoved());
  rt::Preferences* pr = run(rt::Preferences::instance());
  EXPECT_EQ(pr->getInt("moved.at"), std::optional<std::int64_t>(clock_->nowMs()));
  EXPECT_TRUE(life.movedAway());
  life.keepMovedToRead();
  EXPECT_TRUE(life.keptToRead());
  run(life.unmarkMoved());
  EXPECT_FALSE(pr->containsKey("moved.at"));
  EXPECT_FALSE(life.movedAway());
  EXPECT_FALSE(life.keptToRead());

  notices->shared = "s1";
  run(life.markOnboardingComplete());
  EXPECT_TRUE(life.onboardingDone());
  EXPECT_EQ(life.pushOffer(), "said");
  EXPECT_EQ(pr->getString("gpush_offer"), std::optional<std::string>("said"));
  EXPECT_EQ(run(rt::secureStorage().read("onboarding_done"))->view(), "true");
  EXPECT_EQ(notices->dropped, "s1");

  core->x = "everyday-x";
  core->own = "own.onion";
  core->invite = "link";
  core->onQr = []() -> rt::Task<std::string> { return rt::failedWith<std::string>(std::runtime_error("x")); };
  EXPECT_EQ(life.sessionXPub(), "everyday-x");
  EXPECT_EQ(life.sessionOnion(), "own.onion");
  EXPECT_EQ(run(life.sessionInviteQr()), "link");
  decoy->on = true;
  EXPECT_EQ(life.sessionXPub(), "");
  EXPECT_EQ(life.sessionEdPub(), "");
  EXPECT_EQ(life.sessionOnion(), "");
  decoy->q = QuietIdentity{"qx", "qe", "q.onion", "qr"};
  EXPECT_EQ(life.sessionXPub(), "qx");
  EXPECT_EQ(life.sessionOnion(), "q.onion");
  EXPECT_EQ(run(life.sessionInviteQr()), "qr");
  // Nothing moves and nothing is regenerated in the decoy container.
  run(life.markMoved());
  EXPECT_FALSE(life.movedAway());
  run(life.regenerateIdentity());
  EXPECT_EQ(made, 0);
}

// Without its neighbours nothing of the everyday identity runs or shows: the
// decoy side counts as in use, a peer as blocked, and no identity is made.
TEST_F(Life, WithoutItsNeighboursTheIdentityNeitherRunsNorShows) {
  core->x = "everyday-x";
  IdentityLifePorts ports = life.usedPorts();
  ports.decoy = std::make_shared<NotYetDecoySide>();
  life.usePorts(ports);
  EXPECT_EQ(life.sessionXPub(), "");
  run(life.regenerateIdentity());
  run(life.markMoved());
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(life.movedAway());

  // The decoy side known, the core not built: regeneration fails before anything changes.
  life.usePorts(IdentityLifePorts{});
  ports.core = std::make_shared<NotYetCoreIdentity>();
  ports.decoy = decoy;
  life.usePorts(ports);
  EXPECT_NE(errorOf(life.regenerateIdentity()).find("CoreIdentity.generate is not built yet"), std::string::npos);
  EXPECT_EQ(life.ownId(), "");

  // A peer whose block is not known is not listened to.
  struct OneOwner : QuietListens {
    db::Db db;
    bool known = false;  // the block is known (and off)
    int listens = 0;
    Task<std::optional<db::Db>> ownerOf(const std::string&) override { return rt::ready(std::optional<db::Db>(db)); }
    Task<bool> isBlocked(db::Executor& ex, const std::string& peer) override {
      if (known) return rt::ready(false);
      return NotYetChatListens().isBlocked(ex, peer);
    }
    Task<std::optional<std::string>> contactXPub(db::Executor&, const std::string&) override {
      return rt::ready(std::optional<std::string>("ab"));
    }
    void listen(int, const std::string&, bool) override { ++listens; }
  };
  auto owner = std::make_shared<OneOwner>();
  owner->db = p->db;
  ports.listens = owner;
  life.usePorts(ports);
  run(life.subscribePeer("peer"));
  EXPECT_EQ(owner->listens, 0);
  owner->known = true;
  run(life.subscribePeer("peer"));
  EXPECT_EQ(owner->listens, 1);
}
