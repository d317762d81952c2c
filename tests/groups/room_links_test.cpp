// Room links read and written, links found in free text, room frames stripped
// of the everyday identity, the frame place, the entry hashes every device must
// agree on, the join state, the record of ended rooms, the door rule and the
// words of lifetimes and countdowns.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "groups/room_links.h"
#include "runtime/clock.h"

namespace velmo::groups {
namespace {

const std::string kPub(64, 'a');
const std::string kFc(64, 'b');

std::string linkWith(const std::string& query) { return "velmo://room?" + query; }
std::string goodQuery() { return "id=r1&n=Book+club&exp=1900000000000&pub=" + kPub + "&fc=" + kFc; }

TEST(RoomLinkParse, ReadsTheFieldsOfASoundLink) {
  auto link = RoomLink::parse("  \n" + linkWith(goodQuery() + "&cap=12") + " \t");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->id, "r1");
  EXPECT_EQ(link->name, "Book club");
  EXPECT_EQ(link->expiresAt, 1900000000000);
  EXPECT_EQ(link->pub, kPub);
  EXPECT_EQ(link->fc, kFc);
  EXPECT_EQ(link->cap, 12);
}

TEST(RoomLinkParse, RefusesEveryUnsoundLink) {
  const std::string exp = "&exp=1900000000000";
  const std::string keys = "&pub=" + kPub + "&fc=" + kFc;
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"exp missing", linkWith("id=r1&n=x" + keys)},
      {"exp not a number", linkWith("id=r1&exp=soon" + keys)},
      {"exp with a fraction", linkWith("id=r1&exp=1.5" + keys)},
      {"empty id", linkWith("id=" + exp + keys)},
      {"no id", linkWith(exp.substr(1) + keys)},
      {"upper-case pub", linkWith("id=r1" + exp + "&pub=" + std::string(64, 'A') + "&fc=" + kFc)},
      {"pub of 63", linkWith("id=r1" + exp + "&pub=" + std::string(63, 'a') + "&fc=" + kFc)},
      {"fc of 63", linkWith("id=r1" + exp + "&pub=" + kPub + "&fc=" + std::string(63, 'b'))},
      {"fc of 65", linkWith("id=r1" + exp + "&pub=" + kPub + "&fc=" + std::string(65, 'b'))},
      {"no fc", linkWith("id=r1" + exp + "&pub=" + kPub)},
      {"a share link", "velmo://share?" + goodQuery()},
      {"more text after a space", linkWith(goodQuery()) + " see you"},
      {"more text after a direction mark", linkWith(goodQuery()) + "\u200Fsee"},
      {"text before it", "join " + linkWith(goodQuery())},
      {"a broken percent escape", linkWith(goodQuery() + "&n=%zz")},
      {"nothing", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(RoomLink::parse(c.text)) << c.what;
}

TEST(RoomLinkParse, AcceptsADoorKeyOfAnySixtyFourCharactersAndAnUnreadableCapAsNone) {
  auto link = RoomLink::parse(linkWith("id=r1&exp=5&pub=" + kPub + "&fc=" + std::string(64, 'z') + "&cap=many"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->fc, std::string(64, 'z'));
  EXPECT_FALSE(link->cap);
}

TEST(RoomLinkName, CleansNamesAsLinksShowThem) {
  std::string emoji60;
  for (int i = 0; i < 60; ++i) emoji60 += "\U0001F600";
  std::string emoji48;
  for (int i = 0; i < 48; ++i) emoji48 += "\U0001F600";
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"  Book \t\n club  ", "Book club"},
      {"a\u0007b\u202Ec", "abc"},               // control and format characters go
      {"a \u200B b", "a b"},                      // spaces brought together collapse
      {"zw\u200Cnj", "zw\u200Cnj"},               // the non-joiner stays
      {family + " room", family + " room"},       // the joiner inside an emoji stays
      {emoji60, emoji48},                         // 48 user-perceived characters
      {std::string(47, 'x') + " yz", std::string(47, 'x')},  // no trailing space after the cut
      {" \u0001\u200E\t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(roomLinkName(c.in), c.out) << c.in;
}

TEST(RoomLinkParse, ANameOfOnlySpaceAndControlsBecomesRoom) {
  auto link = RoomLink::parse(linkWith("id=r1&n=+%01%E2%80%8F+&exp=5&pub=" + kPub + "&fc=" + kFc));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name, "Room");
}

TEST(RoomLinkEncode, WritesTheParametersInOrderAndReadsBackTheSameLink) {
  RoomLink link{.id = "r 1", .name = "Tom & Jérôme's café", .expiresAt = 1900000000000, .pub = kPub, .fc = kFc};
  const std::string text = link.encode();
  EXPECT_EQ(text, "velmo://room?id=r+1&n=Tom+%26+J%C3%A9r%C3%B4me's+caf%C3%A9&exp=1900000000000&pub=" + kPub +
                      "&fc=" + kFc);
  EXPECT_EQ(RoomLink::parse(text), link);
  link.cap = 40;
  EXPECT_EQ(link.encode().substr(link.encode().size() - 7), "&cap=40");
  EXPECT_EQ(RoomLink::parse(link.encode()), link);
}

TEST(VelmoLinks, FindsLinksUpToSpaceOrADirectionMark) {
  const std::string room = linkWith(goodQuery());
  struct Case {
    const char* what;
    std::string text;
    std::vector<VelmoLinkMatch> links;
  };
  const std::vector<Case> cases = {
      {"none", "no links here velmo:// velmo://room?", {}},
      {"one inside words", "see " + room + " now", {{4, room}}},
      {"ends at a right-to-left mark", room + "\u200Fafter", {{0, room}}},
      {"ends at an isolate", "x" + room + "\u2069", {{1, room}}},
      {"ends at a no-break space", room + "\u00A0x", {{0, room}}},
      {"two kinds", "velmo://share?a=1\nvelmo://room?b=2", {{0, "velmo://share?a=1"}, {18, "velmo://room?b=2"}}},
      {"a bare prefix is skipped", "velmo://room? velmo://room?x", {{14, "velmo://room?x"}}},
      {"other schemes are not links", "velmo://add?x=1 https://a", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmoLinksIn(c.text), c.links) << c.what;
    EXPECT_EQ(firstVelmoLink(c.text), c.links.empty() ? std::nullopt : std::optional(c.links[0].text)) << c.what;
  }
}

TEST(RoomKeys, LookAndTag) {
  EXPECT_TRUE(looksLikeRoomKey(std::string(32, '0') + std::string(32, 'f')));
  EXPECT_FALSE(looksLikeRoomKey(std::string(63, 'a')));
  EXPECT_FALSE(looksLikeRoomKey(std::string(63, 'a') + "g"));
  EXPECT_EQ(roomTag(kPub), "aaaaaa");
  EXPECT_EQ(roomTag("abc"), "abc");
}

TEST(RoomFrames, TakeTheRoomKeyAndLoseTheEverydayIdentity) {
  const std::string key = std::string(64, 'c');
  const std::string env =
      R"(wrem/1:{"v":1,"h":"me","o":"x.onion","t":"hi","x":"xk","e":"ed","p":"pp","bg":1,"av":"a","rp":[],"cp":{},"z":2})";
  auto frame = roomFrame(env, key, 7);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, "wrem/1:{\"v\":1,\"h\":\"" + key + "\",\"t\":\"hi\",\"x\":\"" + key + "\",\"z\":2,\"rn\":7}");

  auto bare = roomFrame(R"(wrem/1:{"t":"hi","e":"ed"})", key);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "wrem/1:{\"t\":\"hi\",\"h\":\"" + key + "\",\"x\":\"" + key + "\"}");

  for (const char* bad : {"wrem/1:[1]", "wrem/1:{", "wrem/2:{}", "hello"}) EXPECT_FALSE(roomFrame(bad, key)) << bad;
}

TEST(RoomFrames, PlaceByNumberAndShrinking) {
  struct Case {
    const char* env;
    RoomFramePlace place;
  };
  const std::vector<Case> cases = {
      {R"(wrem/1:{"rn":3})", {3, false}},
      {R"(wrem/1:{"rn":0})", {std::nullopt, false}},
      {R"(wrem/1:{"rn":-2})", {std::nullopt, false}},
      {R"(wrem/1:{"rn":2.5})", {std::nullopt, false}},
      {R"(wrem/1:{"rn":"4"})", {std::nullopt, false}},
      {R"(wrem/1:{"rn":1,"gc":{"t":"leave"}})", {1, true}},
      {R"(wrem/1:{"gc":{"t":"remove"}})", {std::nullopt, true}},
      {R"(wrem/1:{"gc":{"t":"add"}})", {std::nullopt, false}},
      {R"(wrem/1:{"gc":"leave"})", {std::nullopt, false}},
      {R"(wrem/1:["rn"])", {std::nullopt, false}},
      {"not a frame", {std::nullopt, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(roomFramePlace(c.env), c.place) << c.env;
}

// The expected digests were computed apart from this code, from the JSON texts
// the comments show.
TEST(RoomEntries, HashesEveryDeviceComputesAlike) {
  // ["room-late-uid","r1","u1"]
  EXPECT_EQ(roomUidPart("r1", "u1"), "915d2109fec75ec3");
  // ... followed by ["room-late-body","r1","u1","b\n\""]
  EXPECT_EQ(roomEntry("r1", "u1", "b\n\""), "915d2109fec75ec3a36c666ae942ce03");
  // ["hi",null,null,"a.png",null,null,null]
  EXPECT_EQ(roomTextBody({.text = "hi", .fileName = "a.png"}),
            "580d5156087c02cb312d801c0f60f3d51d71f521739ff27aaeb199a7056afec4");
  // ["",null,null,null,null,null,null]
  EXPECT_EQ(roomTextBody({}), "ddbdb221dc09c5a7f5ed62f0775217a488dcb26a1ac3ce163c4e43a55c572b15");
  EXPECT_EQ(roomFileBody(3, "a b.pdf", nullptr, "ff"), R"(["file",3,"a b.pdf",null,"ff"])");
  EXPECT_EQ(roomFileBody(1, "\x01", "t", "00"), R"(["file",1,"\u0001","t","00"])");
}

TEST(RoomEntries, SliceDigestReadsEachSliceInTurnAndMarksMissingOnes) {
  const std::map<std::int64_t, std::string> slices = {{0, "ab"}, {2, "\u00E9"}, {3, "\U0001F600"}};
  std::vector<std::int64_t> asked;
  auto digest = roomSliceDigest(4, [&](std::int64_t i) -> rt::Task<std::optional<std::string>> {
    asked.push_back(i);
    auto it = slices.find(i);
    return rt::ready(it == slices.end() ? std::optional<std::string>() : std::optional(it->second));
  });
  ASSERT_TRUE(digest.done());
  // "2:ab" "-1:" "1:é" "2:😀" (lengths in UTF-16 units)
  EXPECT_EQ(digest.get(), "a8f0c3f2a84e93ded1c15f79b8fb9260796a9a4d5dceceb0254c53f1961134b6");
  EXPECT_EQ(asked, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

TEST(RoomJoins, StateByAgeOfThePendingJoin) {
  const std::int64_t now = 1'000'000;
  EXPECT_EQ(roomJoinState(std::nullopt, now), RoomJoin::live);
  EXPECT_EQ(roomJoinState(0, now), RoomJoin::live);
  EXPECT_EQ(roomJoinState(-5, now), RoomJoin::live);
  EXPECT_EQ(roomJoinState(now, now), RoomJoin::waiting);
  EXPECT_EQ(roomJoinState(now - 119'999, now), RoomJoin::waiting);
  EXPECT_EQ(roomJoinState(now - 120'000, now), RoomJoin::silent);
  EXPECT_EQ(roomJoinState(now + 1, now), RoomJoin::silent);
}

TEST(RoomDoors, APendingJoinFollowsANewerDoorOnlyWhenSilentOrFull) {
  const std::int64_t now = 10'000'000;
  const RoomLink link{.id = "r1", .name = "R", .expiresAt = 1, .pub = kPub, .fc = kFc};
  const RoomDoorRow silentRow{.roomPub = std::string(64, 'e'), .joiningAt = now - 200'000, .creatorPub = kPub,
                              .fcPk = std::string(64, 'd')};
  EXPECT_TRUE(doorMovable(silentRow, link, now, false));
  auto waiting = silentRow;
  waiting.joiningAt = now - 1'000;
  EXPECT_FALSE(doorMovable(waiting, link, now, false));
  EXPECT_TRUE(doorMovable(waiting, link, now, true));
  auto sameDoor = silentRow;
  sameDoor.fcPk = kFc;
  EXPECT_FALSE(doorMovable(sameDoor, link, now, true));
  auto otherCreator = silentRow;
  otherCreator.creatorPub = std::string(64, 'f');
  EXPECT_FALSE(doorMovable(otherCreator, link, now, true));
  auto joined = silentRow;
  joined.joiningAt.reset();
  EXPECT_FALSE(doorMovable(joined, link, now, true));
  auto notRoom = silentRow;
  notRoom.roomPub.reset();
  EXPECT_FALSE(doorMovable(notRoom, link, now, true));
}

TEST(RoomsEnded, AnsweredUntilTheEndTimeAndThenForgotten) {
  rt::VirtualClock clock;
  rt::installClock(&clock);
  EndedRooms rooms;
  int told = 0;
  rooms.addListener([&] { ++told; });
  const std::int64_t end = clock.nowMs() + 1'000;
  rooms.note("c1", "r1", end);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(rooms.ended("c1", "r1"));
  EXPECT_FALSE(rooms.ended("c2", "r1"));
  EXPECT_FALSE(rooms.ended("c1", "r2"));
  clock.advance(1'000);
  EXPECT_FALSE(rooms.ended("c1", "r1"));
  clock.setWallMs(end - 500);  // gone for good, even when the clock steps back
  EXPECT_FALSE(rooms.ended("c1", "r1"));
  rt::installClock(nullptr);
}

constexpr std::int64_t kS = 1'000;
constexpr std::int64_t kM = 60 * kS;
constexpr std::int64_t kH = 60 * kM;
constexpr std::int64_t kD = 24 * kH;

TEST(RoomWords, CountdownLabelToneAndTick) {
  struct Case {
    std::int64_t left;
    const char* label;
    CountdownTone tone;
    std::int64_t tick;
  };
  const std::vector<Case> cases = {
      {-1, "Expired", CountdownTone::rose, kS},
      {0, "0:00", CountdownTone::rose, kS},
      {4 * kM + 5 * kS, "4:05", CountdownTone::rose, kS},
      {4 * kM + 59 * kS, "4:59", CountdownTone::rose, kS},
      {5 * kM, "5m", CountdownTone::amber, kM},
      {59 * kM + 59 * kS, "59m", CountdownTone::amber, kM},
      {kH, "1h", CountdownTone::calm, kM},
      {2 * kH + 5 * kM, "2h 5m", CountdownTone::calm, kM},
      {25 * kH, "1d 1h", CountdownTone::calm, kM},
      {2 * kD, "2d", CountdownTone::calm, kM},
      {2 * kD + 59 * kM, "2d", CountdownTone::calm, kM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countdownLabel(c.left), c.label) << c.left;
    EXPECT_EQ(countdownTone(c.left), c.tone) << c.left;
    EXPECT_EQ(countdownTickMs(c.left), c.tick) << c.left;
  }
}

TEST(RoomWords, LifetimesInWordsAndShortLabels) {
  struct Case {
    std::int64_t life;
    const char* words;
    const char* label;
  };
  const std::vector<Case> cases = {
      {90 * kS, "a minute", "0h"},
      {10 * kM, "10 minutes", "0h"},
      {kH, "an hour", "1h"},
      {90 * kM, "about an hour", "1h"},
      {3 * kH, "3 hours", "3h"},
      {3 * kH + 30 * kM, "about 3 hours", "3h"},
      {kD, "24 hours", "24h"},
      {36 * kH, "1 day", "36h"},
      {48 * kH, "2 days", "2d"},
      {7 * kD, "7 days", "7d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expiryWords(c.life), c.words) << c.life;
    EXPECT_EQ(expiryLabel(c.life), c.label) << c.life;
  }
}

}  // namespace
}  // namespace velmo::groups
