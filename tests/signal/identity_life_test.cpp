// The identity as a whole: a new identity rekeys the Signal identity to the
// core's (a failed rekey is told and tried again until it goes through), only
// one regeneration runs at a time, the move and onboarding marks, and which
// identity is in use inside and outside the decoy container.
#include "tests/signal/signal_fixture.h"

#include "runtime/stores.h"
#include "signal/identity_life.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

struct Life : SignalTest {
  IdentityLife life;
  Party* p = nullptr;
  std::vector<std::string> reports;
  int made = 0;
  int dbFailures = 0;
  std::shared_ptr<rt::MemoryPreferencesStore> prefs = std::make_shared<rt::MemoryPreferencesStore>();

  void SetUp() override {
    SignalTest::SetUp();
    rt::Preferences::installStore(prefs);
    p = &party("me");
    boot(*p);
    life.useSession(p->s.get());
    auto& h = life.hooks();
    h.report = [this](const std::string& line) { reports.push_back(line); };
    h.generateIdentity = [this]() {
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
      return rt::ready(std::move(n));
    };
    h.everydayDb = [this]() -> rt::Task<db::Db> {
      if (dbFailures > 0) {
        --dbFailures;
        return rt::failedWith<db::Db>(std::runtime_error("database busy"));
      }
      return rt::ready(p->db);
    };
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

  std::string dropped;
  life.hooks().peekSharedTextId = [] { return rt::ready(std::optional<std::string>("s1")); };
  life.hooks().dropSharedText = [&](const std::string& id) { dropped = id; };
  run(life.markOnboardingComplete());
  EXPECT_TRUE(life.onboardingDone());
  EXPECT_EQ(life.pushOffer(), "said");
  EXPECT_EQ(pr->getString("gpush_offer"), std::optional<std::string>("said"));
  EXPECT_EQ(run(rt::secureStorage().read("onboarding_done"))->view(), "true");
  EXPECT_EQ(dropped, "s1");

  life.hooks().myXPubkey = [] { return std::string("everyday-x"); };
  life.hooks().ownOnion = [] { return std::string("own.onion"); };
  life.hooks().sessionInvite = [] { return std::string("link"); };
  life.hooks().myV4InviteQr = []() -> rt::Task<std::string> { return rt::failedWith<std::string>(std::runtime_error("x")); };
  EXPECT_EQ(life.sessionXPub(), "everyday-x");
  EXPECT_EQ(life.sessionOnion(), "own.onion");
  EXPECT_EQ(run(life.sessionInviteQr()), "link");
  bool decoy = true;
  life.hooks().decoyInUse = [&] { return decoy; };
  EXPECT_EQ(life.sessionXPub(), "");
  EXPECT_EQ(life.sessionEdPub(), "");
  EXPECT_EQ(life.sessionOnion(), "");
  life.hooks().quiet = [] { return std::optional<QuietIdentity>(QuietIdentity{"qx", "qe", "q.onion", "qr"}); };
  EXPECT_EQ(life.sessionXPub(), "qx");
  EXPECT_EQ(life.sessionOnion(), "q.onion");
  EXPECT_EQ(run(life.sessionInviteQr()), "qr");
  // Nothing moves and nothing is regenerated in the decoy container.
  run(life.markMoved());
  EXPECT_FALSE(life.movedAway());
  run(life.regenerateIdentity());
  EXPECT_EQ(made, 0);
}
