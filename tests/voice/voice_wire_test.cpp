// Voice notes on the wire: names and path rules, the Opus word merged into
// contact and member rows, the encode chain and its stop (a fake core), the
// Ogg Opus length reader against outside tools, and the peaks answer.
#include <dlfcn.h>

#include <deque>
#include <regex>

#include "app/db/message_rules.h"
#include "native/testkit/native_kit.h"
#include "runtime/native_text.h"
#include "tests/app/db/rows/rows_fixture.h"
#include "tests/native/wrem_voice/voice_tools.h"
#include "voice/voice_wire.h"

namespace velmo::voice {
namespace {

namespace tk = testkit;
using db::test::run;

TEST(VoiceNames, NamesAndPathRules) {
  for (const auto& [name, is] : std::vector<std::pair<std::string, bool>>{
           {"voice.wav", true}, {"voice.ogg", true}, {"Voice.wav", false}, {"voice.WAV", false},
           {"voice.mp3", false}, {"", false}, {"a/voice.ogg", false}})
    EXPECT_EQ(isVoiceName(name), is) << name;
  for (const auto& [path, is] : std::vector<std::pair<std::string, bool>>{
           {"/a/b.ogg", true}, {"/a/b.OGG", true}, {"b.Ogg", true}, {"/a/b.wav", false}, {"ogg", false}})
    EXPECT_EQ(isOggPath(path), is) << path;
  for (const auto& [path, ogg] : std::vector<std::pair<std::string, std::string>>{
           {"/t/vn_1.wav", "/t/vn_1.ogg"},
           {"/t/vn_1.WAV", "/t/vn_1.ogg"},
           {"/t/x.mp3", "/t/x.mp3.ogg"},
           {"/t/x", "/t/x.ogg"},
           {".wav", ".ogg"}})
    EXPECT_EQ(oggPathOf(path), ogg) << path;
}

// ---- the Opus word -----------------------------------------------------------------

class OpusWord : public db::test::RowsDb {
 protected:
  std::int64_t stored(const std::string& peer) {
    return num("SELECT opus_can FROM contacts WHERE wrem_id = ?", db::Args{peer});
  }
  std::int64_t memberStored(const std::string& group, const std::string& peer) {
    return num("SELECT opus_can FROM group_members WHERE group_id = ? AND wrem_id = ?", db::Args{group, peer});
  }
  void setStored(const std::string& peer, std::int64_t v) {
    exec("UPDATE contacts SET opus_can = ? WHERE wrem_id = ?", db::Args{v, peer});
  }
  void member(const std::string& group, const std::string& peer, std::int64_t can) {
    exec("INSERT INTO group_members (group_id, wrem_id, opus_can, joined_at) VALUES (?, ?, ?, 1)",
         db::Args{group, peer, can});
  }
};

TEST_F(OpusWord, TheMergeRuleOverAStoredValue) {
  struct Case {
    const char* what;
    std::int64_t before;
    bool word;
    bool plain;
    std::optional<std::int64_t> written;
    std::int64_t after;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"never heard, a word with a time", 0, true, true, 1000, 1000, true},
      {"a newer plain message without the word", 1000, false, true, 2000, -2000, true},
      {"an older plain message changes nothing", 1000, false, true, 500, 1000, false},
      {"the same time again changes nothing", 1000, true, true, 1000, 1000, false},
      {"at equal magnitude the sign may flip", 1000, false, true, 1000, -1000, true},
      {"a newer word after a plain one", -2000, true, false, 3000, 3000, true},
      {"an older word under a plain one", -2000, true, true, 1500, -2000, false},
      {"neither word nor plain: a receipt", 1000, false, false, 5000, 1000, false},
      {"a word without time over 0", 0, true, true, std::nullopt, 1, true},
      {"a word without time over a negative value", -2000, true, true, std::nullopt, 1, true},
      {"a word without time over a positive value", 1000, true, true, std::nullopt, 1000, false},
      {"a plain message without word or time", 1000, false, true, std::nullopt, 1000, false},
      {"a non-positive time counts as none", 0, true, true, -5, 1, true},
  };
  contact("p");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setStored("p", c.before);
    EXPECT_EQ(run(takePeerOpus(conn, "p", c.word, c.plain, c.written)), c.changed);
    EXPECT_EQ(stored("p"), c.after);
  }
}

TEST_F(OpusWord, APeerNeverHeardFromGetsWavAndOneWordTurnsItToOgg) {
  contact("p");
  EXPECT_FALSE(run(peerPlaysOpus(conn, "p")));
  run(takeOpus("p", OpusHeard{.playsOpus = true, .plain = true, .writtenAt = 1'700'000'000'000}, conn));
  EXPECT_TRUE(run(peerPlaysOpus(conn, "p")));
  // A later plain message without the word turns it back.
  run(takeOpus("p", OpusHeard{.playsOpus = false, .plain = true, .writtenAt = 1'700'000'000'500}, conn));
  EXPECT_FALSE(run(peerPlaysOpus(conn, "p")));
  EXPECT_FALSE(run(peerPlaysOpus(conn, "nobody")));
}

TEST_F(OpusWord, UnacceptedContactsAndTheDevelopersChatAreLeftAlone) {
  contact("stranger", 0);
  EXPECT_FALSE(run(takePeerOpus(conn, "stranger", true, true, 1000)));
  EXPECT_EQ(stored("stranger"), 0);
  EXPECT_FALSE(run(takePeerOpus(conn, "nobody", true, true, 1000)));
  const std::string dev = "dev:velmo";
  ASSERT_TRUE(db::isDevId(dev));
  contact(dev);
  run(takeOpus(dev, OpusHeard{.playsOpus = true, .plain = true, .writtenAt = 1000}, conn));
  EXPECT_EQ(stored(dev), 0);
}

TEST_F(OpusWord, GroupsPlayOpusOnlyWhenEveryOtherMemberDoes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> members;
    bool plays;
  };
  const std::vector<Case> cases = {
      {"only the own row", {{"me", 5}}, false},
      {"no rows", {}, false},
      {"a member never heard from", {{"me", 0}, {"a", 7}, {"b", 0}}, false},
      {"a member back to plain", {{"a", 7}, {"b", -9}}, false},
      {"every other member plays", {{"me", 0}, {"a", 7}, {"b", 1}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string g = "g" + std::to_string(n++);
    for (const auto& [id, can] : c.members) member(g, id, can);
    EXPECT_EQ(run(groupPlaysOpus(conn, g, "me")), c.plays);
  }
  // The member's word goes to its own row of the group only.
  member("h", "a", 0);
  member("h2", "a", 0);
  run(takeOpus("a", OpusHeard{.playsOpus = true, .plain = true, .writtenAt = 4000, .groupId = "h"}, conn));
  EXPECT_EQ(memberStored("h", "a"), 4000);
  EXPECT_EQ(memberStored("h2", "a"), 0);
}

// ---- the encode chain ------------------------------------------------------------

// A core whose encodes end when the test says so.
class FakeCore final : public VoiceCore {
 public:
  struct Call {
    std::string source, destination;
    rt::Completer<std::string> answer;
  };
  std::deque<std::shared_ptr<Call>> calls;
  std::vector<std::string> stops, shreds;
  Task<std::string> ogg(std::string source, std::string destination) override {
    auto c = std::make_shared<Call>();
    c->source = source;
    c->destination = destination;
    calls.push_back(c);
    return c->answer.task();
  }
  void stop(const std::string& destination) override { stops.push_back(destination); }
  Task<std::string> peaks(std::string) override { return rt::ready(std::string()); }
  Task<void> shred(std::string path) override {
    shreds.push_back(path);
    return rt::ready();
  }
};

class EncodeChain : public ::testing::Test {
 protected:
  void SetUp() override { setVoiceCore(core); }
  void TearDown() override { setVoiceCore(nullptr); }
  void settle() { clock->flush(); }
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  rt::ScopedVirtualClock clock;
};

TEST_F(EncodeChain, AStopBeforeTheStartMakesNoCoreCallAndSendsTheWav) {
  auto sending = voiceForWire("/t/vn_1.wav", true, [] { return true; });
  settle();
  const auto [path, name] = run(sending);
  EXPECT_EQ(path, "/t/vn_1.wav");
  EXPECT_EQ(name, "voice.wav");
  EXPECT_TRUE(core->calls.empty());
  EXPECT_TRUE(core->shreds.empty());
}

TEST_F(EncodeChain, APeerThatDoesNotPlayOpusGetsTheWavUntouched) {
  auto sending = voiceForWire("/t/vn_2.wav", false);
  EXPECT_EQ(run(sending), std::pair(std::string("/t/vn_2.wav"), std::string("voice.wav")));
  EXPECT_TRUE(core->calls.empty());
}

TEST_F(EncodeChain, AnOkAnswerSendsTheOgg) {
  auto sending = voiceForWire("/t/vn_3.wav", true);
  settle();
  ASSERT_EQ(core->calls.size(), 1u);
  EXPECT_EQ(core->calls[0]->source, "/t/vn_3.wav");
  EXPECT_EQ(core->calls[0]->destination, "/t/vn_3.ogg");
  core->calls[0]->answer.complete("ok 2500 4100");
  EXPECT_EQ(run(sending), std::pair(std::string("/t/vn_3.ogg"), std::string("voice.ogg")));
  EXPECT_TRUE(core->shreds.empty());
}

TEST_F(EncodeChain, AStopDuringTheEncodeStopsOnceShredsTheOggAndSendsTheWav) {
  bool given = false;
  auto sending = voiceForWire("/t/vn_4.wav", true, [&] { return given; });
  settle();
  ASSERT_EQ(core->calls.size(), 1u);
  clock->advance(200);
  EXPECT_TRUE(core->stops.empty());
  given = true;
  clock->advance(50);
  EXPECT_EQ(core->stops, std::vector<std::string>{"/t/vn_4.ogg"});
  clock->advance(500);
  EXPECT_EQ(core->stops.size(), 1u);
  core->calls[0]->answer.complete("error: stopped");
  EXPECT_EQ(run(sending), std::pair(std::string("/t/vn_4.wav"), std::string("voice.wav")));
  EXPECT_EQ(core->shreds, std::vector<std::string>{"/t/vn_4.ogg"});
  clock->advance(500);
  EXPECT_EQ(core->stops.size(), 1u);
}

TEST_F(EncodeChain, AnswersThatAreNotTheOkFormShredTheOgg) {
  for (const std::string answer : {"error: not 16-bit", "ok", "ok 12", "ok 1 2 3", "ok -1 2", " ok 1 2", "OK 1 2"}) {
    SCOPED_TRACE(answer);
    core->shreds.clear();
    auto encoding = encodeVoiceOgg("/t/a.wav", "/t/a.ogg");
    settle();
    ASSERT_FALSE(core->calls.empty());
    core->calls.back()->answer.complete(answer);
    EXPECT_EQ(run(encoding), std::nullopt);
    EXPECT_EQ(core->shreds, std::vector<std::string>{"/t/a.ogg"});
  }
  auto failing = encodeVoiceOgg("/t/b.wav", "/t/b.ogg");
  settle();
  core->calls.back()->answer.failWith(std::runtime_error("gone"));
  EXPECT_EQ(run(failing), std::nullopt);
}

TEST_F(EncodeChain, NotesOfTwoChatsAreEncodedOneAfterTheOther) {
  auto first = voiceForWire("/a/vn_1.wav", true);
  auto second = voiceForWire("/b/vn_2.wav", true);
  settle();
  ASSERT_EQ(core->calls.size(), 1u);
  EXPECT_EQ(core->calls[0]->source, "/a/vn_1.wav");
  core->calls[0]->answer.complete("error: broken");
  EXPECT_EQ(run(first).second, "voice.wav");
  settle();
  // A failed encode never blocks the next one.
  ASSERT_EQ(core->calls.size(), 2u);
  EXPECT_EQ(core->calls[1]->source, "/b/vn_2.wav");
  core->calls[1]->answer.complete("ok 1 2");
  EXPECT_EQ(run(second).second, "voice.ogg");
}

// ---- peaks -----------------------------------------------------------------------

TEST(VoicePeaks, AnswersOfTheCore) {
  auto list = [](const std::string& entries) { return "{\"p\":[" + entries + "]}"; };
  auto zeros = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ",0.5" : "0.5");
    return s;
  };
  EXPECT_FALSE(peaksOfAnswer(list(zeros(29))));
  EXPECT_FALSE(peaksOfAnswer(list(zeros(31))));
  EXPECT_FALSE(peaksOfAnswer(""));
  EXPECT_FALSE(peaksOfAnswer("error: not opus"));
  EXPECT_FALSE(peaksOfAnswer(" " + list(zeros(30))));
  EXPECT_FALSE(peaksOfAnswer("{\"p\":5}"));
  EXPECT_FALSE(peaksOfAnswer("{\"q\":[]}"));
  EXPECT_FALSE(peaksOfAnswer("{\"p\":[1,2"));
  const auto p = peaksOfAnswer(list("-0.5,2,\"x\",null,true,0.25," + zeros(24)));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 30u);
  EXPECT_EQ((std::vector<double>(p->begin(), p->begin() + 7)), (std::vector<double>{0, 1, 0, 0, 0, 0.25, 0.5}));
}

// ---- the Ogg Opus length -------------------------------------------------------------

// One Ogg page: header, segment table and body.
std::vector<std::uint8_t> oggPage(std::uint64_t granule, const std::vector<std::uint8_t>& body, int version = 0) {
  std::vector<std::uint8_t> p = {'O', 'g', 'g', 'S', std::uint8_t(version), 0};
  for (int i = 0; i < 8; ++i) p.push_back(std::uint8_t(granule >> (8 * i)));
  for (int i = 0; i < 12; ++i) p.push_back(0);  // serial, sequence, checksum
  std::vector<std::uint8_t> lacing;
  std::size_t left = body.size();
  while (left >= 255) {
    lacing.push_back(255);
    left -= 255;
  }
  lacing.push_back(std::uint8_t(left));
  p.push_back(std::uint8_t(lacing.size()));
  p.insert(p.end(), lacing.begin(), lacing.end());
  p.insert(p.end(), body.begin(), body.end());
  return p;
}
std::vector<std::uint8_t> opusHead(unsigned preSkip) {
  std::vector<std::uint8_t> h = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1,
                                 std::uint8_t(preSkip), std::uint8_t(preSkip >> 8)};
  for (int i = 0; i < 7; ++i) h.push_back(0);
  return h;
}
std::vector<std::uint8_t> stream(unsigned preSkip, std::uint64_t lastGranule) {
  auto s = oggPage(0, opusHead(preSkip));
  auto tags = oggPage(0, std::vector<std::uint8_t>(300, 'T'));
  auto last = oggPage(lastGranule, std::vector<std::uint8_t>(90, 'A'));
  s.insert(s.end(), tags.begin(), tags.end());
  s.insert(s.end(), last.begin(), last.end());
  return s;
}
std::optional<std::int64_t> msOf(const std::vector<std::uint8_t>& file) {
  const std::size_t h = std::min<std::size_t>(file.size(), 4096);
  const std::size_t t = std::min<std::size_t>(file.size(), 65536);
  return oggOpusMs(std::span(file.data(), h), std::span(file.data() + file.size() - t, t));
}

TEST(OggLength, PagesOfAStream) {
  EXPECT_EQ(msOf(stream(312, 312 + 48'000 * 3)), 3000);
  EXPECT_EQ(msOf(stream(312, 312 + 47)), 0);
  EXPECT_EQ(msOf(stream(0, 48'000ull * 60 * 32)), 1'860'000);  // over 31 minutes: capped
  EXPECT_EQ(msOf(stream(312, 0xFFFFFFFFull)), 1'860'000);  // the largest granule of 32 bits
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto trailing = stream(312, 48'000);
  trailing.push_back(0);
  auto noHead = oggPage(0, std::vector<std::uint8_t>(19, 'X'));
  auto rest = stream(312, 48'000);
  noHead.insert(noHead.end(), rest.begin() + 47, rest.end());
  auto notOgg = stream(312, 48'000);
  notOgg[0] = 'P';
  const auto full = stream(312, 48'000);
  const std::vector<std::uint8_t> short46(full.begin(), full.begin() + 46);
  auto version = stream(312, 48'000);
  auto lastV = oggPage(48'000, std::vector<std::uint8_t>(90, 'A'), 1);
  version.resize(version.size() - lastV.size());
  version.insert(version.end(), lastV.begin(), lastV.end());
  const std::vector<Case> none = {
      {"a 46-byte file", short46},
      {"a first page without OpusHead", noHead},
      {"trailing bytes after the last page", trailing},
      {"a granule of 2^32", stream(312, 1ull << 32)},
      {"a granule far above 2^32", stream(312, (1ull << 40) + 5)},
      {"a granule below the pre-skip", stream(312, 311)},
      {"not Ogg", notOgg},
  };
  for (const auto& c : none) EXPECT_EQ(msOf(c.bytes), std::nullopt) << c.what;
  // A last page of another version is no page: the header pages before it end
  // elsewhere, so nothing is found either.
  EXPECT_EQ(msOf(version), std::nullopt);
}

// ---- the real core and the outside judges ------------------------------------------------

class OggOfTheCore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle = ::dlopen((tk::libDir() + "/libwrem.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    dir = new std::string(tk::voiceScratch("wire"));
  }
  static void TearDownTestSuite() {
    tk::runTool("rm -rf '" + *dir + "'");
    delete dir;
  }
  void SetUp() override {
    ASSERT_NE(handle, nullptr);
    for (const char* t : {"sox", "espeak-ng", "opusinfo", "opusenc", "gst-discoverer-1.0"})
      ASSERT_TRUE(tk::haveTool(t)) << t << " is missing: run scripts/setup.sh";
    setWremLibraryForTesting(handle);
    setVoiceCore(nullptr);
  }
  void TearDown() override { setWremLibraryForTesting(nullptr); }
  static inline void* handle = nullptr;
  static inline std::string* dir = nullptr;
};

TEST_F(OggOfTheCore, LengthsAgreeWithOpusinfoAndTheDiscoverer) {
  const std::string tone = tk::toneWav(*dir, "tone.wav", 4.25, 1000);
  const std::string speech = tk::speechWav(*dir, "speech.wav", "The quick brown fox jumps over the lazy dog.");
  std::vector<std::string> oggs;
  for (const auto& wav : {tone, speech}) {
    const std::string ogg = oggPathOf(wav);
    ASSERT_TRUE(run(encodeVoiceOgg(wav, ogg))) << wav;
    oggs.push_back(ogg);
    const std::string made = *dir + "/tools_" + std::to_string(oggs.size()) + ".ogg";
    ASSERT_EQ(tk::runTool("opusenc --quiet '" + wav + "' '" + made + "'"), 0);
    oggs.push_back(made);
  }
  for (const auto& ogg : oggs) {
    SCOPED_TRACE(ogg);
    const auto ours = oggFileMs(ogg);
    const auto info = tk::opusinfoMs(ogg);
    const auto disc = tk::discovererMs(ogg);
    ASSERT_TRUE(ours && info && disc);
    EXPECT_LE(std::llabs(*ours - *info), 20);
    EXPECT_LE(std::llabs(*ours - *disc), 20);
  }
}

TEST_F(OggOfTheCore, PeaksComeThroughThePlainHandOver) {
  const std::string loud = tk::toneWav(*dir, "loud.wav", 2.0, 800);
  const std::string ogg = oggPathOf(loud);
  ASSERT_TRUE(run(encodeVoiceOgg(loud, ogg)));
  const auto p = run(oggPeaks(ogg));
  ASSERT_TRUE(p);
  EXPECT_GT((*p)[15], 0.85);
  EXPECT_FALSE(run(oggPeaks(*dir + "/missing.ogg")));
}

}  // namespace
}  // namespace velmo::voice
