// The envelope written byte for byte (key order, escaping, null sender
// fields, "cp" right after "g", 13-digit stamps) and read back: strict keys
// that spoil the whole envelope, lenient ones that only drop, numeric-1 flags,
// the text forms of odd values and the cleaning of direction controls.
#include <gtest/gtest.h>

#include "app/db/container.h"
#include "messaging/wire/envelope.h"

using namespace velmo;
using namespace velmo::messaging;
using nlohmann::json;

namespace {

constexpr std::int64_t kAt = 1'700'000'000'000;
const std::string kRlo = "\u202E";  // right-to-left override
const std::string kLri = "\u2066";  // left-to-right isolate

struct DesktopNaming {
  explicit DesktopNaming(bool on) : was(db::desktopNaming()) { db::setDesktopNaming(on); }
  ~DesktopNaming() { db::setDesktopNaming(was); }
  bool was;
};

}  // namespace

TEST(WrapMessage, GoldenEnvelopes) {
  DesktopNaming desk(true);
  db::GroupControl ctl;
  ctl.kind = "add";
  ctl.members = std::vector<std::string>{"m1"};
  struct Case {
    const char* name;
    std::string text;
    WrapArgs args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"bare", "", {.writtenAt = kAt}, R"(wrem/1:{"m":"","w":1700000000000,"op":1})"},
      {"receipt with avatar",
       "",
       {.deliveredUid = "abc", .sender = SenderInfo{"h1", "ed", "on", "xk", 7}, .writtenAt = 5},
       R"(wrem/1:{"m":"","w":5,"op":1,"dr":"abc","h":"h1","av":7,"e":"ed","o":"on","x":"xk"})"},
      {"null sender fields",
       "hi",
       {.sender = SenderInfo{.wremId = "h1", .xPub = ""}, .writtenAt = 5},
       R"(wrem/1:{"m":"hi","w":5,"op":1,"h":"h1","e":null,"o":null,"x":""})"},
      {"escaping",
       std::string("q\"b\\s\b\t\n\f\r\x01\x1f\x7f") + "é" + kRlo + "😀",
       {.writtenAt = 1},
       std::string(R"(wrem/1:{"m":"q\"b\\s\b\t\n\f\r\u0001\u001f)") + "\x7f" + "é" + kRlo + "😀" +
           R"(","w":1,"op":1})"},
      {"invalid UTF-8 becomes the replacement character",
       std::string("a\xff" "b\xe2\x82"),
       {.writtenAt = 1},
       "wrem/1:{\"m\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\",\"w\":1,\"op\":1}"},
      {"group: cp right after g, then gc",
       "x",
       {.groupControl = ctl, .groupId = "g1", .sender = SenderInfo{"h", "e", "o", "x"}, .writtenAt = 2},
       R"(wrem/1:{"m":"x","w":2,"op":1,"h":"h","e":"e","o":"o","x":"x","g":"g1","cp":["ty","fb","pp","pq"],)"
       R"("gc":{"t":"add","m":["m1"]}})"},
      {"flags false and zero burn write nothing",
       "",
       {.burnSeconds = 0, .preview = StringPairs{}, .writtenAt = 3},
       R"(wrem/1:{"m":"","w":3,"op":1})"},
      {"negative burn", "", {.burnSeconds = -5, .writtenAt = 3}, R"(wrem/1:{"m":"","w":3,"op":1})"},
      {"unpin", "", {.pin = PinFrame{"u1", false}, .writtenAt = 3}, R"(wrem/1:{"m":"","w":3,"op":1,"pn":{"u":"u1","p":0}})"},
      {"pin", "", {.pin = PinFrame{"u1", true}, .writtenAt = 3}, R"(wrem/1:{"m":"","w":3,"op":1,"pn":{"u":"u1","p":1}})"},
      {"intro without note or first-contact key",
       "",
       {.intro = IntroFrame{"w1", "", "x1", std::nullopt, std::nullopt, "", ""}, .writtenAt = 3},
       R"(wrem/1:{"m":"","w":3,"op":1,"in":{"h":"w1","o":"","x":"x1"}})"},
      {"intro in full",
       "",
       {.intro = IntroFrame{"w1", "on", "x1", "e1", 4, "fc1", "hello"}, .writtenAt = 3},
       R"(wrem/1:{"m":"","w":3,"op":1,"in":{"h":"w1","o":"on","x":"x1","e":"e1","av":4,"fc":"fc1","n":"hello"}})"},
      {"screenshot stamps of 13 digits",
       "",
       {.groupShots = db::GroupShotsWord{true, false, 123}, .writtenAt = 3},
       R"(wrem/1:{"m":"","w":3,"op":1,"gs":{"o":1,"e":0,"a":"0000000000123"}})"},
      {"screenshot stamp above the largest",
       "",
       {.groupShots = db::GroupShotsWord{true, true, 99'999'999'999'999}, .writtenAt = 3},
       R"(wrem/1:{"m":"","w":3,"op":1,"gs":{"o":1,"e":1,"a":"9999999999999"}})"},
      {"negative screenshot stamp",
       "",
       {.groupShots = db::GroupShotsWord{false, false, -4}, .writtenAt = 3},
       R"(wrem/1:{"m":"","w":3,"op":1,"gs":{"o":0,"e":0,"a":"0000000000000"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapMessage(c.text, c.args), c.want) << c.name;
}

TEST(WrapMessage, EveryKeyInTheTableOrder) {
  DesktopNaming desk(false);
  DropFrame drop{"f1", std::string(32, 'a'), std::string(64, 'b'), 70000, 2, std::string(64, 'c'),
                 std::string(64, 'd')};
  db::GroupControl ctl;
  ctl.kind = "end";
  const WrapArgs all{
      .album = db::AlbumTag{"0123456789abcdef", 3, 1},
      .burnSeconds = 30,
      .canResend = true,
      .chunkIndex = 0,
      .chunkTotal = 2,
      .deliveredUid = "dr1",
      .drop = drop,
      .edit = EditFrame{"e1", "new"},
      .endNotice = true,
      .fileB64 = "RkY=",
      .fileName = "a.txt",
      .gif = true,
      .groupControl = ctl,
      .groupId = "g1",
      .groupShots = db::GroupShotsWord{true, false, 1},
      .imageB64 = "SQ==",
      .intro = IntroFrame{"w", "o", "x"},
      .mediaId = "mid1",
      .msgUid = "u1",
      .need = NeedFrame{"mid0", {1, 2}},
      .pin = PinFrame{"p1", true},
      .poll = json::parse(R"({"o":["a","b"],"mu":1})"),
      .pollClose = PollCloseFrame{"pl1", json::parse(R"({"m1":[0]})")},
      .powBitsUsed = 20,
      .powNonce = 42,
      .preview = StringPairs{{"t", "Title"}, {"u", "https://x"}},
      .reaction = ReactionFrame{"r1", "👍"},
      .replyTo = "q1",
      .roster = std::vector<std::string>{"a", "b"},
      .rosterParticipants = std::vector<StringPairs>{{{"id", "a"}}},
      .secure = true,
      .sender = SenderInfo{"h", "e", "o", "x", 2},
      .shotsNudge = true,
      .sticker = "pack:1:2",
      .supporterBadge = "gold",
      .unsend = "un1",
      .voice = true,
      .voiceDisguised = true,
      .vote = VoteFrame{"pl1", json::array({0, 2}), 9},
      .writtenAt = 10,
  };
  const std::string want =
      std::string(R"(wrem/1:{"m":"t","w":10,"op":1,)") + R"("bl":{"h":"f1","i":")" + std::string(32, 'a') +
      R"(","k":")" + std::string(64, 'b') + R"(","s":70000,"c":2,"d":")" + std::string(64, 'c') + R"(","t":")" +
      std::string(64, 'd') + R"("},)" +
      R"("st":"pack:1:2","ge":1,"gu":1,"pl":{"mu":1,"o":["a","b"]},"vt":{"u":"pl1","c":[0,2],"s":9},)"
      R"("pc":{"u":"pl1","f":{"m1":[0]}},"u":"u1","r":{"u":"r1","e":"👍"},"pn":{"u":"p1","p":1},)"
      R"("ed":{"u":"e1","m":"new"},"in":{"h":"w","o":"o","x":"x"},"q":"q1","i":"SQ==","un":"un1","dr":"dr1",)"
      R"("nd":{"u":"mid0","i":[1,2]},"cr":1,"f":"RkY=","fn":"a.txt","vo":1,"vd":1,)"
      R"("pv":{"t":"Title","u":"https://x"},"mid":"mid1","ci":0,"ct":2,"rs":["a","b"],"rp":[{"id":"a"}],)"
      R"("gs":{"o":1,"e":0,"a":"0000000000001"},"pw":42,"pb":20,"bg":"gold","sc":1,)"
      R"("al":{"id":"0123456789abcdef","n":3,"i":1},"gf":1,"h":"h","av":2,"e":"e","o":"o","x":"x","b":30,)"
      R"("g":"g1","cp":["gs","ty","fb","pp","pq"],"gc":{"t":"end"}})";
  EXPECT_EQ(wrapMessage("t", all), want);

  // Everything written comes back from the reader.
  const UnwrappedMessage m = unwrapMessage(want);
  EXPECT_EQ(m.text, "t");
  EXPECT_EQ(m.rawText, "t");
  EXPECT_EQ(m.drop, drop);
  EXPECT_EQ(m.sticker, "pack:1:2");
  EXPECT_TRUE(m.endNotice && m.shotsNudge && m.canResend && m.voice && m.voiceDisguised && m.secure && m.gif &&
              m.playsOpus);
  EXPECT_EQ(m.vote, (VoteFrame{"pl1", json::array({0, 2}), 9}));
  EXPECT_EQ(m.pollClose, (PollCloseFrame{"pl1", json::parse(R"({"m1":[0]})")}));
  EXPECT_EQ(m.msgUid, "u1");
  EXPECT_EQ(m.reaction, (ReactionFrame{"r1", "👍"}));
  EXPECT_EQ(m.pin, (PinFrame{"p1", true}));
  EXPECT_EQ(m.edit, (EditFrame{"e1", "new"}));
  EXPECT_EQ(m.intro, (IntroFrame{"w", "o", "x"}));
  EXPECT_EQ(m.replyTo, "q1");
  EXPECT_EQ(m.imageB64, "SQ==");
  EXPECT_EQ(m.unsend, "un1");
  EXPECT_EQ(m.deliveredUid, "dr1");
  EXPECT_EQ(m.need, (NeedFrame{"mid0", {1, 2}}));
  EXPECT_EQ(m.fileB64, "RkY=");
  EXPECT_EQ(m.fileName, "a.txt");
  EXPECT_EQ(m.preview, (StringPairs{{"t", "Title"}, {"u", "https://x"}}));
  EXPECT_EQ(m.mediaId, "mid1");
  EXPECT_EQ(m.chunkIndex, 0);
  EXPECT_EQ(m.chunkTotal, 2);
  EXPECT_EQ(m.roster, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.rosterParticipants, (std::vector<StringPairs>{{{"id", "a"}}}));
  EXPECT_EQ(m.groupShots, (db::GroupShotsWord{true, false, 1}));
  EXPECT_EQ(m.powNonce, 42);
  EXPECT_EQ(m.powBitsUsed, 20);
  EXPECT_EQ(m.supporterBadge, "gold");
  ASSERT_TRUE(m.album);
  EXPECT_EQ(m.album->id, "0123456789abcdef");
  EXPECT_EQ(m.album->n, 3);
  EXPECT_EQ(m.album->i, 1);
  EXPECT_EQ(m.senderWremId, "h");
  EXPECT_EQ(m.senderAvatar, 2);
  EXPECT_EQ(m.senderEdPub, "e");
  EXPECT_EQ(m.senderOnion, "o");
  EXPECT_EQ(m.senderXPub, "x");
  EXPECT_EQ(m.burnSeconds, 30);
  EXPECT_EQ(m.groupId, "g1");
  EXPECT_EQ(m.caps, (std::vector<std::string>{"gs", "ty", "fb", "pp", "pq"}));
  ASSERT_TRUE(m.groupControl);
  EXPECT_EQ(m.groupControl->kind, "end");
  EXPECT_EQ(m.writtenAt, 10);
  EXPECT_EQ(m.poll, json::parse(R"({"o":["a","b"],"mu":1})"));
}

TEST(WrapMessage, CurrentTimeWhenNoWrittenTimeIsGiven) {
  const std::string e = wrapMessage("");
  const auto m = unwrapMessage(e);
  ASSERT_TRUE(m.writtenAt);
  // Milliseconds since the epoch: 13 digits today.
  EXPECT_EQ(std::to_string(*m.writtenAt).size(), 13u);
}

TEST(UnwrapMessage, PlainMessages) {
  const std::vector<std::string> plainTexts = {
      "hello",
      "wrem/1:",
      "wrem/1:not json",
      "wrem/1:[1,2]",
      "wrem/1:{\"m\":5}",
      "wrem/1:{\"m\":\"a\"} trailing",
      std::string("wrem/1:{\"m\":\"\xff\"}"),
      std::string("\xe2\x80"),
      "wrem/1:" + std::string(200, '[') + std::string(200, ']'),
      "WREM/1:{\"m\":\"x\"}",
  };
  for (const auto& t : plainTexts) {
    const UnwrappedMessage m = unwrapMessage(t);
    EXPECT_EQ(m.text, t) << t;
    EXPECT_EQ(m.rawText, t) << t;
    EXPECT_FALSE(m.msgUid || m.writtenAt || m.senderWremId || m.caps) << t;
    EXPECT_FALSE(m.voice || m.secure || m.playsOpus || m.typing) << t;
  }
  // The plain text loses its controls too; the raw text keeps them.
  const UnwrappedMessage marked = unwrapMessage("a" + kRlo + "b");
  EXPECT_EQ(marked.text, "ab");
  EXPECT_EQ(marked.rawText, "a" + kRlo + "b");
}

TEST(UnwrapMessage, StrictKeysSpoilTheEnvelopeLenientOnesOnlyDrop) {
  struct Case {
    std::string body;
    bool spoils;
  };
  const std::vector<Case> cases = {
      // strict: a wrong type makes the whole text a plain message
      {R"({"m":"x","h":5})", true},
      {R"({"m":"x","u":[]})", true},
      {R"({"m":"x","i":1})", true},
      {R"({"m":"x","bg":{}})", true},
      {R"({"m":"x","av":"7"})", true},
      {R"({"m":"x","b":true})", true},
      {R"({"m":"x","ct":"2"})", true},
      {R"({"m":"x","rs":"a"})", true},
      {R"({"m":"x","rp":[{"a":"b"},"s"]})", true},
      {R"({"m":"x","r":{"u":1}})", true},
      {R"({"m":"x","pn":{"u":"a","p":"1"}})", true},
      {R"({"m":"x","pn":{"u":"a","p":1.0}})", true},
      {R"({"m":"x","ed":{"u":"a","m":2}})", true},
      {R"({"m":"x","in":{"h":5,"o":"","x":"k"}})", true},
      {R"({"m":"x","in":{"h":"a","o":"","x":"k","n":3}})", true},
      {R"({"m":"x","in":{"h":"a","o":"","x":"k","av":"3"}})", true},
      {R"({"m":"x","gc":{"t":3}})", true},
      {R"({"m":"x","gc":{"t":"add","n":[]}})", true},
      // lenient: the field is absent, the rest is read
      {R"({"m":"x","r":"no"})", false},
      {R"({"m":"x","pn":[]})", false},
      {R"({"m":"x","in":{"h":"","o":"","x":"k","n":3}})", false},
      {R"({"m":"x","gc":"t"})", false},
      {R"({"m":"x","vt":{"u":"a","c":1,"s":1}})", false},
      {R"({"m":"x","pc":{"u":1}})", false},
      {R"({"m":"x","pv":[1]})", false},
      {R"({"m":"x","nd":{"u":"a","i":["1"]}})", false},
      {R"({"m":"x","bl":{"h":"f2"}})", false},
      {R"({"m":"x","st":"Bad:1:1"})", false},
      {R"({"m":"x","ss":{"o":2,"a":"0000000000001"}})", false},
      {R"({"m":"x","gs":"x"})", false},
      {R"({"m":"x","al":{"id":"ab","n":2,"i":0}})", false},
      {R"({"m":"x","pp":3})", false},
      {R"({"m":"x","cp":"ty"})", false},
      {R"({"m":"x","sp":"1"})", false},
      {R"({"m":"x","w":"5"})", false},
      {R"({"m":"x","pg":4.5})", false},
      {R"({"m":"x","as":1,"fs":2,"rq":3})", false},
      {R"({"m":"x","vo":"1","cr":true})", false},
      {R"({"m":"x","pz":"000","zz":[1]})", false},
      // null reads as absent, also under strict keys (the writer sends null sender fields)
      {R"({"m":"x","h":null,"e":null,"o":null,"x":null,"av":null,"rs":null})", false},
  };
  for (const auto& c : cases) {
    const std::string t = "wrem/1:" + c.body;
    const UnwrappedMessage m = unwrapMessage(t);
    if (c.spoils) {
      EXPECT_EQ(m.text, t) << c.body;
      EXPECT_FALSE(m.playsOpus) << c.body;
    } else {
      EXPECT_EQ(m.text, "x") << c.body;
      EXPECT_FALSE(m.reaction || m.pin || m.intro || m.groupControl || m.vote || m.pollClose || m.preview ||
                   m.need || m.drop || m.sticker || m.shots || m.groupShots || m.album || m.photo || m.caps ||
                   m.supportMarker || m.writtenAt || m.protoGen || m.addrSeed || m.faceSig || m.pqRestart ||
                   m.senderWremId || m.roster)
          << c.body;
      EXPECT_FALSE(m.voice || m.canResend) << c.body;
    }
  }
}

TEST(UnwrapMessage, FieldRules) {
  auto read = [](const std::string& body) { return unwrapMessage("wrem/1:" + body); };
  // Flags equal the number 1.
  EXPECT_TRUE(read(R"({"vo":1.0})").voice);
  EXPECT_TRUE(read(R"({"vo":1})").voice);
  EXPECT_FALSE(read(R"({"vo":true})").voice);
  EXPECT_FALSE(read(R"({"vo":"1"})").voice);
  EXPECT_FALSE(read(R"({"vo":2})").voice);
  // Without "m": empty text, no raw text.
  const auto bare = read(R"({"u":"a"})");
  EXPECT_EQ(bare.text, "");
  EXPECT_FALSE(bare.rawText);
  // The written time: a positive number, truncated.
  EXPECT_FALSE(read(R"({"w":0})").writtenAt);
  EXPECT_FALSE(read(R"({"w":-3})").writtenAt);
  EXPECT_EQ(read(R"({"w":12.9})").writtenAt, 12);
  EXPECT_EQ(read(R"({"w":1e300})").writtenAt, INT64_MAX);
  // Numbers are truncated and held to 64 bits.
  EXPECT_EQ(read(R"({"ci":2.7,"ct":-1.5})").chunkIndex, 2);
  EXPECT_EQ(read(R"({"ct":-1.5})").chunkTotal, -1);
  EXPECT_EQ(read(R"({"pw":18446744073709551615})").powNonce, INT64_MAX);
  // A pin is pinned exactly for the integer 1.
  EXPECT_EQ(read(R"({"pn":{"u":"a","p":1}})").pin, (PinFrame{"a", true}));
  EXPECT_EQ(read(R"({"pn":{"u":"a","p":2}})").pin, (PinFrame{"a", false}));
  EXPECT_EQ(read(R"({"pn":{}})").pin, (PinFrame{"", false}));
  // Reaction and edit fields become empty when missing.
  EXPECT_EQ(read(R"({"r":{}})").reaction, (ReactionFrame{"", ""}));
  EXPECT_EQ(read(R"({"ed":{"u":"a"}})").edit, (EditFrame{"a", ""}));
  // An introduction needs a non-empty id and key and an onion text.
  EXPECT_FALSE(read(R"({"in":{"h":"a","x":"k"}})").intro);
  EXPECT_EQ(read(R"({"in":{"h":"a","o":"","x":"k","av":3.5}})").intro, (IntroFrame{"a", "", "k", {}, 3}));
  // The pq restart bundle: at most 4096 characters.
  EXPECT_EQ(read(R"({"rq":")" + std::string(4096, 'A') + R"("})").pqRestart, std::string(4096, 'A'));
  EXPECT_FALSE(read(R"({"rq":")" + std::string(4097, 'A') + R"("})").pqRestart);
  EXPECT_EQ(read(R"({"pg":4})").protoGen, 4);
  EXPECT_EQ(read(R"({"sp":1.9})").supportMarker, 1);
  // Capabilities: known words in their order, at most 16 texts.
  EXPECT_EQ(read(R"({"cp":["pq","zz","ty"]})").caps, (std::vector<std::string>{"pq", "ty"}));
  EXPECT_FALSE(read(R"({"cp":["ty",1]})").caps);
  std::string seventeen = R"({"cp":[)";
  for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + "\"ty\"";
  EXPECT_FALSE(read(seventeen + "]}").caps);
  EXPECT_TRUE(read(R"({"cp":["ty","ty","ty","ty","ty","ty","ty","ty","ty","ty","ty","ty","ty","ty","ty","ty"]})").caps);
  // Stickers: pack, id and number.
  EXPECT_EQ(read(R"({"st":"cats9:12:3"})").sticker, "cats9:12:3");
  for (const char* bad : {"9cats:1:1", "cats:0:1", "cats:01:1", "cats:10000:1", "cats:1:1000", "cats:1", "c:1:1:1",
                          "abcdefghijklmnopq:1:1"})
    EXPECT_FALSE(read(std::string(R"({"st":")") + bad + "\"}").sticker) << bad;
  // Albums: 2.0 counts as a whole number.
  const auto album = read(R"({"al":{"id":"0123456789abcdef","n":2.0,"i":1}})").album;
  ASSERT_TRUE(album);
  EXPECT_EQ(album->n, 2);
  EXPECT_FALSE(read(R"({"al":{"id":"0123456789abcdef","n":2,"i":2}})").album);
  EXPECT_FALSE(read(R"({"al":{"id":"0123456789abcdef","n":33,"i":0}})").album);
  // A vote needs a poll uid, a choice array and a number.
  EXPECT_EQ(read(R"({"vt":{"u":"p","c":[1,"x"],"s":5.5}})").vote, (VoteFrame{"p", json::array({1, "x"}), 5}));
  EXPECT_EQ(read(R"({"pc":{"u":"p"}})").pollClose, (PollCloseFrame{"p", json()}));
}

TEST(UnwrapMessage, TextFormsOfOddValues) {
  const auto m = unwrapMessage(
      R"(wrem/1:{"pv":{"a":5,"b":null,"c":"s","d":[1,{"x":"y"}],"e":true,"f":1.5},"rs":["a",2,null,{"k":[]}],)"
      R"("rp":[{"id":7,"n":null,"z":{"q":1}}]})");
  EXPECT_EQ(m.preview, (StringPairs{{"a", "5"}, {"b", "null"}, {"c", "s"}, {"d", R"([1,{"x":"y"}])"}, {"e", "true"},
                                    {"f", "1.5"}}));
  EXPECT_EQ(m.roster, (std::vector<std::string>{"a", "2", "null", R"({"k":[]})"}));
  EXPECT_EQ(m.rosterParticipants, (std::vector<StringPairs>{{{"id", "7"}, {"n", "null"}, {"z", R"({"q":1})"}}}));
}

TEST(UnwrapMessage, DirectionControlsAreRemovedExceptInsideImageAndFileData) {
  const std::string r = kRlo, l = kLri;
  const std::string body = "{\"m\":\"a" + r + "b\",\"h\":\"h" + l + "\",\"fn\":\"" + r + "gpj.exe\",\"i\":\"S" + r +
                           "Q\",\"f\":\"R" + l + "\",\"pc\":{\"u\":\"p" + r + "\",\"f\":{\"m\":[\"x" + r +
                           "\"],\"f\":\"" + r + "\"}},\"pl\":{\"o\":[\"y" + r + "\"],\"i\":\"" + l +
                           "\"},\"st\":\"cats:1:1\",\"ed\":{\"u\":\"u\",\"m\":\"z" + r + "\"}}";
  const auto m = unwrapMessage("wrem/1:" + body);
  EXPECT_EQ(m.text, "ab");
  EXPECT_EQ(m.rawText, "a" + r + "b");
  EXPECT_EQ(m.senderWremId, "h");
  EXPECT_EQ(m.fileName, "gpj.exe");
  EXPECT_EQ(m.imageB64, "S" + r + "Q");
  EXPECT_EQ(m.fileB64, "R" + l);
  ASSERT_TRUE(m.pollClose);
  EXPECT_EQ(m.pollClose->pollUid, "p");
  // At any depth: the final votes sit under the poll close's "f" and keep their controls.
  EXPECT_EQ(m.pollClose->finalVotes, json::parse("{\"m\":[\"x" + r + "\"],\"f\":\"" + r + "\"}"));
  EXPECT_EQ(m.poll, json::parse("{\"o\":[\"y\"],\"i\":\"" + l + "\"}"));
  EXPECT_EQ(m.edit, (EditFrame{"u", "z"}));
  // The cleaning helpers themselves.
  EXPECT_EQ(unmarked("\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069ok\u2065\u202F"),
            "ok\u2065\u202F");
  EXPECT_EQ(unmarkedJson(json::parse("[\"" + r + "\",{\"i\":\"" + r + "\",\"k\":[\"" + r + "\"]},3]")),
            json::parse("[\"\",{\"i\":\"" + r + "\",\"k\":[\"\"]},3]"));
}

TEST(UnwrapMessage, StrayBytesNeverEatTheCharactersAfterThem) {
  // A lead byte followed by plain characters that would spell a control when
  // the continuation bits were not checked ("\xE2" "Af" decodes as U+2066).
  const std::string t = std::string("x\xE2") + "Af" + kRlo + "y";
  EXPECT_EQ(unmarked(t), std::string("x\xE2") + "Afy");
  EXPECT_EQ(unwrapMessage(t).text, std::string("x\xE2") + "Afy");
}
