// The session facade: routing, hidden sets, merges, chat keys and tells.
#include "app/db/session.h"
#include "db_fixture.h"

namespace velmo::db::test {
namespace {

class SessionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    primary = freshDb(WremContainer::decoyVault(), 'a');
    vault = freshDb(WremContainer::vault(), 'b');
    run(primary->open());
    run(vault->open());
  }
  std::shared_ptr<WremDb> primary, vault;
};

TEST_F(SessionTest, WithoutAVaultEverythingIsThePrimarysOwn) {
  auto s = Session::plain(primary);
  EXPECT_EQ(&s->ofPeer("x"), primary.get());
  EXPECT_EQ(&s->ofGroup("g"), primary.get());
  EXPECT_FALSE(s->isHidden("x"));
  EXPECT_EQ(run(s->ofUid("u")), primary.get());
  run(primary->upsertContact("a", "", "", 1));
  run(primary->upsertContact("b", "", "", 1));
  EXPECT_EQ(run(s->contacts()), run(primary->contacts()));
  EXPECT_EQ(run(s->openDbs()).size(), 1u);
}

TEST_F(SessionTest, HiddenSetsRoutingAndMerges) {
  run(vault->upsertContact("hidden", "", "", 1));
  run(vault->upsertContact("dev:team", "", "", 1));
  run(vault->upsertContact("both", "", "", 0));
  run(primary->upsertContact("both", "", "", 1));
  run(primary->upsertContact("plain", "", "", 1));
  Db v = run(vault->open());
  run(v->execute("INSERT INTO groups (group_id, name, created_at) VALUES ('hg', 'G', 1), ('hidden2', 'H', 1)"));
  auto s = run(Session::withVault(primary, vault));
  EXPECT_EQ(s->hiddenPeers(), (std::set<std::string>{"hidden"}));
  EXPECT_EQ(s->hiddenGroups(), (std::set<std::string>{"hg", "hidden2"}));
  EXPECT_EQ(&s->ofPeer("hidden"), vault.get());
  EXPECT_EQ(&s->ofPeer("dev:team"), primary.get());
  EXPECT_EQ(&s->ofPeer("both"), primary.get());
  EXPECT_EQ(&s->ofGroup("hidden"), primary.get());
  EXPECT_TRUE(s->isHidden("hidden2"));
  EXPECT_EQ(s->chatKey("hidden"), WremContainer::vault().id + "|hidden");

  // A uid the vault holds goes there whatever the hint says.
  run(vault->saveMessage("hidden", "in", "v", std::string("vu"), std::nullopt, SaveMessage{}));
  EXPECT_EQ(run(s->ofUid("vu", std::nullopt, std::string_view("plain"))), vault.get());
  EXPECT_EQ(run(s->ofUid("nowhere", std::string_view(""), std::nullopt)), primary.get());

  // Merge ties favour the primary; a row without the key sorts last.
  Row p1, v1, none;
  p1.set("written_at", 5);
  p1.set("from", "p");
  v1.set("written_at", 5);
  v1.set("from", "v");
  none.set("from", "n");
  auto m = Session::merge({p1, none}, {v1}, "written_at", std::nullopt);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]["from"].text(), "p");
  EXPECT_EQ(m[1]["from"].text(), "v");
  EXPECT_EQ(m[2]["from"].text(), "n");

  // Saved messages never pass 500 over both databases.
  std::vector<Stmt> many;
  for (int i = 0; i < 300; ++i)
    many.push_back({"INSERT INTO messages (peer_id, direction, plaintext, sent_at, saved) VALUES (?, 'out', 'x', ?, 1)",
                    Args{"hidden", i}});
  run(v->batch(many));
  Db p = run(primary->open());
  for (auto& st : many) st.args[0] = Value("plain");
  run(p->batch(many));
  EXPECT_EQ(run(s->savedMessages()).size(), 500u);

  // The newest row per peer comes from the database that serves the peer.
  run(primary->saveMessage("hidden", "in", "left behind", std::string("old"), std::nullopt, SaveMessage{}));
  auto last = run(s->lastMessages());
  EXPECT_EQ(last.at("hidden")["plaintext"].text(), "v");
}

TEST_F(SessionTest, StaleChatKeysRefuseAndTellsComeOnlyFromTheEverydayPrimary) {
  auto before = Session::plain(primary);
  const std::string key = before->chatKey("moved");
  run(vault->upsertContact("moved", "", "", 1));
  auto after = run(Session::withVault(primary, vault));
  SaveInChat o;
  o.fileName = "f.pdf";
  EXPECT_FALSE(run(after->saveInChat("moved", key, o)));
  EXPECT_TRUE(run(after->saveInChat("moved", after->chatKey("moved"), o)));

  auto own = std::make_shared<FakeOwnDevices>();
  withPorts([&](DataPorts& p) { p.ownDevices = own; });
  const std::vector<std::string>& tells = own->notes;
  run(vault->saveMessage("moved", "in", "x", std::string("vm"), std::nullopt, SaveMessage{}));
  run(after->deleteMessage("vm"));
  EXPECT_TRUE(tells.empty());  // the vault and the decoy never tell
  EXPECT_FALSE(run(vault->messageExists("vm")));
}

// A voucher both databases know is listed once, at its earlier vouch; the
// rest keep the merged order by time, and an unaccepted voucher stays out.
TEST_F(SessionTest, AVoucherInBothDatabasesCountsOnce) {
  for (auto* d : {primary.get(), vault.get()}) {
    run(d->upsertContact("peer", "", "", 1));
    run(d->upsertContact("both", "", "", 1));
  }
  run(primary->upsertContact("early", "", "", 1));
  run(vault->upsertContact("late", "", "", 1));
  run(vault->upsertContact("stranger", "", "", 0));
  run(primary->addVouch("peer", "both", std::string_view("from the everyday side"), 200));
  run(vault->addVouch("peer", "both", std::string_view("from the vault"), 150));
  run(primary->addVouch("peer", "early", std::nullopt, 100));
  run(vault->addVouch("peer", "late", std::nullopt, 300));
  run(vault->addVouch("peer", "stranger", std::nullopt, 50));
  auto s = run(Session::withVault(primary, vault));
  const Rows rows = run(s->vouchesFor("peer"));
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r["voucher_id"].text());
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "both", "late"}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["note"].text(), "from the vault");
  EXPECT_EQ(rows[1]["created_at"].intOr(0), 150);

  // Without the vault only the everyday list.
  const Rows plain = run(Session::plain(primary)->vouchesFor("peer"));
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1]["note"].text(), "from the everyday side");
}

}  // namespace
}  // namespace velmo::db::test
