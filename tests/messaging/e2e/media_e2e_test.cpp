// Media between two core peers on the e2e label's private Tor network and
// relay, sent in slices as the outbox sends an unsent media row (before the
// large media, B's words leave drops out: they go as slices). A's first
// media to B waits for B's answer to the small opener (slices are too large
// for an opener) and goes by the redelivery once it came. A voice note goes as "voice.wav"
// while A has heard nothing from B, and as "voice.ogg" once a message of B,
// carrying its Opus word, has been filed at A. A 5 MiB picture and a 3 MiB
// file arrive byte for byte as A stored them (the picture after its
// cleaning). With slices lost on the way and B killed halfway, B started
// again asks, once past the ask gate, for exactly the slices it does not
// hold, A sends only those, and the file completes.
#include <cstdio>
#include <fstream>
#include <random>

#include "two_peers.h"

namespace velmo::e2e {
namespace {

constexpr auto kMediaLimit = 900s;  // hundreds of slices over the private network
constexpr auto kAskLimit = 600s;    // a restart, the relay's catch-up, 45 s of silence, the ask pass

class MediaPeers : public TwoCorePeers {
 protected:
  // A's send of a media source (a picture without a file name); the saved uid
  // and A's report once the send ended.
  std::pair<std::string, json> sendMediaFromA(const std::string& source, std::optional<std::string> fileName) {
    json cmd = {{"do", "sendMedia"}, {"peer", idB()}, {"source", source}};
    if (fileName) cmd["fileName"] = *fileName;
    a().tell(cmd);
    const std::string uid = a().awaitEvent("saved", kCallLimit).value("uid", "");
    EXPECT_EQ(uid.size(), 14u);
    return {uid, awaitSent(uid)};
  }
  // Whether A's row of a send went: at once, or, for A's first media to B
  // (parked until B answered the opener), by the redelivery after.
  bool wentFromA(const json& sent) {
    if (sent.value("sent", 0) == 1) return true;
    const std::string uid = sent.value("uid", "");
    const json row = awaitRow(a(), idB(), uid, [](const json& r) { return r.value("sent", 0) == 1; }, kMediaLimit);
    return row.is_object();
  }
  // B's words leave drops out from now on, and A has filed a text of B's
  // carrying them: A's media to B go in slices.
  void bTakesNoDrops() {
    b().tell({{"do", "noDropsWord"}});
    ASSERT_TRUE(b().awaitKey("noDropsWord", kCallLimit).value("noDropsWord", false));
    const std::string said = sendText(b(), idA(), "slices only, please");
    ASSERT_TRUE(awaitRow(a(), idB(), said, [](const json&) { return true; }, kFileLimit).is_object())
        << "A never filed B's text" << a().traceTail();
  }
  json awaitSent(const std::string& uid) {
    const json sent = a().await([&](const json& j) { return j.contains("mediaSent") && j["mediaSent"].value(
                                                                "uid", "") == uid; },
                                kMediaLimit, "the media send of " + uid);
    return sent.contains("mediaSent") ? sent["mediaSent"] : json::object();
  }
  // B's row of the uid once it is filed with its file, or null at the limit.
  json awaitFiledAtB(const std::string& uid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      b().tell({{"do", "mediaSum"}, {"uid", uid}});
      const json got = b().awaitKey("mediaSum", kCallLimit);
      if (got.contains("mediaSum") && got["mediaSum"].is_object() && got["mediaSum"].contains("sha")) {
        return got["mediaSum"];
      }
      b().readFor(1000ms);
    }
    return json();
  }
  std::size_t heldAtB(const std::string& uid) {
    b().tell({{"do", "heldSlices"}, {"uid", uid}});
    return b().awaitKey("heldSlices", kCallLimit).value("heldSlices", std::size_t(0));
  }
  std::string folder() const { return g_pair->root->path(); }

  // A file of random bytes of the given length.
  std::string randomFile(const std::string& name, std::size_t length, unsigned seed) {
    const std::string path = folder() + "/" + name;
    std::mt19937 gen(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xff);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A JPEG of noise above 5 MiB with a comment in it (which the cleaning takes out).
  std::string noisePicture(const std::string& name) {
    const std::string path = folder() + "/" + name;
    const std::string cmd = "convert -seed 7 -size 1760x1340 xc: +noise Random -quality 97 -set comment "
                            "'taken at home' '" + path + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  static std::int64_t lengthOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::int64_t>(in.tellg()) : -1;
  }
  static std::string sha256Of(const std::string& path) {
    std::string out;
    if (FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r")) {
      char buf[128] = {};
      if (fgets(buf, sizeof buf, p)) out = std::string(buf).substr(0, 64);
      pclose(p);
    }
    return out;
  }
  // The first "need" note of the peer that begins with the text.
  static std::string awaitNeed(CorePeer& peer, const std::string& begins, std::chrono::seconds limit) {
    const json got = peer.await(
        [&](const json& j) { return j.value("ev", "") == "need" && j.value("line", "").rfind(begins, 0) == 0; },
        limit, "\"" + begins + "\"");
    return got.value("line", "");
  }
  // "need <id>: asking for <n> of <count>" → n.
  static long countIn(const std::string& line, const std::string& after) {
    const auto at = line.find(after);
    return at == std::string::npos ? -1 : std::stol(line.substr(at + after.size()));
  }
};

// First of the file: A has heard nothing from B yet.
TEST_F(MediaPeers, AVoiceNoteGoesAsWavUntilBsOpusWordHasComeThenAsOgg) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  a().tell({{"do", "sendVoice"}, {"peer", idB()}, {"ms", 4'000}});
  const std::string first = a().awaitEvent("saved", kCallLimit).value("uid", "");
  const json sentWav = awaitSent(first);
  EXPECT_EQ(sentWav.value("fileName", ""), "voice.wav") << sentWav.dump();
  EXPECT_EQ(sentWav.value("opusHeard", true), false);
  EXPECT_TRUE(wentFromA(sentWav)) << sentWav.dump() << a().traceTail();
  const json wav = awaitFiledAtB(first, kFileLimit);
  ASSERT_TRUE(wav.is_object()) << "B never filed the note" << b().traceTail();
  EXPECT_EQ(wav.value("fileName", ""), "voice.wav");
  EXPECT_EQ(wav.value("sha", ""), sentWav.value("sha", "x"));

  // A message of B, with the word every envelope carries, is filed at A.
  const std::string said = sendText(b(), idA(), "I play Opus");
  ASSERT_TRUE(awaitRow(a(), idB(), said, [](const json&) { return true; }, kFileLimit).is_object())
      << "A never filed B's message";

  a().tell({{"do", "sendVoice"}, {"peer", idB()}, {"ms", 4'000}});
  const std::string second = a().awaitEvent("saved", kCallLimit).value("uid", "");
  const json sentOgg = awaitSent(second);
  EXPECT_EQ(sentOgg.value("fileName", ""), "voice.ogg") << sentOgg.dump() << a().traceTail();
  EXPECT_TRUE(wentFromA(sentOgg)) << sentOgg.dump();
  EXPECT_LT(sentOgg.value("bytes", 0), sentWav.value("bytes", 0)) << "Opus is smaller than the WAV";
  const json ogg = awaitFiledAtB(second, kFileLimit);
  ASSERT_TRUE(ogg.is_object()) << "B never filed the note" << b().traceTail();
  EXPECT_EQ(ogg.value("fileName", ""), "voice.ogg");
  EXPECT_EQ(ogg.value("sha", ""), sentOgg.value("sha", "x"));
}

TEST_F(MediaPeers, APictureAndAFileArriveByteForByteAsAStoredThem) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  ASSERT_NO_FATAL_FAILURE(bTakesNoDrops());
  const std::string picture = noisePicture("noise.jpg");
  ASSERT_GT(lengthOf(picture), 5 * 1024 * 1024);
  const std::string file = randomFile("ledger.bin", 3 * 1024 * 1024, 11);

  const auto [pictureUid, pictureSent] = sendMediaFromA(picture, std::nullopt);
  EXPECT_TRUE(wentFromA(pictureSent)) << pictureSent.dump() << a().traceTail();
  EXPECT_LT(pictureSent.value("bytes", std::int64_t(0)), lengthOf(picture)) << "the cleaning took the comment out";
  const auto [fileUid, fileSent] = sendMediaFromA(file, std::string("ledger.bin"));
  EXPECT_TRUE(wentFromA(fileSent)) << fileSent.dump() << a().traceTail();
  EXPECT_EQ(fileSent.value("sha", ""), sha256Of(file)) << "a file is sent as it is";

  const json pictureAtB = awaitFiledAtB(pictureUid, kMediaLimit);
  ASSERT_TRUE(pictureAtB.is_object()) << "B never filed the picture" << b().traceTail();
  EXPECT_EQ(pictureAtB.value("sha", ""), pictureSent.value("sha", "x"));
  EXPECT_EQ(pictureAtB.value("bytes", 0), pictureSent.value("bytes", 1));
  EXPECT_TRUE(pictureAtB.value("fileName", json()).is_null()) << "a picture has no file name";
  const json fileAtB = awaitFiledAtB(fileUid, kMediaLimit);
  ASSERT_TRUE(fileAtB.is_object()) << "B never filed the file" << b().traceTail();
  EXPECT_EQ(fileAtB.value("sha", ""), fileSent.value("sha", "x"));
  EXPECT_EQ(fileAtB.value("fileName", ""), "ledger.bin");
}

TEST_F(MediaPeers, AfterSlicesLostAndAKillOfBItAsksOnlyForWhatItLacksAndTheFileCompletes) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  ASSERT_NO_FATAL_FAILURE(bTakesNoDrops());
  const std::string file = randomFile("halfway.bin", 3 * 1024 * 1024, 23);
  const long count = (3 * 1024 * 1024 + 12'287) / 12'288;
  b().tell({{"do", "lose"}, {"indexes", {3, 4, 90, 200}}});
  ASSERT_EQ(b().awaitKey("lose", kCallLimit).value("lose", 0), 4);

  a().tell({{"do", "sendMedia"}, {"peer", idB()}, {"source", file}, {"fileName", "halfway.bin"}});
  const std::string uid = a().awaitEvent("saved", kCallLimit).value("uid", "");
  ASSERT_EQ(uid.size(), 14u);
  // Halfway at B, B is killed; A goes on without it (its slices wait at the relay).
  const auto until = std::chrono::steady_clock::now() + kMediaLimit;
  std::size_t held = 0;
  while ((held = heldAtB(uid)) < static_cast<std::size_t>(count / 2) && std::chrono::steady_clock::now() < until) {
    b().readFor(500ms);
  }
  ASSERT_GE(held, static_cast<std::size_t>(count / 2)) << b().traceTail();
  b().kill9();
  const json sent = awaitSent(uid);
  EXPECT_TRUE(wentFromA(sent)) << sent.dump() << a().traceTail();

  openPeer(g_pair->b, "b", kPassB);
  ASSERT_TRUE(awaitReady(b()).is_object());
  b().tell({{"do", "noDropsWord"}});
  ASSERT_TRUE(b().awaitKey("noDropsWord", kCallLimit).value("noDropsWord", false));
  const std::string asked = awaitNeed(b(), "need " + uid + ": asking for ", kAskLimit);
  const long wanted = countIn(asked, "asking for ");
  const std::size_t heldAtAsk = heldAtB(uid);
  EXPECT_GE(wanted, 4) << asked << ": the lost slices at least";
  EXPECT_EQ(static_cast<long>(heldAtAsk) + wanted, count) << asked << ": only what B does not hold";
  const std::string answered = awaitNeed(a(), "need " + uid + ": resending ", kAskLimit);
  EXPECT_EQ(countIn(answered, "resending "), wanted) << answered;

  const json atB = awaitFiledAtB(uid, kFileLimit);
  ASSERT_TRUE(atB.is_object()) << "the file never completed at B" << b().traceTail();
  EXPECT_EQ(atB.value("sha", ""), sha256Of(file));
  EXPECT_EQ(atB.value("fileName", ""), "halfway.bin");
}

}  // namespace
}  // namespace velmo::e2e
