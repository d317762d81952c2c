// Web requests, the registry, files and the crash file against the fake core:
// which export each call reaches with which arguments, the time limits and
// their texts, the progress and offer readings, and the strict get's refusals.
#include "engine/tor_web.h"

#include <functional>

#include "runtime/clock.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine::net2test {
namespace {

TEST(FileProgressText, ReadsTwoIntegerWordsWithATotalAboveZero) {
  struct Case {
    const char* text;
    std::optional<FileProgress> want;
  } cases[] = {
      {"10 100", FileProgress{10, false, 100}},
      {"10 100 1", FileProgress{10, true, 100}},
      {"10 100 0", FileProgress{10, false, 100}},
      {"10 100 yes", FileProgress{10, false, 100}},
      {"0 52428800 1 extra", FileProgress{0, true, 52428800}},
      {"10", std::nullopt},
      {"", std::nullopt},
      {"ten 100", std::nullopt},
      {"10 1e2", std::nullopt},
      {"10 0", std::nullopt},
      {"10 -5", std::nullopt},
      {"10  100", std::nullopt},  // an empty second word
      {"error: no transfer", std::nullopt},
      {"99999999999999999999 100", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parseFileProgress(c.text), c.want) << c.text;
}

TEST(FileOfferAnswer, KeepsOnlyWellFormedTokensAndReadsSent) {
  EXPECT_FALSE(parseFileOffer("error: full"));
  EXPECT_FALSE(parseFileOffer("{not json"));
  EXPECT_FALSE(parseFileOffer("[1,2]"));
  const std::string good(64, 'a');
  auto o = parseFileOffer(R"({"id":"i1","key":"k","size":70000,"chunks":2,"sum":"s","tokens":{"bob":")" + good +
                          R"(","carol":"ABC","dave":7},"sent":false})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->id, "i1");
  EXPECT_EQ(o->size, 70000);
  EXPECT_EQ(o->chunks, 2);
  EXPECT_EQ(o->tokens, (std::map<std::string, std::string>{{"bob", good}}));
  EXPECT_FALSE(o->sent);
  EXPECT_TRUE(parseFileOffer(R"({"id":"i1"})")->sent);
  EXPECT_TRUE(parseFileOffer(R"({"id":"i1","sent":"no"})")->sent);  // only false is not sent
  EXPECT_FALSE(parseFileOffer(R"({"tokens":{"bob":")" + std::string(64, 'A') + R"("}})")->tokens.count("bob"));
}

class TorWeb : public Net2Core {
 protected:
  void SetUp() override {
    Net2Core::SetUp();
    setServiceBasesForTesting("http://relay.test", "http://donate.onion");
  }
  void TearDown() override {
    setServiceBasesForTesting(std::nullopt, std::nullopt);
    Net2Core::TearDown();
  }
};

TEST_F(TorWeb, EachCallReachesItsExportWithItsArguments) {
  struct Case {
    std::function<rt::Task<std::string>()> call;
    const char* exportName;
    std::string args;
  } cases[] = {
      {[] { return ownHandleGetJson(handleRecordUrl("ann")); }, "WremOwnHandleGetJSON",
       "http://relay.test/.well-known/velmo.json?name=ann"},
      {[] { return handleClaim("ann", "velmo://share?v=4&i=A", ""); }, "WremHandleClaim",
       "ann|velmo://share?v=4&i=A|"},
      {[] { return handleRelease("ann"); }, "WremHandleRelease", "ann"},
      {[] { return handleCheck("ann"); }, "WremHandleCheck", "ann"},
      {[] { return decoyHandleCheck("ann"); }, "WremDecoyHandleCheck", "ann"},
      {[] { return handleListing("ann", true, "Ann"); }, "WremHandleListing", "ann|1|Ann"},
      {[] { return handleListing("ann", false, ""); }, "WremHandleListing", "ann|0|"},
      {[] { return fileSend("{\"s\":1}"); }, "WremFileSend", "{\"s\":1}"},
      {[] { return fileValues("{\"v\":1}"); }, "WremFileValues", "{\"v\":1}"},
      {[] { return fileTakeBack("{\"t\":1}"); }, "WremFileDrop", "{\"t\":1}"},
      {[] { return fileFetch("{\"f\":1}"); }, "WremFileFetch", "{\"f\":1}"},
      {[] { return fileGot("f1", "id", "tok"); }, "WremFileGot", "f1|id|tok"},
      {[] { return torGetJson("http://donate.onion/pubkey"); }, "WremTorGetJSON", "http://donate.onion/pubkey"},
      {[] { return handleLookupGet("http://relay.test/x"); }, "WremTorGetJSON", "http://relay.test/x"},
      {[] { return decoyTorGetJson("http://relay.test/y"); }, "WremDecoyTorGetJSON", "http://relay.test/y"},
      {[] { return torPost("{\"tier\":2}"); }, "WremTorPost", "http://donate.onion/invoice|{\"tier\":2}"},
      {[] { return searchPost("http://relay.test/handle/search", "{\"q\":\"a\"}"); }, "WremSearchPost",
       "http://relay.test/handle/search|{\"q\":\"a\"}"},
      {[] { return decoyTorPost("http://relay.test/handle/search", "{}"); }, "WremDecoyTorPost",
       "http://relay.test/handle/search|{}"},
      {[] { return torStrictGet("https://example.org/a"); }, "WremTorGetStrict", "https://example.org/a"},
      {[] { return gifPost("{\"q\":\"cat\"}"); }, "WremGifPost", "http://relay.test/gif/v1/search|{\"q\":\"cat\"}"},
      {[] { return gifGet("http://relay.test/gif/v1/trending?lang=en"); }, "WremGifGet",
       "http://relay.test/gif/v1/trending?lang=en"},
      {[] { return gifGetFile("http://relay.test/gif/v1/m/a.gif", "/tmp/a.part"); }, "WremGifGetFile",
       "http://relay.test/gif/v1/m/a.gif|/tmp/a.part"},
  };
  for (auto& c : cases) {
    core_.reset();
    EXPECT_EQ(run(c.call()), std::string(c.exportName) + " " + c.args) << c.exportName;
    EXPECT_EQ(core_.lastArgs(c.exportName), c.args);
  }
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  EXPECT_EQ(core_.live(), 0);
}

TEST_F(TorWeb, EveryCallEndsAtItsLimitWithItsWordAndTheLookupAndPreviewsNoLongerWaitForever) {
  rt::ScopedVirtualClock vc;
  for (const char* e : {"WremTorGetJSON", "WremTorGetStrict", "WremHandleCheck", "WremGifGet", "WremGifGetFile",
                        "WremFileFetch", "WremFileDrop", "WremFileValues", "WremDecoyTorGetJSON"})
    core_.answer(e, "<hang>");
  auto gif = gifGet("http://relay.test/g");
  auto values = fileValues("{}");
  auto registry = handleCheck("ann");
  auto lookup = handleLookupGet("http://relay.test/.well-known/velmo.json?name=ann");
  auto decoy = decoyTorGetJson("http://relay.test/.well-known/velmo.json?name=ann");
  auto preview = torStrictGet("https://example.org/");
  auto media = gifGetFile("http://relay.test/gif/v1/m/a.gif", "/tmp/a.part");
  auto takeBack = fileTakeBack("{}");
  auto fetch = fileFetch("{}");
  vc->advance(59'999);
  EXPECT_FALSE(gif.done());
  vc->advance(1);
  EXPECT_EQ(gif.get(), "error: gif timeout");
  EXPECT_EQ(values.get(), "error: files timeout");
  vc->advance(15'000);
  EXPECT_EQ(registry.get(), "error: registry timeout");
  EXPECT_FALSE(lookup.done());
  vc->advance(5'000);
  EXPECT_EQ(lookup.get(), "error: tor timeout");
  EXPECT_EQ(decoy.get(), "error: tor timeout");
  EXPECT_EQ(preview.get(), "error: tor timeout");
  EXPECT_EQ(media.get(), "error: gif timeout");
  vc->advance(100'000);
  EXPECT_EQ(takeBack.get(), "error: files timeout");
  EXPECT_FALSE(fetch.done());
  vc->advance(7'200'000 - 180'000);
  EXPECT_EQ(fetch.get(), "error: files timeout");
  core_.release();
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  EXPECT_EQ(fetch.get(), "error: files timeout");  // the late answer is dropped
  EXPECT_EQ(core_.live(), 0);
}

TEST_F(TorWeb, TheStrictGetPassesOnlyHttpAndHttps) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "", "http:/x",
                          "velmo://share?v=4", " http://example.org"}) {
    EXPECT_EQ(run(torStrictGet(url)), "error: req not http") << url;
  }
  EXPECT_EQ(core_.calls("WremTorGetStrict"), 0);
  EXPECT_EQ(run(torStrictGet("HTTPS://Example.org/")), "WremTorGetStrict HTTPS://Example.org/");
}

TEST_F(TorWeb, ProgressAndCancelAreDirectCallsOfTheCore) {
  WremEngine e;
  core_.answer("WremFileProgress", "4096 70000 1");
  EXPECT_EQ(fileProgressOf(e, "s:m1"), (FileProgress{4096, true, 70000}));
  EXPECT_EQ(fileProgress(e, "s:m1"), std::make_pair(std::int64_t{4096}, std::int64_t{70000}));
  EXPECT_EQ(core_.lastArgs("WremFileProgress"), "s:m1");
  core_.answer("WremFileProgress", "");
  EXPECT_FALSE(fileProgressOf(e, "f:x"));
  EXPECT_FALSE(fileProgress(e, "f:x"));
  fileCancel(e, "f:abc");
  EXPECT_EQ(core_.lastArgs("WremFileCancel"), "f:abc");
  EXPECT_EQ(core_.live(), 0);
}

TEST_F(TorWeb, TheCrashFileIsSetOnlyWhileTracing) {
  WremEngine e;
  EXPECT_EQ(setUpCrashFile(e, std::nullopt), std::nullopt);
  EXPECT_EQ(core_.calls("WremTraceCrash"), 0);
  core_.answer("WremTraceCrash", "ok");
  EXPECT_EQ(setUpCrashFile(e, std::string("/home/u/.velmo")), "engine crash file on");
  EXPECT_EQ(core_.lastArgs("WremTraceCrash"), "/home/u/.velmo/engine-crash.txt");
  core_.answer("WremTraceCrash", "error: cannot write");
  EXPECT_EQ(setUpCrashFile(e, std::string("/home/u/.velmo")), "engine crash file off");
  EXPECT_FALSE(traceCrash(e, "/x"));
}

TEST(TorWebOlderCore, AMissingCrashExportIsOffNotAFailure) {
  FakeNet2 bare("fake_net2_wrem_bare.so");
  bare.reset();
  setWremLibraryForTesting(bare.handle());
  {
    WremEngine e;
    EXPECT_FALSE(traceCrash(e, "/x/engine-crash.txt"));
    EXPECT_EQ(setUpCrashFile(e, std::string("/x")), "engine crash file off");
  }
  setWremLibraryForTesting(nullptr);
}

}  // namespace
}  // namespace velmo::engine::net2test
