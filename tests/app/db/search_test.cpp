// Message search: match expressions, folding, filters, ranges, snippets, the fill.
#include "app/db/search.h"
#include "db_fixture.h"
#include "runtime/utf8.h"

namespace velmo::db::test {
namespace {

TEST(SearchText, TypedTextBecomesQuotedPrefixPhrases) {
  struct Case {
    const char* typed;
    const char* match;
  } cases[] = {
      {"   ", nullptr},
      {"?!., -- ...", nullptr},
      {"Hello", "\"hello\"*"},
      {"Crème", "\"creme\"*"},
      {"don't stop-now", "\"don t\"* \"stop now\"*"},
      {"\u4e2d\u6587", "\"\u4e2d \u6587\""},
      {"abc\u4e2d\u658712", "\"abc\"* \"\u4e2d \u6587\" \"12\"*"},
      {"AND OR NOT", "\"and\"* \"or\"* \"not\"*"},
      {"\"quoted\"*", "\"quoted\"*"},
      {"Straße", "\"strasse\"*"},
  };
  for (auto& c : cases) {
    auto m = ftsMatch(c.typed);
    if (!c.match) {
      EXPECT_FALSE(m) << c.typed;
    } else {
      ASSERT_TRUE(m) << c.typed;
      EXPECT_EQ(*m, c.match) << c.typed;
    }
  }
}

TEST(SearchText, RangesCountUtf16AndSnippetsBeginAtAWord) {
  auto r = matchRanges("\U0001F600ab", "AB");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], MatchRange(2, 4));
  auto s = matchRanges("Straße", "s");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], MatchRange(0, 1));
  EXPECT_EQ(s[1], MatchRange(4, 5));  // one s of the two that ß folds to lights the ß
  auto whole = matchRanges("Straße", "strasse");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], MatchRange(0, 6));
  auto merged = matchRanges("garden gardening", "garden gard");
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_TRUE(matchRanges("", "x").empty());

  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  text += "target tail";
  for (int i = 0; i < 40; ++i) text += " more" + std::to_string(i);
  auto ranges = matchRanges(text, "target");
  auto [snip, shown] = snippet(text, ranges);
  EXPECT_EQ(snip.rfind("\u2026", 0), 0u);
  EXPECT_EQ(snip.substr(snip.size() - 3), "\u2026");
  ASSERT_EQ(shown.size(), 1u);
  auto u16 = [](const std::string& piece) { return rt::utf16Length(piece); };
  EXPECT_LE(shown[0].first, 29);
  EXPECT_EQ(snip.substr(3, 4).find(' '), std::string::npos);  // begins at a word
  (void)u16;
  auto [plain, none] = snippet(text, {});
  EXPECT_EQ(rt::utf16Length(plain), 141u);
}

class SearchDbTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    db = freshDb(WremContainer::decoyVault());
    conn = run(db->open());
  }
  std::vector<std::string> find(const std::string& typed, SearchKind kind = SearchKind::all) {
    auto rows = run(db->searchMessages(ftsMatch(typed), kind));
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r["msg_uid"].text());
    return out;
  }
  std::shared_ptr<WremDb> db;
  Db conn;
};

TEST_F(SearchDbTest, FoldsBothWaysAndFiltersWhatMustNotShow) {
  run(db->upsertContact("friend", "", "", 1));
  run(db->upsertContact("stranger", "", "", 0));
  run(db->upsertContact("blocked", "", "", 1));
  run(conn->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'blocked'"));
  auto save = [&](const std::string& peer, const std::string& dir, const std::string& text, const std::string& uid,
                  SaveMessage o = {}) { run(db->saveMessage(peer, dir, text, uid, std::nullopt, o)); };
  save("friend", "in", "Crème brûlée tonight", "f1");
  save("friend", "in", "plain creme", "f2");
  save("stranger", "in", "creme from a stranger", "s1");
  save("stranger", "out", "my creme reply", "s2");
  save("blocked", "in", "creme from blocked", "b1");
  SaveMessage burn;
  burn.burnSecs = 30;
  save("friend", "in", "secret creme", "burn1", burn);
  SaveMessage st;
  st.sticker = "p:1:1";
  save("friend", "in", "creme sticker", "st1", st);
  SaveMessage voice;
  voice.fileName = "voice.ogg";
  voice.filePath = "/x/voice.ogg";
  save("friend", "in", "", "v1", voice);
  SaveMessage poll;
  poll.poll = "{\"o\":[\"pizza\",\"pasta\"]}";
  save("friend", "out", "dinner?", "p1", poll);
  SaveMessage link;
  link.preview = "{\"title\":\"Harbour news\"}";
  save("friend", "in", "look https://n.example/a", "l1", link);

  EXPECT_EQ(find("creme"), (std::vector<std::string>{"s2", "f2", "f1"}));
  EXPECT_EQ(find("CRÈME"), (std::vector<std::string>{"s2", "f2", "f1"}));
  EXPECT_TRUE(find("voice").empty());
  EXPECT_EQ(find("pasta"), std::vector<std::string>{"p1"});
  EXPECT_EQ(find("harbour"), std::vector<std::string>{"l1"});
  EXPECT_EQ(find("xyz!!").size(), 0u);
  EXPECT_TRUE(run(db->searchMessages(std::nullopt, SearchKind::all)).empty());
  auto links = run(db->searchMessages(std::nullopt, SearchKind::links));
  ASSERT_EQ(links.size(), 1u);
  // Once read, the burn message is found.
  run(db->lightReadBurns({"burn1"}));
  EXPECT_EQ(find("secret"), std::vector<std::string>{"burn1"});
  // An edit replaces the index text.
  run(db->editMessage("f2", "plain custard"));
  EXPECT_EQ(find("custard"), std::vector<std::string>{"f2"});
  EXPECT_EQ(find("creme"), (std::vector<std::string>{"burn1", "s2", "f1"}));
}

TEST_F(SearchDbTest, FillReachesItsMarkInPassesOf300) {
  std::vector<Stmt> rows;
  for (int i = 1; i <= 1000; ++i)
    rows.push_back({"INSERT INTO messages (peer_id, direction, plaintext, sent_at) VALUES ('p', 'in', ?, ?)",
                    Args{"old text " + std::to_string(i), i}});
  run(conn->batch(rows));
  run(conn->execute("DELETE FROM msg_fts"));
  run(conn->execute("UPDATE search_meta SET v = 1000 WHERE k = 'fill_to'"));
  std::vector<FillProgress> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(run(db->fillSearchIndex()));
  EXPECT_EQ(seen[0], (FillProgress{300, 1000}));
  EXPECT_EQ(seen[1], (FillProgress{600, 1000}));
  EXPECT_EQ(seen[2], (FillProgress{900, 1000}));
  EXPECT_EQ(seen[3], (FillProgress{1000, 1000}));
  EXPECT_EQ(seen[4], (FillProgress{1000, 1000}));
  EXPECT_EQ(run(conn->query("SELECT COUNT(*) AS n FROM msg_fts"))[0]["n"].intOr(0), 1000);

  // An edit that lands while a pass runs is not overwritten by the older text.
  run(conn->execute("UPDATE search_meta SET v = 0 WHERE k = 'fill_at'"));
  Args a{"brand new words", 5};
  auto pass = db->fillSearchIndex();
  auto edit = conn->execute("UPDATE messages SET plaintext = ? WHERE id = ?", a);
  run(pass);
  run(edit);
  Row r;
  r.set("plaintext", "brand new words");
  run(indexSearchRow(*conn, 5, r));
  run(db->fillSearchIndex());
  auto hits = run(db->searchMessages(ftsMatch("brand"), SearchKind::all));
  EXPECT_EQ(hits.size(), 0u);  // the peer is no contact: the filter hides it, the index holds it
  auto body = run(conn->query("SELECT body FROM msg_fts WHERE rowid = 5"));
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0]["body"].text(), "brand new words");
}

}  // namespace
}  // namespace velmo::db::test
