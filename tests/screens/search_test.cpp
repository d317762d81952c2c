// The search: its decisions as tables (name hits, grouping with kept counts,
// hit fields, the body, the fill line, the cards' shown hits, the photo grid,
// hit times, lit spans, the people view, the morph and the shake), then its
// runs over a fake session on a virtual clock (debounce, run generation, a
// failing read, the people question with its slow mark, re-asking and the
// decoy's post).
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/search_model.h"
#include "screens/search_ports.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

db::Row row(std::initializer_list<std::pair<const char*, db::Value>> cols) {
  db::Row r;
  for (const auto& [k, v] : cols) r.set(k, v);
  return r;
}

SearchFacts someFacts() {
  SearchFacts f;
  f.groups = {{.id = "g1", .name = "Hiking Club", .members = 5},
              {.id = "g2", .name = "Night Room", .members = 3, .expiresAt = 99},
              {.id = "g3", .name = "Quiet", .members = 1, .shotsBlocked = true}};
  f.contacts = {{.id = "aaaa1111", .nickname = "Zoë", .avatar = 4},
                {.id = "bbbb2222", .nickname = std::string()},
                {.id = "cccc3333", .nickname = "Blocked Bob", .blocked = true},
                {.id = "dddd4444", .nickname = "Archived Ann", .archived = true},
                {.id = "eeee5555", .nickname = "Shy", .shotsBlocked = true}};
  f.dev = SearchDev{.chatId = "dev:1"};
  return f;
}

std::vector<std::string> titles(const std::vector<SearchName>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(n.title);
  return out;
}

}  // namespace

TEST(SearchModel, NameHitsByNameIdAndFoldedDeveloperName) {
  const SearchFacts f = someFacts();
  const SearchHelpers h;
  struct Case {
    const char* query;
    std::vector<std::string> titles;
  } cases[] = {
      {"zoe", {"Zoë"}},                               // accents folded on the name
      {"  ZOË ", {"Zoë"}},                            // trimmed, case folded
      {"bbbb", {"bbbb2222"}},                         // by id; an empty nickname shows the id
      {"1111", {"Zoë"}},                              // the id matches too
      {"bob", {}},                                    // blocked never found
      {"ann", {}},                                    // archived never found
      {"corv", {"Corvel \xC2\xB7 built Velmo"}},      // the developers' name
      {"CÖRVEL", {"Corvel \xC2\xB7 built Velmo"}},    // with an accent and in capitals
      {"hik", {"Hiking Club"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(nameHits(c.query, f, h, 0)), c.titles) << c.query;

  SearchFacts archivedDev = f;
  archivedDev.dev->archived = true;
  EXPECT_TRUE(nameHits("corvel", archivedDev, h, 0).empty());

  const auto hits = nameHits("zo", f, h, 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].peerId, "aaaa1111");
  EXPECT_EQ(hits[0].subtitle, "aaaa1111");
  EXPECT_EQ(hits[0].avatar, 4);
}

TEST(SearchModel, GroupStatusLines) {
  SearchHelpers h;
  h.roomJoinState = [](std::optional<std::int64_t> started, std::int64_t now) {
    if (!started || *started <= 0) return RoomJoin::live;
    const auto ago = now - *started;
    return ago >= 0 && ago <= 119999 ? RoomJoin::waiting : RoomJoin::silent;
  };
  h.endedLine = [](const std::string& who) { return "ended by " + who; };
  const std::int64_t now = 1'000'000;
  struct Case {
    SearchGroup g;
    std::string line;
  } cases[] = {
      {{.members = 1}, "1 member"},
      {{.members = 7}, "7 members"},
      {{.members = 7, .endedBy = "m1"}, "ended by m1"},
      {{.members = 2, .expiresAt = 5, .joiningAt = now - 1000}, "Waiting to join"},
      {{.members = 2, .expiresAt = 5, .joiningAt = now - 200000}, "Not answering"},
      {{.members = 2, .expiresAt = 5, .joiningAt = now - 1000, .roomFull = true}, "Room full"},
      {{.members = 2, .expiresAt = 5, .joiningAt = 0}, "2 members"},
      {{.members = 2, .joiningAt = now - 1000}, "2 members"},  // not a room
  };
  for (const auto& c : cases) EXPECT_EQ(groupStatusLine(c.g, now, h), c.line) << c.line;
}

TEST(SearchModel, GroupingKeepsBlockedChatsCountedAndFillsHits) {
  const SearchFacts f = someFacts();
  SearchHelpers h;
  h.pollOptions = [](const std::string& poll) -> std::optional<std::vector<std::string>> {
    if (poll == "ok") return std::vector<std::string>{"Tea", "Coffee"};
    return std::nullopt;
  };
  const db::Rows rows = {
      row({{"msg_uid", "u1"}, {"peer_id", "aaaa1111"}, {"direction", "in"}, {"plaintext", "hello"},
           {"written_at", 5000}}),
      row({{"msg_uid", "u2"}, {"peer_id", "eeee5555"}, {"direction", "in"}, {"plaintext", "secret"}}),
      row({{"msg_uid", "u3"}, {"peer_id", "me"}, {"group_id", "g1"}, {"direction", "out"}, {"plaintext", "Lunch?"},
           {"poll", "ok"}, {"sent_at", 7000}}),
      row({{"msg_uid", "u4"}, {"peer_id", "aaaa1111"}, {"direction", "in"}, {"file_path", "/f"},
           {"file_name", "voice.ogg"}}),
      row({{"msg_uid", "u5"}, {"peer_id", "x"}, {"group_id", "g2"}, {"direction", "in"}, {"plaintext", "room"}}),
      row({{"msg_uid", "u6"}, {"peer_id", "eeee5555"}, {"direction", "in"}, {"plaintext", "again"}}),
      row({{"peer_id", "aaaa1111"}, {"direction", "in"}, {"file_name", "Trip.MOV"}, {"media_path", "/m"}}),
      row({{"msg_uid", "u8"}, {"peer_id", "x"}, {"group_id", "gone"}, {"direction", "in"}, {"plaintext", "gone"}}),
      row({{"msg_uid", "u9"}, {"peer_id", "0123456789abcdef"}, {"direction", "in"}, {"plaintext", "stranger"}}),
  };
  const auto chats = groupRows(rows, f, h);
  ASSERT_EQ(chats.size(), 6u);
  EXPECT_EQ(chats[0].key(), "c:aaaa1111");
  EXPECT_EQ(chats[0].name, "Zoë");
  EXPECT_EQ(chats[0].avatar, 4);
  ASSERT_EQ(chats[0].hits.size(), 3u) << "rows of one chat go to its card in row order";
  EXPECT_EQ(chats[0].hits[0].writtenMs, 5000);
  EXPECT_EQ(chats[0].hits[0].sender, "Zoë");
  EXPECT_FALSE(chats[0].hits[1].fileName) << "a voice note's name is never shown";
  EXPECT_FALSE(chats[0].hits[1].isVideo);
  EXPECT_EQ(chats[0].hits[2].id, "") << "a missing id becomes empty";
  EXPECT_EQ(chats[0].hits[2].writtenMs, 0) << "no written or sent time: the epoch";
  EXPECT_TRUE(chats[0].hits[2].isVideo) << "video by extension in any case";
  EXPECT_EQ(chats[0].hits[2].fileName, "Trip.MOV");
  EXPECT_EQ(chats[0].hits[2].mediaPath, "/m");

  EXPECT_EQ(chats[1].key(), "c:eeee5555");
  EXPECT_TRUE(chats[1].hits.empty()) << "a chat that blocks captures shows no text";
  EXPECT_EQ(chats[1].kept, 2);

  EXPECT_EQ(chats[2].key(), "g:g1");
  EXPECT_EQ(chats[2].name, "Hiking Club");
  ASSERT_EQ(chats[2].hits.size(), 1u);
  EXPECT_EQ(chats[2].hits[0].text, "Lunch?  \xC2\xB7  Tea \xC2\xB7 Coffee");
  EXPECT_TRUE(chats[2].hits[0].isPoll);
  EXPECT_TRUE(chats[2].hits[0].fromMe);
  EXPECT_EQ(chats[2].hits[0].sender, "You");
  EXPECT_EQ(chats[2].hits[0].writtenMs, 7000) << "the sent time when there is no written time";

  EXPECT_EQ(chats[3].key(), "g:g2");
  EXPECT_EQ(chats[3].kept, 1) << "a room keeps its content inside";
  EXPECT_EQ(chats[4].name, "") << "a group missing from the list has an empty name";
  EXPECT_EQ(chats[5].name, "0123456789abcdef");
}

TEST(SearchModel, NamesOfPeers) {
  const SearchFacts f = someFacts();
  SearchHelpers plain;
  SearchHelpers rooms;
  rooms.looksLikeRoomKey = [](const std::string& id) { return id.size() == 64; };
  rooms.roomTag = [](const std::string& key) { return key.substr(0, 6); };
  const std::string key(64, 'a');
  EXPECT_EQ(nameOfPeer("dev:1", f, plain), "Corvel \xC2\xB7 built Velmo");
  EXPECT_EQ(nameOfPeer("aaaa1111", f, plain), "Zoë");
  EXPECT_EQ(nameOfPeer("bbbb2222", f, plain), "bbbb2222");
  EXPECT_EQ(nameOfPeer(key, f, plain), key) << "the neutral form shows a room key as it is";
  EXPECT_EQ(nameOfPeer(key, f, rooms), "aaaaaa");
}

TEST(SearchModel, BodyAndFillLine) {
  struct Case {
    const char* text;
    SearchKind kind;
    bool searched, names, chats, people;
    SearchBody body;
  } cases[] = {
      {"", SearchKind::all, false, false, false, false, SearchBody::intro},
      {"?!…", SearchKind::all, true, false, false, false, SearchBody::intro},
      {"", SearchKind::photos, true, false, false, false, SearchBody::nothing},
      {"", SearchKind::photos, true, false, true, false, SearchBody::results},
      {"a", SearchKind::all, false, false, false, false, SearchBody::results},
      {"a", SearchKind::all, true, false, false, false, SearchBody::nothing},
      {"alice", SearchKind::all, true, false, false, true, SearchBody::results},
      {"alice", SearchKind::all, true, true, false, false, SearchBody::results},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bodyFor(c.text, c.kind, c.searched, c.names, c.chats, c.people), c.body) << c.text;
  EXPECT_EQ(bodyKey(SearchBody::intro, SearchKind::files), "intro");
  EXPECT_EQ(bodyKey(SearchBody::results, SearchKind::photos), "r1");

  const db::FillProgress filling{250, 1000};
  EXPECT_EQ(shownSearchFill(filling, true), (db::FillProgress{0, 0})) << "the quiet container shows nothing";
  EXPECT_EQ(fillLineFraction(shownSearchFill(filling, true)), std::nullopt);
  EXPECT_EQ(fillLineFraction(shownSearchFill(filling, false)), 0.25);
  EXPECT_EQ(fillLineFraction({1000, 1000}), std::nullopt);
  EXPECT_EQ(fillLineFraction({0, 0}), std::nullopt);
}

TEST(SearchModel, CardsGridAndTimes) {
  EXPECT_EQ(shownHitCount(5, SearchKind::all, false), 3u);
  EXPECT_EQ(shownHitCount(5, SearchKind::all, true), 5u);
  EXPECT_EQ(shownHitCount(2, SearchKind::files, false), 2u);
  EXPECT_EQ(shownHitCount(12, SearchKind::photos, false), 9u);

  EXPECT_EQ(thumbsPerRow(700, true), 5);
  EXPECT_DOUBLE_EQ(thumbSide(700, 5), 136.8);
  EXPECT_EQ(thumbsPerRow(487, true), 3);
  EXPECT_EQ(thumbsPerRow(700, false), 3);

  const loc::LocalTime now{2026, 12, 16, 10, 30};
  EXPECT_EQ(hitTimeText({2026, 12, 16, 0, 5}, now), "00:05");
  EXPECT_EQ(hitTimeText({2026, 12, 15, 23, 59}, now), "15 Dec");
  EXPECT_EQ(hitTimeText({2025, 12, 16, 10, 30}, now), "16 Dec 2025");
}

TEST(SearchModel, LitSpansAndTheSnippetCut) {
  const auto spans = litSpans("Café au lait", "cafe", false);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (LitSpan{"Café", true}));
  EXPECT_EQ(spans[1], (LitSpan{" au lait", false}));

  EXPECT_EQ(litSpans("nothing here", "zebra", false), (std::vector<LitSpan>{{"nothing here", false}}));
  EXPECT_EQ(litSpans("", "x", true), (std::vector<LitSpan>{{"", false}}));
  // Bad bytes in a stored text are shown as the characters of their values,
  // and the cuts still meet the matches.
  const auto bad = litSpans("x\xC3 caf\xFF cafe", "cafe", false);
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0], (LitSpan{"x\xC3\x83 caf\xC3\xBF ", false}));
  EXPECT_EQ(bad[1], (LitSpan{"cafe", true}));

  // A 500-character text with the match in its middle: "…", 140 characters
  // from a word start shortly before the match, "…".
  std::string words;
  while (words.size() < 250) words += "lorem ipsum ";
  std::string text = words.substr(0, 250) + "needle" + words.substr(0, 244);
  ASSERT_EQ(text.size(), 500u);
  const auto cut = litSpans(text, "needle", true);
  std::string shown;
  for (const auto& s : cut) shown += s.text;
  ASSERT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(shown.size(), 140u + 6u);
  const std::string inner = shown.substr(3, 140);
  EXPECT_NE(inner.front(), ' ');
  EXPECT_EQ(text.find(inner), text.find(' ', 250 - 28) + 1) << "the cut starts at a word start";
  bool lit = false;
  for (const auto& s : cut) lit = lit || (s.lit && s.text == "needle");
  EXPECT_TRUE(lit);
}

TEST(SearchModel, PeopleViews) {
  struct Case {
    PeopleFacts f;
    PeopleView view;
    std::string key;
  } cases[] = {
      {{.asked = false}, PeopleView::ask, "ask"},
      {{.asked = true, .busy = true}, PeopleView::busy, "busy"},
      {{.asked = true, .busy = true, .slow = true}, PeopleView::slow, "slow"},
      {{.asked = true, .found = 0}, PeopleView::message, "msg0"},
      {{.asked = true, .error = PeopleError::busy}, PeopleView::message, "msg2"},
      {{.asked = true, .error = PeopleError::unreachable}, PeopleView::message, "msg3"},
      {{.asked = true, .found = 2}, PeopleView::people, "people2"},
      {{.asked = true, .torMissing = true, .error = PeopleError::offline}, PeopleView::needsTor, "needs-tor"},
      {{.asked = true, .busy = true, .torMissing = true}, PeopleView::needsTor, "needs-tor"},
      {{.asked = true, .torMissing = true, .found = 0}, PeopleView::message, "msg0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peopleViewFor(c.f), c.view) << c.key;
    EXPECT_EQ(peopleViewKey(peopleViewFor(c.f), c.f), c.key);
  }
  EXPECT_EQ(unbrokenFingerprint("AB CD EF"), "AB\xC2\xA0" "CD\xC2\xA0" "EF");
  PersonFound p{.handle = "alice", .verified = true};
  EXPECT_FALSE(p.shownVerified()) << "the registry's word alone shows no verified mark";
  p.keyChecked = true;
  EXPECT_TRUE(p.shownVerified());
}

TEST(SearchModel, MorphThresholdsAndShake) {
  struct Case {
    double t, w;
    bool text;
    bool label, cross;
  } cases[] = {
      {1, 77.2, true, false, false},   // no room at 77.2
      {1, 77.3, true, true, true},
      {1, 300, false, true, false},    // no cross without text
      {0.5, 300, true, false, false},  // the first half shows neither
      {0.75, 300, true, true, true},
      {-1, 300, true, false, false},   // clamped
  };
  for (const auto& c : cases) {
    const MorphLayout m = morphLayout(c.t, c.w, c.text, true);
    EXPECT_EQ(m.label, c.label) << c.t << " " << c.w;
    EXPECT_EQ(m.cross, c.cross) << c.t << " " << c.w;
  }
  const MorphLayout door = morphLayout(0, 38, false, false);
  EXPECT_DOUBLE_EQ(door.radius, 19);
  EXPECT_DOUBLE_EQ(door.borderWidth, 1.4);
  const MorphLayout field = morphLayout(1, 300, false, false);
  EXPECT_DOUBLE_EQ(field.radius, 14);
  EXPECT_DOUBLE_EQ(field.borderWidth, 0.6);
  EXPECT_DOUBLE_EQ(field.iconInset, 12.6);
  EXPECT_DOUBLE_EQ(morphLayout(1, 300, false, true).borderWidth, 1.0);
  EXPECT_DOUBLE_EQ(morphLayout(1, 300, false, true).u, 1);

  EXPECT_NEAR(shakeOffset(0), 0, 1e-9);
  EXPECT_NEAR(shakeOffset(1), 0, 1e-9);
  EXPECT_NEAR(shakeOffset(1.0 / 12), 9 * (1 - 1.0 / 12), 1e-9) << "the first swing's peak";
}

// ---- the runs -------------------------------------------------------------------------------------------------------

namespace {

class FakeSearch final : public NeutralSearchNeighbours {
 public:
  SearchFacts facts() override { return factsNow; }
  SearchHelpers helpers() override { return {}; }
  bool servicesReady() override { return ready; }
  bool quiet() override { return isQuiet; }
  rt::Task<db::Rows> searchMessages(std::optional<std::string> match, SearchKind kind) override {
    asks.push_back({match, kind});
    answers.emplace_back();
    return answers.back().task();
  }
  std::optional<std::string> peopleQuery(const std::string& text) override {
    if (!people) return std::nullopt;
    std::string t = text;
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    if (!t.empty() && t.front() == '@') t.erase(t.begin());
    if (t.size() < 3) return std::nullopt;
    return t;
  }
  rt::Task<PeopleAnswer> searchPeople(std::string text, PeoplePost post) override {
    peopleAsks.push_back(text);
    peopleAnswers.emplace_back();
    rt::detach(post("https://registry/handle/search", "{}"), "post");
    return peopleAnswers.back().task();
  }
  rt::Task<std::string> searchPost(std::string, std::string) override {
    posts.push_back("main");
    return rt::ready(std::string("{}"));
  }
  rt::Task<std::string> decoyTorPost(std::string, std::string) override {
    posts.push_back("decoy");
    return rt::ready(std::string("{}"));
  }
  void trace(const std::string& line) override { traces.push_back(line); }
  rt::Task<bool> openChatAt(ui::BuildContext&, std::string peer, std::optional<std::string> group,
                            std::optional<std::string> uid) override {
    opened.push_back(peer + "|" + group.value_or("-") + "|" + uid.value_or("-"));
    return rt::ready(true);
  }
  std::vector<std::string> opened;

  struct Ask {
    std::optional<std::string> match;
    SearchKind kind;
  };
  SearchFacts factsNow = someFacts();
  bool ready = true, isQuiet = false, people = true;
  std::vector<Ask> asks;
  std::deque<rt::Completer<db::Rows>> answers;
  std::vector<std::string> peopleAsks, posts, traces;
  std::deque<rt::Completer<PeopleAnswer>> peopleAnswers;
};

db::Rows rowsOf(const std::string& peer, int n) {
  db::Rows rows;
  for (int i = 0; i < n; ++i)
    rows.push_back(row({{"msg_uid", "u" + std::to_string(i)}, {"peer_id", peer}, {"direction", "in"},
                        {"plaintext", "hit " + std::to_string(i)}}));
  return rows;
}

struct Flow {
  // Ends every question still open, so no run is left waiting.
  ~Flow() {
    flow.reset();
    for (auto& a : n->answers) a.complete({});
    for (auto& a : n->peopleAnswers) a.complete({});
    clock->flush();
  }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<FakeSearch> n = std::make_shared<FakeSearch>();
  int rebuilds = 0;
  std::unique_ptr<SearchFlow> flow = std::make_unique<SearchFlow>(n, [this] { ++rebuilds; });
};

}  // namespace

TEST(SearchFlow, DebouncesAndOnlyTheLastStartedRunReachesTheScreen) {
  Flow t;
  t.flow->textChanged("h");
  EXPECT_EQ(t.rebuilds, 1) << "the body follows the text at once";
  t.clock->advance(109);
  EXPECT_TRUE(t.n->asks.empty());
  t.clock->advance(1);
  ASSERT_EQ(t.n->asks.size(), 1u) << "one letter searches after 110 ms";
  EXPECT_EQ(t.n->asks[0].match, db::ftsMatch("h"));

  t.flow->textChanged("he");
  t.clock->advance(110);
  ASSERT_EQ(t.n->asks.size(), 2u);
  // The newer run answers first, then the slow old one.
  t.n->answers[1].complete(rowsOf("aaaa1111", 2));
  t.clock->flush();
  ASSERT_EQ(t.flow->chats().size(), 1u);
  t.n->answers[0].complete(rowsOf("bbbb2222", 4));
  t.clock->flush();
  ASSERT_EQ(t.flow->chats().size(), 1u);
  EXPECT_EQ(t.flow->chats()[0].peerId, "aaaa1111") << "the old run never overwrites the newer one";
  EXPECT_TRUE(t.flow->searched());
}

TEST(SearchFlow, PunctuationShowsTheIntroWithoutASearchButAKindStillLists) {
  Flow t;
  t.flow->textChanged("?!");
  t.clock->advance(200);
  EXPECT_TRUE(t.n->asks.empty());
  EXPECT_EQ(t.flow->body(), SearchBody::intro);
  EXPECT_TRUE(t.flow->pick(SearchKind::photos));
  ASSERT_EQ(t.n->asks.size(), 1u) << "a chip runs at once";
  EXPECT_EQ(t.n->asks[0].match, std::nullopt);
  EXPECT_EQ(t.n->asks[0].kind, SearchKind::photos);
  EXPECT_FALSE(t.flow->pick(SearchKind::photos)) << "the chosen chip does nothing";
  EXPECT_EQ(t.n->asks.size(), 1u);
  EXPECT_EQ(t.flow->shown(), SearchKind::all) << "the shown kind waits for the run";
  t.n->answers[0].complete(rowsOf("aaaa1111", 1));
  t.clock->flush();
  EXPECT_EQ(t.flow->shown(), SearchKind::photos);
  EXPECT_TRUE(t.flow->names().empty()) << "no name hits for a kind";
}

TEST(SearchFlow, TypedOperatorsReachTheDatabaseOnlyAsTheQuotedMatch) {
  for (const char* typed : {"a NEAR b", "plaintext:secret", "^start", "(x OR y)", "\"quoted\"", "pre*", "-not"}) {
    Flow t;
    t.flow->textChanged(typed);
    t.clock->advance(110);
    ASSERT_EQ(t.n->asks.size(), 1u) << typed;
    ASSERT_TRUE(t.n->asks[0].match) << typed;
    const std::string& m = *t.n->asks[0].match;
    EXPECT_EQ(m, *db::ftsMatch(typed));
    // Every term is a quoted phrase: nothing typed acts as an operator.
    bool inQuote = false;
    for (char c : m) {
      if (c == '"') {
        inQuote = !inQuote;
        continue;
      }
      if (!inQuote) {
        EXPECT_TRUE(c == ' ' || c == '*') << typed << " gives " << m;
      }
    }
  }
}

TEST(SearchFlow, AFailedReadKeepsTheResultsAndIsTraced) {
  Flow t;
  t.flow->textChanged("hit");
  t.clock->advance(110);
  t.n->answers[0].complete(rowsOf("aaaa1111", 2));
  t.clock->flush();
  t.flow->textChanged("hits");
  t.clock->advance(110);
  t.n->answers[1].failWith(std::runtime_error("disk"));
  t.clock->flush();
  EXPECT_EQ(t.flow->chats().size(), 1u);
  ASSERT_EQ(t.n->traces.size(), 1u);
  EXPECT_NE(t.n->traces[0].find("search"), std::string::npos);
}

TEST(SearchFlow, ARunEndingAfterTheScreenWentIsDropped) {
  Flow t;
  t.flow->textChanged("hit");
  t.clock->advance(110);
  t.flow.reset();
  t.n->answers[0].complete(rowsOf("aaaa1111", 2));
  t.clock->flush();
  EXPECT_TRUE(t.n->traces.empty());
}

TEST(SearchFlow, PeopleAskedAfter600msWithAtAndStaleAnswersDropped) {
  Flow t;
  t.flow->textChanged("@al");
  t.clock->advance(1000);
  EXPECT_TRUE(t.n->peopleAsks.empty()) << "too short";
  t.flow->textChanged("@ali");
  t.clock->advance(599);
  EXPECT_TRUE(t.n->peopleAsks.empty());
  t.clock->advance(1);
  ASSERT_EQ(t.n->peopleAsks.size(), 1u);
  EXPECT_EQ(t.n->posts, std::vector<std::string>{"main"});
  EXPECT_EQ(peopleViewFor(t.flow->peopleFacts()), PeopleView::busy);
  EXPECT_TRUE(t.flow->peopleFirst());

  t.flow->textChanged("@alic");
  t.clock->advance(600);
  ASSERT_EQ(t.n->peopleAsks.size(), 2u);
  t.n->peopleAnswers[0].complete({.people = {{.handle = "ali"}}});
  t.clock->flush();
  EXPECT_TRUE(t.flow->people().empty()) << "the answer to the old query is dropped";
  t.n->peopleAnswers[1].complete({.people = {{.handle = "alice"}, {.handle = "alicia"}}});
  t.clock->flush();
  EXPECT_EQ(t.flow->people().size(), 2u);
  EXPECT_EQ(peopleViewFor(t.flow->peopleFacts()), PeopleView::people);

  t.flow->textChanged("alice");
  t.clock->advance(1000);
  EXPECT_EQ(t.n->peopleAsks.size(), 2u) << "without \"@\" nothing is sent by itself";
  EXPECT_FALSE(t.flow->peopleFirst());
}

TEST(SearchFlow, PeopleErrorsSlowMarkAndTheDecoysPost) {
  struct Case {
    PeopleError error;
    PeopleView view;
  } cases[] = {{PeopleError::offline, PeopleView::message},
               {PeopleError::busy, PeopleView::message},
               {PeopleError::unreachable, PeopleView::message},
               {PeopleError::none, PeopleView::message}};
  for (const auto& c : cases) {
    Flow t;
    t.flow->textChanged("bob");
    rt::detach(t.flow->askPeople(), "ask");
    t.clock->advance(9999);
    EXPECT_EQ(peopleViewFor(t.flow->peopleFacts()), PeopleView::busy);
    t.clock->advance(1);
    EXPECT_EQ(peopleViewFor(t.flow->peopleFacts()), PeopleView::slow) << "slow after 10 s";
    rt::detach(t.flow->askPeople(), "ask");
    EXPECT_EQ(t.n->peopleAsks.size(), 1u) << "a second ask of the query in flight is ignored";
    t.n->peopleAnswers[0].complete({.error = c.error});
    t.clock->flush();
    EXPECT_EQ(t.flow->peopleError(), c.error);
    EXPECT_EQ(peopleViewFor(t.flow->peopleFacts()), c.view);
  }
  Flow q;
  q.n->isQuiet = true;
  q.flow->textChanged("bob");
  rt::detach(q.flow->askPeople(), "ask");
  EXPECT_EQ(q.n->posts, std::vector<std::string>{"decoy"}) << "never the main identity's post";
}

TEST(SearchFlow, WithoutTorNothingIsSentAndTheQuestionIsAskedAgainWhenReady) {
  Flow t;
  t.n->ready = false;
  t.flow = std::make_unique<SearchFlow>(t.n, [&t] { ++t.rebuilds; });
  t.flow->textChanged("@bobby");
  t.clock->advance(600);
  EXPECT_TRUE(t.n->peopleAsks.empty());
  EXPECT_EQ(peopleViewFor(t.flow->peopleFacts()), PeopleView::needsTor);
  t.flow->stateMoved();
  EXPECT_TRUE(t.n->peopleAsks.empty()) << "nothing changed";
  t.n->ready = true;
  t.flow->stateMoved();
  ASSERT_EQ(t.n->peopleAsks.size(), 1u) << "asked again by itself";
  EXPECT_EQ(t.n->peopleAsks[0], "bobby");
}

// ---- the page, headless ---------------------------------------------------------------------------------------------

#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/theme_colors.h"
#include "screens/search_screen.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace {

using namespace velmo::ui;

std::optional<a11y::SemanticsNode> named(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return n;
    if (auto f = named(n.children, name)) return f;
  }
  return std::nullopt;
}
void namesWith(const std::vector<a11y::SemanticsNode>& nodes, const std::string& part, std::vector<std::string>& out) {
  for (const auto& n : nodes) {
    if (n.name.find(part) != std::string::npos) out.push_back(n.name);
    namesWith(n.children, part, out);
  }
}

// A home page with the door, on a navigator, the search behind the door.
struct Page {
  explicit Page(bool still = false) : host(Size(1000, 720)) {
    Platform::setDesktop(true);
    auto n = this->n;
    El home = builder([n](BuildContext& ctx) -> El {
      return align(Alignment::topRight,
                   make<SearchDoor>({.onTap = [n, &ctx] { rt::detach(Navigator::of(ctx).push(searchRoute(ctx, n)), "push"); }}));
    });
    El root = make<Navigator>(Key(navKey), {.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}});
    if (still) root = screenScope(ScreenInfo{.size = Size(1000, 720), .disableAnimations = true}, root);
    host.setRoot(root);
    host.settle();
  }
  ~Page() {
    host.setRoot(nullptr);
    host.settle();
    for (auto& a : n->answers) a.complete({});
    for (auto& a : n->peopleAnswers) a.complete({});
    clock->flush();
    Platform::setDesktop(false);
  }
  void open() {
    auto r = host.rectOfLabel("Search chats and messages");
    ASSERT_TRUE(r);
    host.tap(r->center());
    host.settle();
  }
  void type(const std::string& s) {
    for (char c : s) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  }
  // Answers the last question of the session with rows.
  void answer(db::Rows rows) {
    ASSERT_FALSE(n->answers.empty());
    n->answers.back().complete(std::move(rows));
    host.settle();
  }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }

  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  std::shared_ptr<FakeSearch> n = std::make_shared<FakeSearch>();
  GlobalKey navKey{"search test nav"};
};

}  // namespace

TEST(SearchScreen, OpensFromTheDoorFocusedAndShowsTheIntroAndTheChips) {
  Page p;
  p.open();
  const auto t = p.tree();
  const auto field = named(t, "Search chats and messages");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role, a11y::Role::entry);
  EXPECT_TRUE(field->focused) << "the field takes the focus once the page has arrived";
  EXPECT_TRUE(named(t, "Search your chats")) << "the introduction";
  for (const char* chip : {"All", "Photos", "Videos", "Files", "Links"}) {
    const auto c = named(t, chip);
    ASSERT_TRUE(c) << chip;
    EXPECT_EQ(c->role, a11y::Role::pageTab) << chip << ": a button with a selected state";
    EXPECT_EQ(c->selected, std::string(chip) == "All") << chip;
  }
  EXPECT_FALSE(named(t, "Clear")) << "the clear button is hidden while the field is empty";
}

TEST(SearchScreen, TypingShowsChatCardsWithLitHitsAndMoreExpandsKeptAcrossResults) {
  Page p;
  p.open();
  p.type("hit");
  p.host.advance(110);
  ASSERT_EQ(p.n->asks.size(), 1u);
  p.answer(rowsOf("aaaa1111", 5));
  auto t = p.tree();
  EXPECT_TRUE(named(t, "Messages"));
  EXPECT_TRUE(named(t, "Zoë"));
  std::vector<std::string> rows;
  namesWith(t, ", hit ", rows);
  EXPECT_EQ(rows.size(), 3u) << "5 hits show 3";
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].rfind("Zoë, ", 0), 0u) << "read as sender, time and text: " << rows[0];
  const auto more = named(t, "2 more");
  ASSERT_TRUE(more);
  p.host.tap(p.host.rectOfLabel("2 more")->center());
  p.host.settle();
  rows.clear();
  namesWith(p.tree(), ", hit ", rows);
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_FALSE(named(p.tree(), "2 more"));
  // A newer result that still holds the chat keeps the card open.
  p.type("s");
  p.host.advance(110);
  p.answer(rowsOf("aaaa1111", 6));
  rows.clear();
  namesWith(p.tree(), ", hit ", rows);
  EXPECT_EQ(rows.size(), 6u);
  p.host.writePng(uitest::shotDir() + "/search-results.png");
}

TEST(SearchScreen, BlockedChatShowsOnlyItsKeptLineAndPhotosUseTheGrid) {
  Page p;
  p.open();
  p.type("x");
  p.host.advance(110);
  p.answer(rowsOf("eeee5555", 1));
  EXPECT_TRUE(named(p.tree(), "1 match \xC2\xB7 open the chat to see it"));
  std::vector<std::string> rows;
  namesWith(p.tree(), ", hit ", rows);
  EXPECT_TRUE(rows.empty());

  p.host.tap(p.host.rectOfLabel("Photos")->center());
  p.host.settle();
  ASSERT_EQ(p.n->asks.size(), 2u);
  EXPECT_EQ(p.n->asks[1].kind, SearchKind::photos);
  db::Rows photos;
  for (int i = 0; i < 12; ++i)
    photos.push_back(row({{"msg_uid", "p" + std::to_string(i)}, {"peer_id", "aaaa1111"}, {"direction", "in"},
                          {"media_path", "/m" + std::to_string(i)}, {"written_at", 1000 + i}}));
  p.answer(photos);
  const auto t = p.tree();
  EXPECT_EQ(named(t, "Photos")->selected, true);
  EXPECT_TRUE(named(t, "3 more")) << "12 photos show 9";
  p.host.writePng(uitest::shotDir() + "/search-photos.png");
}

TEST(SearchScreen, OpeningAHitAsksForTheChatAtThatMessage) {
  Page p;
  p.open();
  p.type("hit");
  p.host.advance(110);
  p.answer(rowsOf("aaaa1111", 1));
  std::vector<std::string> rows;
  namesWith(p.tree(), ", hit ", rows);
  ASSERT_EQ(rows.size(), 1u);
  p.host.tap(p.host.rectOfLabel(rows[0])->center());
  p.host.settle();
  p.host.tap(p.host.rectOfLabel("Zoë")->center());
  p.host.settle();
  EXPECT_EQ(p.n->opened, (std::vector<std::string>{"aaaa1111|-|u0", "aaaa1111|-|-"}))
      << "a hit opens at its message, the card's head opens the chat";
  EXPECT_FALSE(named(p.tree(), "Search chats and messages")->focused) << "the field let the focus go";
}

TEST(SearchScreen, TheClearButtonEmptiesTheFieldAndBidiMarksNeverEnter) {
  Page p;
  p.open();
  p.host.key(0x200F, 0, "\xE2\x80\x8F");
  p.type("ab");
  p.host.settle();
  auto field = named(p.tree(), "Search chats and messages");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, "ab") << "the bidi mark was taken out";
  ASSERT_TRUE(named(p.tree(), "Clear"));
  p.host.tap(p.host.rectOfLabel("Clear")->center());
  p.host.settle();
  EXPECT_EQ(named(p.tree(), "Search chats and messages")->text, "");
  EXPECT_TRUE(named(p.tree(), "Search your chats"));
}

TEST(SearchScreen, AKeystrokeOverResultsDrawsAgainOnlyWhatItChanged) {
  RenderRepaintBoundary::setCheckRecords(true);
  const int failures = RenderRepaintBoundary::checkFailures();
  {
    Page p;
    p.n->people = false;  // no people block, whose line follows the text
    p.open();
    p.type("hit");
    p.host.advance(110);
    db::Rows rows = rowsOf("aaaa1111", 5);
    for (auto& r : rowsOf("bbbb2222", 4)) rows.push_back(r);
    p.answer(std::move(rows));
    const auto field = p.host.rectOfLabel("Search chats and messages");
    ASSERT_TRUE(field);
    // The highlights go ("hitx" matches no hit): the cards are drawn again.
    p.type("x");
    EXPECT_GT(p.host.lastDamage().size(), 0u);
    // Nothing but the field changes: only the field is drawn again.
    p.type("x");
    Rect drawn;
    for (const Rect& r : p.host.lastDamage()) drawn = drawn.expandToInclude(r);
    // The field's box: the text with the glass before it and the cross after it.
    const Rect box = Rect::fromLTRB(field->left - 40, field->top - 12, field->right + 40, field->bottom + 12);
    EXPECT_TRUE(box.containsRect(drawn)) << "drawn " << drawn.left << "," << drawn.top << " "
                                                          << drawn.width() << "x" << drawn.height();
    EXPECT_EQ(p.host.lastPaintStats().layersPartial, 1);
    EXPECT_LT(p.host.lastPaintStats().objectsPainted, 60);
    // The window drawn whole from the layers is the same picture.
    const int w = cairo_image_surface_get_width(p.host.surface()), h = cairo_image_surface_get_height(p.host.surface());
    cairo_surface_t* before = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(before);
    cairo_set_source_surface(cr, p.host.surface(), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    p.host.view().pipeline().addDamage(Rect::fromLTWH(0, 0, 1000, 720));
    p.host.view().requestFrame();
    p.host.pump();
    EXPECT_EQ(compareImages(before, p.host.surface(), 0).differing, 0);
    cairo_surface_destroy(before);
  }
  EXPECT_EQ(RenderRepaintBoundary::checkFailures(), failures);
  RenderRepaintBoundary::setCheckRecords(false);
}

TEST(SearchScreen, ACardIsBuiltAgainForANewThemeThoughItsHitsAreLitAlike) {
  Page p;
  p.open();
  p.type("hit");
  p.host.advance(110);
  p.answer(rowsOf("aaaa1111", 5));
  const auto head = p.host.rectOfLabel("Zoë");
  ASSERT_TRUE(head);
  const Offset inPadding{head->left + 4, head->center().dy};
  EXPECT_EQ(p.host.pixel(inPadding.dx, inPadding.dy), controls::WremColors::surface2());
  controls::WremColors::setLight(true);
  p.host.view().rootNode()->markSubtreeNeedsBuild();
  p.host.settle();
  const Color light = controls::WremColors::surface2();
  controls::WremColors::setLight(false);
  EXPECT_EQ(p.host.pixel(inPadding.dx, inPadding.dy), light) << "the card took the light palette";
}

TEST(SearchScreen, TheFillLineShowsOutsideTheQuietContainerOnly) {
  for (bool quiet : {false, true}) {
    Page p;
    p.n->isQuiet = quiet;
    p.open();
    db::searchFill().setValue({250, 1000});
    p.host.settle();
    EXPECT_EQ(named(p.tree(), "Adding older messages \xC2\xB7 25%").has_value(), !quiet) << quiet;
    db::searchFill().setValue({1000, 1000});
    p.host.settle();
    EXPECT_FALSE(named(p.tree(), "Adding older messages \xC2\xB7 25%"));
    db::searchFill().setValue({});
  }
}

TEST(SearchScreen, TheChipHighlightSlidesAcrossAndJumpsUnderReducedMotion) {
  for (bool still : {false, true}) {
    Page p(still);
    p.open();
    const Rect photos = *p.host.rectOfLabel("Photos");
    const Rect files = *p.host.rectOfLabel("Files");
    const Color amber = controls::WremColors::amber();
    // Near the accent (a hover wash may lie over it), far from the dark chips.
    auto lit = [&](const Rect& r) {
      const Color c = p.host.pixel(r.left + 3, r.center().dy);
      return std::abs(c.red() - amber.red()) < 24 && std::abs(c.green() - amber.green()) < 24 &&
             std::abs(c.blue() - amber.blue()) < 48;
    };
    p.host.hover(Offset(1, 700));
    EXPECT_FALSE(lit(files));
    p.host.tap(files.center());
    bool crossedPhotos = false;
    bool filesAtOnce = false;
    for (int i = 0; i < 30; ++i) {
      p.host.advance(16);
      if (i == 1) filesAtOnce = lit(files);
      // The chips are opaque; the gap after Photos shows the highlight passing behind.
      const Rect gap = Rect::fromLTWH(photos.right + 1, photos.top, 6, photos.height());
      crossedPhotos = crossedPhotos || lit(gap);
    }
    EXPECT_TRUE(lit(files)) << still;
    EXPECT_EQ(crossedPhotos, !still) << "the highlight slides past Photos on its way, unless motion is reduced";
    if (still) {
      EXPECT_TRUE(filesAtOnce) << "under reduced motion it jumps";
    }
  }
}

namespace {

class Adding final : public NeutralSearchNeighbours {
 public:
  rt::Task<PersonAdded> addPerson(PersonFound shown) override {
    asked.push_back(shown);
    answers.emplace_back();
    return answers.back().task();
  }
  void toast(BuildContext&, const std::string& text) override { toasts.push_back(text); }
  std::vector<PersonFound> asked;
  std::deque<rt::Completer<PersonAdded>> answers;
  std::vector<std::string> toasts;
};

struct Sheet {
  explicit Sheet(PersonFound who, bool still = false) : host(Size(900, 700)) {
    auto n = this->n;
    El home = builder([n, who](BuildContext& ctx) -> El {
      return center(make<controls::PressScale>(
          {.child = sizedBox(100, 40, nullptr), .onTap = [n, who, &ctx] {
             rt::detach(controls::showWremSheetAny(ctx, [n, who](BuildContext&) { return personSheet(who, n); }),
                        "sheet");
           }, .label = "open sheet"}));
    });
    El root = make<Navigator>({.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}});
    if (still) root = screenScope(ScreenInfo{.size = Size(900, 700), .disableAnimations = true}, root);
    host.setRoot(root);
    host.settle();
    host.tap(host.rectOfLabel("open sheet")->center());
    host.settle();
  }
  ~Sheet() {
    host.setRoot(nullptr);
    for (auto& a : n->answers) a.complete({});
    host.settle();
  }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  std::shared_ptr<Adding> n = std::make_shared<Adding>();
};

}  // namespace

TEST(PersonSheet, AddingSucceedsWithAToastAndFailsWithTheErrorAndAShake) {
  const PersonFound who{.handle = "alice", .name = "Alice", .verified = true, .fingerprint = "AB CD EF"};
  {
    Sheet s(who);
    EXPECT_FALSE(named(s.tree(), "Verified handle")) << "the registry's word alone is not shown as verified";
    EXPECT_FALSE(named(s.tree(), "Key fingerprint \xC2\xB7 AB\xC2\xA0" "CD\xC2\xA0" "EF"))
        << "nor is a fingerprint no check has bound to the handle's key";
    s.host.tap(s.host.rectOfLabel("Add")->center());
    s.host.settle();
    ASSERT_EQ(s.n->asked.size(), 1u);
    EXPECT_TRUE(named(s.tree(), "Adding…"));
    s.host.tap(s.host.rectOfLabel("Adding…")->center());
    s.host.settle();
    EXPECT_EQ(s.n->asked.size(), 1u) << "taps are ignored while adding";
    s.n->answers[0].complete({.message = "Nobody has claimed @alice", .added = false});
    s.host.advance(100);
    const auto err = named(s.tree(), "Nobody has claimed @alice");
    ASSERT_TRUE(err) << "the error stays in the open sheet";
    EXPECT_TRUE(err->live);
    const Rect a = *s.host.rectOfLabel("Add");
    s.host.advance(16);
    const Rect b = *s.host.rectOfLabel("Add");
    s.host.settle();
    const Rect c = *s.host.rectOfLabel("Add");
    EXPECT_NE(a.left, b.left) << "the button shakes";
    s.host.tap(c.center());
    s.host.settle();
    ASSERT_EQ(s.n->asked.size(), 2u) << "it can be tried again";
    s.n->answers[1].complete({.message = "Alice added", .added = true});
    s.host.settle();
    EXPECT_EQ(s.n->toasts, std::vector<std::string>{"Alice added"});
    EXPECT_FALSE(named(s.tree(), "Add")) << "the sheet closed";
  }
  {
    PersonFound checked = who;
    checked.keyChecked = true;
    Sheet s(checked, true);
    EXPECT_TRUE(named(s.tree(), "Verified handle"));
    EXPECT_TRUE(named(s.tree(), "Key fingerprint \xC2\xB7 AB\xC2\xA0" "CD\xC2\xA0" "EF")) << "never broken at its spaces";
    s.host.tap(s.host.rectOfLabel("Add")->center());
    s.host.settle();
    ASSERT_EQ(s.n->asked.size(), 1u);
    EXPECT_EQ(s.n->asked[0].shownFingerprint(), "AB CD EF") << "the add carries the fingerprint that was shown";
    s.n->answers[0].complete({.message = "No", .added = false});
    s.host.advance(16);
    const Rect a = *s.host.rectOfLabel("Add");
    s.host.advance(32);
    EXPECT_EQ(a.left, s.host.rectOfLabel("Add")->left) << "no shake under reduced motion";
  }
}

TEST(SearchScreen, PeopleGoFirstWithAtAndTheAskRowSendsOnlyWhenTapped) {
  {
    Page p;
    p.open();
    p.type("alice");
    p.host.advance(700);
    p.answer(rowsOf("aaaa1111", 1));
    EXPECT_TRUE(p.n->peopleAsks.empty()) << "nothing leaves without \"@\" until asked";
    const auto people = p.host.rectOfLabel("People");
    const auto messages = p.host.rectOfLabel("Messages");
    ASSERT_TRUE(people && messages);
    EXPECT_GT(people->top, messages->top) << "below the messages";
    const std::string ask = "Look for \xE2\x80\x9C" "alice\xE2\x80\x9D among public handles";
    ASSERT_TRUE(p.host.rectOfLabel(ask));
    p.host.tap(p.host.rectOfLabel(ask)->center());
    p.host.settle();
    EXPECT_EQ(p.n->peopleAsks, std::vector<std::string>{"alice"});
    p.n->peopleAnswers[0].complete({.people = {{.handle = "alice", .name = "Alice A"}}});
    p.host.settle();
    EXPECT_TRUE(named(p.tree(), "@alice, Alice A"));
  }
  {
    Page p;
    p.open();
    p.type("@alice");
    p.host.advance(700);
    EXPECT_EQ(p.n->peopleAsks, std::vector<std::string>{"alice"}) << "asked 600 ms after the last key";
    p.answer(rowsOf("aaaa1111", 1));
    const auto people = p.host.rectOfLabel("People");
    const auto messages = p.host.rectOfLabel("Messages");
    ASSERT_TRUE(people && messages);
    EXPECT_LT(people->top, messages->top) << "\"@\" puts people first";
  }
}
