// Drop and need frames: the rules of a received offer, the sending side's
// reading without a token, the fetch job, and the need frame's validation.
#include <gtest/gtest.h>

#include "messaging/wire/frames.h"

using namespace velmo::messaging;
using nlohmann::json;

namespace {
json goodDrop() {
  return json{{"h", "f1"},
              {"i", std::string(32, 'a')},
              {"k", std::string(64, 'b')},
              {"s", 70'000},
              {"c", 2},
              {"d", std::string(64, 'c')},
              {"t", std::string(64, 'd')}};
}
}  // namespace

TEST(DropFrame, PaddedChunkCounts) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {1, 1}, {16, 16}, {17, 18}, {31, 32}, {32, 32}, {33, 36}, {63, 64}, {65, 72}, {800, 832}, {801, 832}, {832, 832}, {833, 896}};
  for (auto [n, want] : cases) EXPECT_EQ(dropPadChunks(n), want) << n;
}

TEST(DropFrame, Validation) {
  ASSERT_TRUE(DropFrame::fromWire(goodDrop()));
  struct Case {
    const char* name;
    const char* key;
    json value;
  };
  const std::vector<Case> bad = {
      {"other host", "h", "f2"},
      {"upper-case id", "i", std::string(31, 'a') + "A"},
      {"short id", "i", std::string(31, 'a')},
      {"short key", "k", std::string(63, 'b')},
      {"digest not hex", "d", std::string(63, 'c') + "g"},
      {"size 0", "s", 0},
      {"size above 50 MiB", "s", 52'428'801},
      {"size as text", "s", "70000"},
      {"size with a fraction", "s", 70000.5},
      {"chunk count off", "c", 3},
      {"token short", "t", std::string(63, 'd')},
  };
  for (const auto& c : bad) {
    json j = goodDrop();
    j[c.key] = c.value;
    EXPECT_FALSE(DropFrame::fromWire(j)) << c.name;
  }
  json big = goodDrop();
  big["s"] = 52'428'800;
  big["c"] = dropPadChunks(800);
  EXPECT_TRUE(DropFrame::fromWire(big));
  EXPECT_FALSE(DropFrame::fromWire(json::array()));
}

TEST(DropFrame, TheSendingSideReadsWithoutAToken) {
  json j = goodDrop();
  j.erase("t");
  EXPECT_FALSE(DropFrame::fromWire(j));
  const auto f = DropFrame::_parse(j, false);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->token);
  EXPECT_FALSE(f->toWire().contains("t"));
  EXPECT_EQ(f->toWire().dump(), R"({"h":"f1","i":")" + std::string(32, 'a') + R"(","k":")" + std::string(64, 'b') +
                                    R"(","s":70000,"c":2,"d":")" + std::string(64, 'c') + R"("})");
  j["t"] = 5;
  EXPECT_TRUE(DropFrame::_parse(j, false));
  const DropFrame withToken = f->withToken(std::string(64, 'e'));
  EXPECT_EQ(withToken.toWire()["t"], std::string(64, 'e'));
  EXPECT_EQ(DropFrame::fromWire(json::parse(withToken.toWire().dump())), withToken);
}

TEST(DropFrame, FetchJobs) {
  const auto f = DropFrame::_parse(goodDrop(), false);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->fetchJob("/tmp/x"), R"({"host":"f1","id":")" + std::string(32, 'a') + R"(","key":")" +
                                       std::string(64, 'b') + R"(","size":70000,"chunks":2,"path":"/tmp/x","token":")" +
                                       std::string(64, 'd') + R"(","sum":")" + std::string(64, 'c') +
                                       R"(","blind":false})");
  DropFrame noToken = *f;
  noToken.token.reset();
  EXPECT_EQ(noToken.fetchJob("/p", true), R"({"host":"f1","id":")" + std::string(32, 'a') +
                                              R"(","size":70000,"chunks":2,"path":"/p","token":"","blind":true})");
}

TEST(NeedFrame, Validation) {
  EXPECT_EQ(NeedFrame::fromJson(json::parse(R"({"u":"m","i":[3,1,3]})")), (NeedFrame{"m", {1, 3}}));
  EXPECT_EQ(NeedFrame::fromJson(json::parse(R"({"u":"m","i":[0,99999]})")), (NeedFrame{"m", {0, 99999}}));
  std::vector<int> two00(200);
  for (int i = 0; i < 200; ++i) two00[i] = i;
  EXPECT_TRUE(NeedFrame::fromJson(json{{"u", "m"}, {"i", two00}}));
  two00.push_back(200);
  const std::vector<json> bad = {
      json::parse(R"({"u":"m","i":[1,"2"]})"),
      json::parse(R"({"u":"m","i":[100000]})"),
      json::parse(R"({"u":"m","i":[-1]})"),
      json::parse(R"({"u":"m","i":[1.5]})"),
      json::parse(R"({"u":"m","i":[]})"),
      json::parse(R"({"u":"","i":[1]})"),
      json::parse(R"({"u":5,"i":[1]})"),
      json::parse(R"({"i":[1]})"),
      json{{"u", std::string(129, 'm')}, {"i", {1}}},
      json{{"u", "m"}, {"i", two00}},
      json::parse(R"([1])"),
  };
  for (const auto& j : bad) EXPECT_FALSE(NeedFrame::fromJson(j)) << j.dump();
  EXPECT_TRUE(NeedFrame::fromJson(json{{"u", std::string(128, 'm')}, {"i", {1}}}));
  EXPECT_EQ(NeedFrame({"m", {1, 3}}).toJson().dump(), R"({"u":"m","i":[1,3]})");
}
