// The chat's rows read from stored message rows: flags, the send states, the
// times, the preview, the album tag, a damaged row among good ones, the row
// keys and the written order.
#include "l10n/l10n.h"
#include "tests/screens/chat_kit.h"

namespace velmo::screens::chat::test {
namespace {

db::Row storedRow(std::initializer_list<std::pair<const char*, db::Value>> cols) {
  db::Row r;
  r.set("direction", "out");
  r.set("plaintext", "hi");
  r.set("written_at", 5000);
  for (const auto& [k, v] : cols) r.set(k, v);
  return r;
}

TEST(ChatRows, StoredValuesReadAsTheirColumnsSay) {
  struct Case {
    const char* what;
    db::Row row;
    std::function<void(const Msg&)> check;
  };
  const std::vector<Case> cases{
      {"a flag is true only at 1", storedRow({{"edited", 1}, {"pinned", 2}, {"saved", -1}, {"secure", 1.0}}),
       [](const Msg& m) {
         EXPECT_TRUE(m.edited);
         EXPECT_FALSE(m.pinned);
         EXPECT_FALSE(m.saved);
         EXPECT_TRUE(m.secure);
       }},
      {"an outgoing row without sent is sent", storedRow({}),
       [](const Msg& m) { EXPECT_FALSE(m.sending || m.failed || m.held || m.parked); }},
      {"sent 0 is sending", storedRow({{"sent", 0}}), [](const Msg& m) { EXPECT_TRUE(m.sending); }},
      {"an incoming row is never sending", storedRow({{"direction", "in"}, {"sent", 0}}),
       [](const Msg& m) { EXPECT_FALSE(m.sending); }},
      {"sent -1 is failed and held", storedRow({{"sent", -1}}), [](const Msg& m) {
         EXPECT_TRUE(m.failed);
         EXPECT_TRUE(m.held);
         EXPECT_FALSE(m.sending);
       }},
      {"no times: the epoch", storedRow({{"written_at", nullptr}}), [](const Msg& m) {
         EXPECT_EQ(m.time, 0);
         EXPECT_EQ(m.came(), 0);
       }},
      {"sent_at stands in for a missing written_at", storedRow({{"written_at", nullptr}, {"sent_at", 777}}),
       [](const Msg& m) {
         EXPECT_EQ(m.time, 777);
         EXPECT_EQ(m.sentAt, 777);
       }},
      {"a real time is taken whole", storedRow({{"written_at", 1234.9}}), [](const Msg& m) { EXPECT_EQ(m.time, 1234); }},
      {"came is sentAt when set", storedRow({{"sent_at", 9000}}), [](const Msg& m) { EXPECT_EQ(m.came(), 9000); }},
      {"a preview list is no preview", storedRow({{"preview", "[1,2]"}}),
       [](const Msg& m) { EXPECT_FALSE(m.preview); }},
      {"a preview that is not JSON is no preview", storedRow({{"preview", "{oops"}}),
       [](const Msg& m) { EXPECT_FALSE(m.preview); }},
      {"preview values become their text form", storedRow({{"preview", R"({"url":"https://a.b","n":3,"o":{"k":1}})"}}),
       [](const Msg& m) {
         ASSERT_TRUE(m.preview);
         EXPECT_EQ(m.preview->at("url"), "https://a.b");
         EXPECT_EQ(m.preview->at("n"), "3");
         EXPECT_EQ(m.preview->at("o"), R"({"k":1})");
       }},
      {"a well formed album tag", storedRow({{"album_id", "0123456789abcdef"}, {"album_n", 3}, {"album_i", 2}}),
       [](const Msg& m) {
         ASSERT_TRUE(m.album);
         EXPECT_EQ(m.album->n, 3);
         EXPECT_EQ(m.album->i, 2);
       }},
      {"an album place outside the album is no tag",
       storedRow({{"album_id", "0123456789abcdef"}, {"album_n", 3}, {"album_i", 3}}),
       [](const Msg& m) { EXPECT_FALSE(m.album); }},
      {"an album of 33 is no tag", storedRow({{"album_id", "0123456789abcdef"}, {"album_n", 33}, {"album_i", 0}}),
       [](const Msg& m) { EXPECT_FALSE(m.album); }},
      {"a sticker that does not read is none", storedRow({{"sticker", "not a sticker"}}),
       [](const Msg& m) { EXPECT_FALSE(m.sticker); }},
      {"burn values", storedRow({{"burn_at", 99}, {"burn_secs", 30.0}, {"burn_unseen", 1}}), [](const Msg& m) {
         EXPECT_EQ(m.burnAt, 99);
         EXPECT_EQ(m.burnSecs, 30);
         EXPECT_TRUE(m.burnUnseen);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgPtr m = rowFromStored(c.row);
    c.check(*m);
    EXPECT_TRUE(m->reactions.empty());
  }
}

TEST(ChatRows, AValueOfTheWrongTypeIsAnErrorOfThatRowOnly) {
  const db::Rows rows{storedRow({{"msg_uid", "a"}, {"rowid", 1}}),
                      storedRow({{"msg_uid", "b"}, {"rowid", 2}, {"burn_at", "soon"}, {"written_at", 6000}}),
                      storedRow({{"msg_uid", "c"}, {"rowid", 3}, {"edited", "yes"}}),
                      storedRow({{"msg_uid", "d"}, {"rowid", 4}})};
  EXPECT_THROW(rowFromStored(rows[1]), RowReadError);
  EXPECT_THROW(rowFromStored(rows[2]), RowReadError);
  const MsgList read = rowsFromStored(rows);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_FALSE(read[0]->unreadable);
  EXPECT_TRUE(read[1]->unreadable);
  EXPECT_TRUE(read[2]->unreadable);
  EXPECT_FALSE(read[3]->unreadable);
  // The damaged row keeps its place and identity.
  EXPECT_EQ(read[1]->msgUid, "b");
  EXPECT_EQ(read[1]->rowid, 2);
  EXPECT_EQ(read[1]->time, 6000);
  EXPECT_EQ(read[1]->text, "");
}

TEST(ChatRows, KeysOrderAndIndexFromTheNewest) {
  auto a = std::make_shared<Msg>("in", "a", 100);
  a->rowid = 7;
  auto b = std::make_shared<Msg>("out", "b", 100, Msg::Made{.msgUid = std::string("ub")});
  b->rowid = 0;  // not stored yet: after the stored rows of its millisecond
  auto c = std::make_shared<Msg>("in", "c", 100, Msg::Made{.msgUid = std::string("uc")});
  c->rowid = 9;
  auto w = std::make_shared<Msg>("in", "w", 50, Msg::Made{.msgUid = std::string("x"), .welcome = true});
  auto twin = std::make_shared<Msg>("out", "b twin", 100, Msg::Made{.msgUid = std::string("ub")});
  twin->rowid = 8;
  EXPECT_EQ(rowKey(*a), "r7");
  EXPECT_EQ(rowKey(*b), "ub");
  EXPECT_EQ(rowKey(*w), "welcome");

  MsgList rows{b, c, a, w, twin};
  std::map<std::string, MsgPtr> byUid;
  normaliseRows(rows, byUid);
  // The stored twin sorts before the sent row of the same uid and is kept.
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r->text);
  EXPECT_EQ(order, (std::vector<std::string>{"w", "a", "b twin", "c"}));
  EXPECT_EQ(byUid.at("ub")->text, "b twin");
  EXPECT_EQ(indexOfRow(rows, "uc"), 0u);
  EXPECT_EQ(indexOfRow(rows, "welcome"), 3u);
  EXPECT_EQ(indexOfRow(rows, "r7"), 2u);
  EXPECT_EQ(indexOfRow(rows, "gone"), std::nullopt);
}

TEST(ChatRows, BurnLabels) {
  Msg waits("in", "t", 0, Msg::Made{.burnSecs = 30});
  EXPECT_TRUE(waits.burnWaits());
  EXPECT_TRUE(waits.burnUnread());
  EXPECT_EQ(waits.burnLabel(1000), messaging::chat::burnLeft(30'000)) << "unread: the whole burn time";
  Msg counting("in", "t", 0, Msg::Made{.burnAt = 50'000, .burnSecs = 30});
  EXPECT_FALSE(counting.burnWaits());
  EXPECT_EQ(counting.burnLabel(40'000), messaging::chat::burnLeft(10'000));
  EXPECT_EQ(counting.burnLabel(90'000), messaging::chat::burnLeft(0)) << "past: no time left";
  Msg own("out", "t", 0, Msg::Made{.burnSecs = 30});
  EXPECT_FALSE(own.burnWaits()) << "an own row starts its clock when it goes out";
  EXPECT_EQ(own.burnLabel(0), std::nullopt);
}

}  // namespace
}  // namespace velmo::screens::chat::test

namespace velmo::screens::chat::test {
namespace {

MsgPtr member(const std::string& dir, int i, Msg::Made m = {}) {
  m.album = db::AlbumTag{"0123456789abcdef", 3, i};
  if (!m.msgUid) m.msgUid = "a" + std::to_string(i);
  auto r = std::make_shared<Msg>(dir, "", 1000 + i, std::move(m));
  r->rowid = 10 + i;
  return r;
}

TEST(ChatAlbums, WhoMayJoinAnAlbum) {
  const auto isVideo = [](const Msg& m) { return m.filePath && m.filePath->ends_with(".mp4"); };
  struct Case {
    const char* what;
    MsgPtr row;
    bool joins;
  };
  auto prepared = member("out", 0);
  prepared->preparing = true;
  const std::vector<Case> cases{
      {"a picture", member("out", 0, {.mediaPath = std::string("/p/a.jpg")}), true},
      {"a video", member("out", 0, {.filePath = std::string("/p/a.mp4")}), true},
      {"a placeholder being prepared", prepared, true},
      {"an incoming member whose picture has not come", member("in", 0), true},
      {"an own member with nothing", member("out", 0), false},
      {"a sticker with a tag", member("in", 0, {.mediaPath = std::string("/p/s"), .sticker = std::string("p:1:2")}),
       false},
      {"a voice note with a tag", member("in", 0, {.fileName = std::string("voice.ogg"),
                                                   .filePath = std::string("/p/v.mp4")}), false},
      {"another file", member("in", 0, {.filePath = std::string("/p/a.pdf")}), false},
      {"no tag", std::make_shared<Msg>("in", "", 0, Msg::Made{.mediaPath = std::string("/p")}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mayJoinAlbum(*c.row, isVideo), c.joins);
  }
}

TEST(ChatAlbums, TheFaceStandsForTheWholeRun) {
  auto a0 = member("out", 0, {.burnAt = 9000, .delivered = true, .mediaPath = std::string("/p/0.jpg"),
                              .reactions = {{"", "x"}}});
  auto a1 = member("out", 1, {.burnAt = 5000, .delivered = true, .mediaPath = std::string("/p/1.jpg"),
                              .reactions = {{"", "y"}, {"peer", "z"}}, .replyTo = std::string("q")});
  auto a2 = member("out", 2, {.mediaPath = std::string("/p/2.jpg")});
  a1->text = "  ";
  a2->text = " caption ";
  a2->failed = true;
  const MsgPtr face = albumFace({a0, a1, a2}, a0);
  EXPECT_EQ(face->text, " caption ") << "the first non-blank text, untrimmed";
  EXPECT_EQ(face->msgUid, "a0");
  EXPECT_EQ(face->mediaPath, "/p/0.jpg");
  EXPECT_EQ(face->replyTo, "q");
  EXPECT_TRUE(face->failed) << "one failed member fails the face";
  EXPECT_FALSE(face->delivered) << "delivered only when every member is";
  EXPECT_EQ(face->burnAt, 5000);
  EXPECT_EQ(face->reactions, (std::map<std::string, std::string>{{"", "x"}, {"peer", "z"}}));
  EXPECT_FALSE(face->filePath);
  // Changes of the face never reach the members.
  face->pinned = true;
  EXPECT_FALSE(a0->pinned);
  // An anchor with only a file still makes a media face; with nothing, "".
  auto v = member("in", 0, {.filePath = std::string("/p/v.mp4")});
  EXPECT_EQ(albumFace({v}, v)->mediaPath, "/p/v.mp4");
  auto none = member("in", 1);
  EXPECT_EQ(albumFace({none}, none)->mediaPath, "");
  EXPECT_TRUE(albumFace({a0, a1}, a0)->delivered);
}

// One chip per emoji, in the order its first reactor is met, with the number
// of reactors and the user's own marked.
TEST(ReactionFaces, OneChipPerEmojiCountedWithTheUsersOwnMarked) {
  using F = ReactionFace;
  const std::string up = "\U0001F44D", heart = "\u2764\uFE0F";
  struct Case {
    std::map<std::string, std::string> reactions;
    std::vector<F> chips;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"peer", up}}, {{up, 1, false}}},
      {{{"", up}}, {{up, 1, true}}},
      {{{"", up}, {"peer", up}}, {{up, 2, true}}},
      {{{"a", up}, {"b", heart}, {"c", up}}, {{up, 2, false}, {heart, 1, false}}},
      {{{"peer", ""}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reactionFacesOf(c.reactions), c.chips) << c.reactions.size();
}

// What an answer's bubble quotes of the message it answers, looked up among
// the loaded rows: the author, then the first of what the message holds.
TEST(QuoteLines, TheAuthorAndOneLineOfTheAnsweredMessage) {
  const auto& w = loc::l10n();
  auto row = [](const char* dir, const char* text, const std::function<void(Msg&)>& more) {
    auto r = std::make_shared<Msg>(dir, text, 1000);
    r->msgUid = "q";
    more(*r);
    return r;
  };
  const auto none = [](Msg&) {};
  struct Case {
    const char* what;
    MsgPtr quoted;  // none: not loaded
    bool mediaHeld;
    QuoteLine want;
  };
  const std::vector<Case> cases = {
      {"not loaded", nullptr, false, {std::nullopt, w.chatMessageUnavailable()}},
      {"own text", row("out", "see you", none), false, {w.groupChatYou(), "see you"}},
      {"their text", row("in", "on my way", none), false, {w.chatThem(), "on my way"}},
      {"a timed message not yet read",
       row("in", "secret", [](Msg& r) { r.burnSecs = 30; }), false, {w.chatThem(), w.timedMessageLabel()}},
      {"a held-back picture of a request",
       row("in", "", [](Msg& r) { r.mediaPath = "p.jpg"; }), true, {w.chatThem(), w.requestReceiverMediaLater()}},
      {"a sticker", row("in", "hi", [](Msg& r) { r.sticker = "pack:1:2"; }), false, {w.chatThem(), w.stickerLabel()}},
      {"a captioned picture", row("out", "the view", [](Msg& r) { r.mediaPath = "p.jpg"; }), false,
       {w.groupChatYou(), "the view"}},
      {"a picture", row("out", "", [](Msg& r) { r.mediaPath = "p.jpg"; }), false, {w.groupChatYou(), w.appPhoto()}},
      {"an album's picture",
       row("out", "", [](Msg& r) {
         r.mediaPath = "p.jpg";
         r.album = db::AlbumTag{"a1", 3, 0};
       }),
       false, {w.groupChatYou(), w.albumQuoted()}},
      {"a voice note", row("in", "", [](Msg& r) { r.fileName = "voice.ogg"; }), false,
       {w.chatThem(), w.appVoiceMessage()}},
      {"a file", row("in", "", [](Msg& r) { r.fileName = "plan.pdf"; }), false, {w.chatThem(), "plan.pdf"}},
      {"nothing to say", row("in", "", none), false, {std::nullopt, w.chatMessageUnavailable()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, MsgPtr> byUid;
    if (c.quoted) byUid["q"] = c.quoted;
    const bool held = c.mediaHeld;
    EXPECT_EQ(quoteLineOf("q", byUid, [held](const Msg&) { return held; }), c.want);
  }
}

}  // namespace
}  // namespace velmo::screens::chat::test
