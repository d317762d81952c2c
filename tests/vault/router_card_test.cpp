// Router cards and their JSON forms.
#include <gtest/gtest.h>

#include "vault/router_card.h"

namespace velmo::vault {
namespace {

const std::string kKey66 = "05" + std::string(64, 'a');
const std::string kSeed64(64, 'b');

TEST(RouterCards, ACardRoundTripsAndAnOlderCardWithoutVkIsIncomplete) {
  RouterCard c;
  c.id = "peer";
  c.onion = "x.onion";
  c.xpub = std::string(64, 'c');
  c.backPaired = true;
  c.blocked = true;
  c.blockFrom = 3 * kDayMs + 1;
  c.verifiedKey = "abc";
  c.shots = ShotsWord{true, 1'700'000'000'000};
  HiddenDevices d;
  d.identityKey = kKey66;
  d.ident = 2;
  d.entries.push_back({3, 4, kKey66, true, kSeed64});
  c.devices = d;
  const OJson j = c.toJson();
  EXPECT_EQ(j.dump(),
            R"({"h":"peer","o":"x.onion","x":")" + c.xpub +
                R"(","bp":1,"bl":1,"bs":345600000,"vk":"abc","ss":{"o":1,"a":"1700000000000"},"dv":{"k":")" + kKey66 +
                R"(","i":2,"p":[[3,4,")" + kKey66 + R"(",")" + kSeed64 + R"(",1]]}})");
  auto back = RouterCard::fromJson(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, "peer");
  EXPECT_TRUE(back->complete);
  EXPECT_EQ(back->blockFrom, 4 * kDayMs);
  EXPECT_EQ(back->shots, c.shots);
  EXPECT_EQ(back->devices, c.devices);

  OJson old = j;
  old.erase("vk");
  auto incomplete = RouterCard::fromJson(old);
  ASSERT_TRUE(incomplete);
  EXPECT_FALSE(incomplete->complete);
  EXPECT_FALSE(incomplete->verifiedKey);
  auto again = RouterCard::fromJson(incomplete->toJson());
  EXPECT_TRUE(again->complete);
  EXPECT_EQ(incomplete->toJson()["vk"], "");
}

TEST(RouterCards, BlockStartsRoundUpToTheDayAndNeedTheBlockFlag) {
  RouterCard c;
  c.id = "p";
  c.blocked = true;
  c.blockFrom = 5 * kDayMs;
  EXPECT_EQ(c.toJson()["bs"], 5 * kDayMs);
  c.blockFrom = 5 * kDayMs + 1;
  EXPECT_EQ(c.toJson()["bs"], 6 * kDayMs);
  c.blocked = false;
  EXPECT_FALSE(c.toJson().contains("bs"));
  OJson read = OJson::parse(R"({"h":"p","bs":86400000,"vk":""})");
  EXPECT_FALSE(RouterCard::fromJson(read)->blockFrom);
  read["bl"] = 1;
  EXPECT_EQ(RouterCard::fromJson(read)->blockFrom, kDayMs);
  // Without a rule the card writes an off rule of stamp 0.
  EXPECT_EQ(c.toJson()["ss"].dump(), R"({"o":0,"a":"0000000000000"})");
}

TEST(RouterCards, CardsWithoutAnIdAndBadDeviceEntriesAreRefused) {
  EXPECT_FALSE(RouterCard::fromJson(OJson::parse(R"({"h":""})")));
  EXPECT_FALSE(RouterCard::fromJson(OJson::parse(R"([1])")));
  EXPECT_EQ(RouterCard::fromJson(OJson::parse(R"({"h":""})"), std::string("named"))->id, "named");
  EXPECT_EQ(RouterCard::fromJson(OJson::parse(R"({"vk":"ABC"})"), std::string("n"))->verifiedKey, "abc");

  const std::string upper = "05" + std::string(64, 'A');
  const OJson bad = OJson::array({
      OJson::array({0, 1, kKey66, "", 0}),
      OJson::array({128, 1, kKey66, "", 0}),
      OJson::array({1, 1, kKey66.substr(1), "", 0}),
      OJson::array({1, 1, upper, "", 0}),
      OJson::array({1, 1, kKey66, std::string(63, 'b'), 0}),
      OJson::array({1, 1, kKey66, ""}),
      OJson::array({2, 5, kKey66, "", 1}),
  });
  OJson dv = {{"k", kKey66}, {"i", 0}, {"p", bad}};
  auto d = HiddenDevices::fromJson(dv);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->entries.size(), 1u);
  EXPECT_EQ(d->entries[0].their, 2);
  EXPECT_TRUE(d->entries[0].opener);
  EXPECT_FALSE(d->entries[0].seed);
  EXPECT_FALSE(HiddenDevices::fromJson(OJson{{"k", kKey66}, {"i", 0}, {"p", OJson::array()}}));
  EXPECT_TRUE(HiddenDevices::fromJson(OJson{{"k", kKey66}, {"i", 0}, {"p", OJson::array()}, {"r", 1}}));
  EXPECT_FALSE(HiddenDevices::fromJson(OJson{{"k", upper}, {"i", 0}, {"p", OJson::array()}, {"r", 1}}));
}

TEST(RouterCards, ChatRefsGroupAndHidingCards) {
  const ChatRef p{"x", false};
  const ChatRef g{"x", true};
  EXPECT_FALSE(p == g);
  EXPECT_EQ(p.text(), "p:x");
  EXPECT_EQ(g.text(), "g:x");
  RouterCard a;
  a.id = "a";
  EXPECT_EQ(OJson::parse(groupCard({a}))["m"][0]["h"], "a");
  EXPECT_EQ(OJson::parse(hidingCard(R"({"h":"a"})", {"media/x.jpg"}))["mv"][0], "media/x.jpg");
  EXPECT_EQ(OJson::parse(hidingCard("[1]", {}))["mv"], OJson::array());
  EXPECT_THROW(hidingCard("nope", {}), std::exception);
  EXPECT_TRUE(readCard(std::nullopt).is_object());
  EXPECT_TRUE(readCard(std::string("{")).empty());
  EXPECT_FALSE(ShotsWord::fromWire(OJson{{"o", 2}, {"a", "0000000000000"}}));
  EXPECT_FALSE(ShotsWord::fromWire(OJson{{"o", 1}, {"a", "123"}}));
  EXPECT_EQ(ShotsWord::fromWire(OJson{{"o", 1}, {"a", "0000000000123"}})->stamp, 123);
}

}  // namespace
}  // namespace velmo::vault
