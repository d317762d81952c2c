// The own invite of a pair-code exchange over a real container database and
// the real Signal library: made with its "pair" row, held on a match, let go,
// dropped by the upkeep after 30 minutes, and the sharer's add through the
// link intake (a standing session spends the invite at once; otherwise the
// exchange waits for the peer's hello on it).
#include "app/pair_codes_app.h"

#include "app/db/common.h"
#include "app/db/pair_rows.h"
#include "runtime/clock.h"
#include "signal/signal_session.h"
#include "tests/contacts/intake/intake_kit.h"
#include "tests/contacts/invites/invite_kit.h"

using namespace velmo;
using namespace velmo::app;
using namespace velmo::contacts;
namespace it = velmo::contacts::intake_test;

namespace {

struct PairStateNeeds final : PairCodeNeeds {
  db::Db db;
  signal::SignalSession* session = nullptr;
  bool decoy = false;
  std::optional<InviteFace> face;
  bool dbFails = false;
  Task<db::Db> liveDb() override {
    if (dbFails) return rt::failedWith<db::Db>(db::StateError("no database open"));
    return rt::ready(db);
  }
  signal::SignalSession* mainSession() override { return session; }
  bool decoyServing() override { return decoy; }
  std::optional<InviteFace> mainInviteFace() override { return face; }
};

struct PairStateCore final : InviteCore {
  std::vector<std::string> subscribed, unsubscribed;
  std::string subscribeAnswer = "ok";
  std::string fcKeyPk(const Secret& s) override { return test::invX25519Hex(s); }
  std::string myEdPubkey() override { return ""; }
  std::string faceSign(const std::string&) override { return ""; }
  std::optional<Bytes> ownOnionKey() override { return std::nullopt; }
  std::string helloSealPk(int, const std::string&) override { return ""; }
  Task<std::string> pairSeed(int, std::string, std::string) override { return rt::ready(std::string("ok")); }
  Task<std::string> subscribeFcKey(int slot, std::string id, Secret secret) override {
    subscribed.push_back(std::to_string(slot) + ":" + id + ":" + test::invX25519Hex(secret).substr(0, 8));
    return rt::ready(subscribeAnswer);
  }
  Task<std::string> unsubscribeFcKey(int slot, std::string id) override {
    unsubscribed.push_back(std::to_string(slot) + ":" + id);
    return rt::ready(std::string("ok"));
  }
  std::string firstContactPk(int) override { return ""; }
};

// A link intake whose pair-code step is the real sharer's add over the keeper.
struct PairIntakeNeeds final : it::IntakeFakeNeeds {
  PairKeeper* keeper = nullptr;
  IntakeHost* host = nullptr;
  rt::Task<LinkAnswer> addByPairCode(PairAdd add) override {
    return contacts::addByPairCode(*this, *host, *keeper, std::move(add));
  }
};

class PairStateTest : public test::InviteTest {
 protected:
  void SetUp() override {
    InviteTest::SetUp();
    db::setNoteSink([this](const std::string& line) { notes.push_back(line); });
    needs->db = me->db;
    needs->session = me->s.get();
    needs->face = faceKeys.face();
    intakeNeeds->keeper = state.get();
    intakeNeeds->host = host.get();
    intakeNeeds->log = &host->log;
  }
  void TearDown() override {
    db::setNoteSink({});
    InviteTest::TearDown();
  }

  std::int64_t helloRows(const std::string& way, const std::string& inviteId) {
    return rows(*me, "SELECT COUNT(*) FROM hellos WHERE way = ? AND invite_id = ?", {way, inviteId});
  }
  bool spent(const std::string& inviteId) {
    return rows(*me, "SELECT COUNT(*) FROM invites WHERE id = ? AND used_at IS NOT NULL", {inviteId}) == 1 &&
           rows(*me, "SELECT COUNT(*) FROM fc_keys WHERE invite_id = ?", {inviteId}) == 0;
  }
  engine::PairMine invite() {
    auto mine = test::run(state->pairInvite());
    EXPECT_TRUE(mine);
    return mine ? *mine : engine::PairMine{};
  }
  // The peer's v4 invite as the intake's readers read it.
  std::string peerLink() { return world.v4("peer1", it::kId, '1', 'a'); }

  rt::ScopedVirtualClock clock;
  std::vector<std::string> notes;
  std::shared_ptr<PairStateNeeds> needs = std::make_shared<PairStateNeeds>();
  std::shared_ptr<PairStateCore> core = std::make_shared<PairStateCore>();
  std::shared_ptr<StatePairCodes> state = std::make_shared<StatePairCodes>(needs, core);
  std::shared_ptr<PairIntakeNeeds> intakeNeeds = std::make_shared<PairIntakeNeeds>();
  std::shared_ptr<it::IntakeFakeHost> host = std::make_shared<it::IntakeFakeHost>();
  LinkIntake intake{intakeNeeds, host};
  struct {
    PairIntakeNeeds* needs;
    std::string v4(const std::string& name, const std::string& id, char face, char identity) {
      auto inv = it::inviteOf(face, identity);
      inv.flags = 1;
      needs->invites[name] = inv;
      needs->idsOfFace[rt::toHex(*inv.edPublic)] = id;
      return "velmo://share?v=4&i=" + name;
    }
  } world{intakeNeeds.get()};
  PairContacts contacts{state, [this](std::string link, IntakeOptions o) {
                          return intake.handleWremUriAdded(std::move(link), std::move(o));
                        },
                        [this] { return host->refreshContacts(); }, intakeNeeds};
};

TEST_F(PairStateTest, AnInviteIsMadeOnlyWhenOneCanBeMade) {
  struct Case {
    const char* name;
    std::function<void(PairStateNeeds&)> set;
  };
  const Case refusals[] = {
      {"decoy container", [](PairStateNeeds& n) { n.decoy = true; }},
      {"no Signal session", [](PairStateNeeds& n) { n.session = nullptr; }},
      {"no invite face", [](PairStateNeeds& n) { n.face.reset(); }},
  };
  for (const auto& c : refusals) {
    auto n = std::make_shared<PairStateNeeds>(*needs);
    c.set(*n);
    StatePairCodes s(n, core);
    EXPECT_FALSE(test::run(s.pairInvite())) << c.name;
  }
  EXPECT_EQ(rows(*me, "SELECT COUNT(*) FROM invites"), 0);
  EXPECT_EQ(rows(*me, "SELECT COUNT(*) FROM hellos"), 0);

  engine::PairMine mine = invite();
  const db::InviteRow* row = pairRowOf(mine);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->kind, "one_time");
  EXPECT_EQ(mine.bytes, row->link);
  EXPECT_EQ(row->expires - row->issued, kOneTimeHours);
  db::Rows pair = test::run(me->db->query("SELECT peer, fc, at FROM hellos WHERE way = 'pair' AND invite_id = ?",
                                          {row->id}));
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0]["peer"].text(), "");
  EXPECT_TRUE(pair[0]["fc"].isNull());
  EXPECT_EQ(pair[0]["at"].intOr(0), clock->nowMs());
  // The frame reads as a one-time v4 invite with its bundle block.
  signal::LsInvite read = me->s->lib().parseInvite(mine.bytes);
  EXPECT_EQ(read.flags & 1u, 1u);
  EXPECT_TRUE(read.block);
}

TEST_F(PairStateTest, AMatchIsHeldWithThePeersKeysAndNoLongerListenedFor) {
  engine::PairMine mine = invite();
  const std::string id = pairRowOf(mine)->id;
  auto peer = engine::pairPeerOf(std::vector<std::uint8_t>{}, [&](const std::string&) {
    return contacts.readInvite(peerLink());
  });
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->peerId, it::kId);
  clock->advance(5'000);
  test::run(state->pairHold(mine, *peer));
  db::Rows pair = test::run(me->db->query("SELECT peer, fc, at FROM hellos WHERE way = 'pair' AND invite_id = ?",
                                          {id}));
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0]["peer"].text(), rt::toHex(it::keyOf('a')));
  EXPECT_EQ(pair[0]["fc"].text(), rt::toHex(Bytes(32, 0xfc)));
  EXPECT_EQ(pair[0]["at"].intOr(0), clock->nowMs());
  EXPECT_EQ(core->unsubscribed, std::vector<std::string>({"0:" + id}));
}

TEST_F(PairStateTest, PeerLinksThatAreNoPeers) {
  struct Case {
    const char* name;
    std::function<void(signal::LsInvite&)> spoil;
  };
  const Case cases[] = {
      {"not one-time", [](signal::LsInvite& i) { i.flags = 0; }},
      {"no bundle block", [](signal::LsInvite& i) { i.block.reset(); }},
      {"no onion key: no fields", [](signal::LsInvite& i) { i.onionKey.reset(); }},
  };
  const std::string link = peerLink();
  for (const auto& c : cases) {
    c.spoil(intakeNeeds->invites["peer1"]);
    auto peer = engine::pairPeerOf({}, [&](const std::string&) { return contacts.readInvite(link); });
    EXPECT_FALSE(peer) << c.name;
    peerLink();
  }
  intakeNeeds->faults["peer1"] = InviteFault::expired;
  EXPECT_FALSE(contacts.readInvite(link));
}

TEST_F(PairStateTest, LettingGoSpendsTheInviteAndItsRows) {
  engine::PairMine mine = invite();
  const std::string id = pairRowOf(mine)->id;
  test::run(state->pairOpen(*pairRowOf(mine), rt::toHex(it::keyOf('a'))));
  ASSERT_EQ(helloRows("out", id), 1);
  test::run(state->pairDrop(mine));
  EXPECT_TRUE(spent(id));
  EXPECT_EQ(helloRows("pair", id), 0);
  EXPECT_EQ(helloRows("out", id), 0);
  EXPECT_EQ(core->unsubscribed, std::vector<std::string>({"0:" + id}));

  // The decoy's invite has no row: nothing to let go.
  test::run(state->pairDrop(engine::PairMine{}));
  // Errors are traced and swallowed.
  needs->dbFails = true;
  test::run(state->pairDrop(mine));
  needs->dbFails = false;
  needs->session = nullptr;
  test::run(state->pairDrop(mine));
  EXPECT_EQ(notes, std::vector<std::string>({"pair: invite not let go (StateError)",
                                             "pair: invite not let go (StateError)"}));
}

TEST_F(PairStateTest, TheUpkeepDropsPairsHeldMoreThanThirtyMinutes) {
  engine::PairMine old = invite();
  const std::string oldId = pairRowOf(old)->id;
  auto peer = engine::pairPeerOf({}, [&](const std::string&) { return contacts.readInvite(peerLink()); });
  ASSERT_TRUE(peer);
  test::run(state->pairHold(old, *peer));
  clock->advance(2 * 60'000);
  engine::PairMine fresh = invite();
  const std::string freshId = pairRowOf(fresh)->id;
  // A held row whose invite is gone already.
  test::run(db::putPairHello(*me->db, 0, "pair", "", std::string(32, 'e'), "", clock->nowMs() - 40 * 60'000));
  core->unsubscribed.clear();

  clock->advance(29 * 60'000);  // the first pair is held 31 minutes, the second 29
  test::run(state->dropPairsHeld(me->db));
  EXPECT_TRUE(spent(oldId));
  EXPECT_EQ(helloRows("pair", oldId), 0);
  EXPECT_EQ(core->unsubscribed, std::vector<std::string>({"0:" + oldId}));
  EXPECT_EQ(helloRows("pair", std::string(32, 'e')), 0);
  EXPECT_FALSE(spent(freshId));
  EXPECT_EQ(helloRows("pair", freshId), 1);

  clock->advance(2 * 60'000);
  test::run(state->dropPairsHeld());
  EXPECT_TRUE(spent(freshId));
  EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST_F(PairStateTest, WithoutItsRowsAnExchangeGetsNoInviteAndTheUpkeepGoesOn) {
  test::run(me->db->execute("DROP TABLE hellos"));
  EXPECT_FALSE(test::run(state->pairInvite()));
  // The invite made before the row failed is never left usable.
  db::Rows made = test::run(me->db->query("SELECT id FROM invites WHERE kind = 'one_time'"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(spent(made[0]["id"].text()));
  test::run(state->dropPairsHeld(me->db));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].rfind("pair: no invite (", 0), 0u) << notes[0];
  EXPECT_EQ(notes[1].rfind("pair: invite not let go (", 0), 0u) << notes[1];
  EXPECT_EQ(notes[2].rfind("pair: holds not dropped (", 0), 0u) << notes[2];
}

TEST_F(PairStateTest, AMatchWithAStandingSessionSpendsTheInviteAtOnce) {
  engine::PairMine mine = invite();
  const std::string id = pairRowOf(mine)->id;
  intakeNeeds->bound[it::kId] = it::keyOf('a');
  intakeNeeds->sessions.insert(it::kId);
  engine::PairAdded added = test::run(contacts.addByLink(peerLink(), &mine));
  EXPECT_TRUE(added.added);
  EXPECT_EQ(added.text, "");
  EXPECT_TRUE(spent(id));
  EXPECT_EQ(helloRows("out", id), 0);
  EXPECT_EQ(helloRows("pair", id), 0);
  EXPECT_TRUE(core->subscribed.empty());
  const std::vector<std::string> want = {"upsert " + it::kId + " onion= xpub=" + it::xpubOf('a').substr(0, 4),
                                         "untombShut " + it::kId, "how " + it::kId, "subscribe " + it::kId + " fresh",
                                         "refresh", "open " + it::kId};
  std::vector<std::string> tail(host->log.end() - std::ptrdiff_t(std::min(host->log.size(), want.size())),
                                host->log.end());
  EXPECT_EQ(tail, want);
}

TEST_F(PairStateTest, AMatchWithoutASessionWaitsForThePeersHelloOnTheInvite) {
  engine::PairMine mine = invite();
  const std::string id = pairRowOf(mine)->id;
  host->asked.insert(it::kId);
  // The key is bound to the id but no Signal session stands with it.
  intakeNeeds->bound[it::kId] = it::keyOf('a');
  engine::PairAdded added = test::run(contacts.addByLink(peerLink(), &mine));
  EXPECT_TRUE(added.added);
  EXPECT_FALSE(spent(id));
  EXPECT_EQ(helloRows("pair", id), 0);
  db::Rows out = test::run(me->db->query("SELECT peer FROM hellos WHERE way = 'out' AND invite_id = ?", {id}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["peer"].text(), rt::toHex(it::keyOf('a')));
  ASSERT_EQ(core->subscribed.size(), 1u);
  EXPECT_EQ(core->subscribed[0].substr(0, 2 + id.size()), "0:" + id);
  auto seen = test::run(me->s->identityStore().getIdentity(it::kId));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, it::keyOf('a'));
  // Asked before: the acceptance steps run; not accepted and not in the inbox: the chat opens.
  auto has = [&](const std::string& line) { return std::count(host->log.begin(), host->log.end(), line) == 1; };
  EXPECT_TRUE(has("afterAccept " + it::kId));
  EXPECT_TRUE(has("open " + it::kId));
  EXPECT_FALSE(has("subscribe " + it::kId + " fresh"));

  // A refused listen is traced.
  core->subscribeAnswer = "error: relay down";
  test::run(state->pairOpen(*pairRowOf(mine), rt::toHex(it::keyOf('a'))));
  EXPECT_EQ(notes.back(), "pair: invite not listened on (error: relay down)");
}

TEST_F(PairStateTest, TheJoinersAddIsTheOrdinaryLinkAdd) {
  engine::PairMine mine = invite();
  engine::PairAdded added = test::run(contacts.addByLink(peerLink(), nullptr));
  EXPECT_TRUE(added.added);
  EXPECT_EQ(std::count(host->log.begin(), host->log.end(), "start " + it::kId), 1);
  EXPECT_EQ(helloRows("out", pairRowOf(mine)->id), 0);
  EXPECT_FALSE(spent(pairRowOf(mine)->id));
}

TEST(PairOutRow, ReadsBackAsTheSameInviteRow) {
  db::InviteRow row;
  row.ident = 0;
  row.id = std::string(32, 'a');
  row.kind = "one_time";
  row.issued = 10;
  row.expires = 178;
  row.spkId = 3;
  row.kyberId = 4;
  row.link = {1, 2, 3};
  db::InviteRow back = db::InviteRow::of(pairOutRow(row));
  EXPECT_EQ(back.id, row.id);
  EXPECT_EQ(back.kind, row.kind);
  EXPECT_EQ(back.expires, row.expires);
  EXPECT_EQ(back.spkId, row.spkId);
  EXPECT_EQ(back.kyberId, row.kyberId);
  EXPECT_FALSE(back.ecId);
  EXPECT_FALSE(back.usedAt);
  EXPECT_EQ(back.link, row.link);
  EXPECT_FALSE(back.neverExpires);
}

}  // namespace
