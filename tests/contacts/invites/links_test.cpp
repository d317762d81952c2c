// Share links: the v4 link of a frame, the strict reader, the older forms and
// the web form both ways.
#include "contacts/invite_links.h"

#include <gtest/gtest.h>

#include "runtime/encoding.h"

using namespace velmo;
using namespace velmo::contacts;
using signal::Bytes;

namespace {
Bytes bytesOf(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0xF8 + i * 7);
  return b;
}
}  // namespace

TEST(InviteLinks, TheV4LinkIsUrlSafeBase64WithoutPadding) {
  EXPECT_EQ(inviteLink(Bytes{0xFB}), "velmo://share?v=4&i=-w");
  EXPECT_EQ(inviteLink(Bytes{0xFF, 0xFF}), "velmo://share?v=4&i=__8");
  EXPECT_EQ(inviteOfLink("velmo://share?v=4&i=-w"), std::optional<Bytes>(Bytes{0xFB}));
  // Lengths 4k, 4k+2 and 4k+3 decode and come back; the frame survives the trip.
  for (std::size_t n : {3u, 4u, 5u, 96u, 97u, 98u}) {
    const Bytes b = bytesOf(n);
    const std::string link = inviteLink(b);
    EXPECT_EQ(link.substr(20).find('='), std::string::npos) << link;
    EXPECT_EQ(inviteOfLink(link), std::optional<Bytes>(b)) << n;
    EXPECT_TRUE(isV4Link(link));
  }
}

TEST(InviteLinks, TheStrictReaderTakesOnlyTheCanonicalForm) {
  const std::string i = rt::toBase64(bytesOf(7), rt::Base64::urlNoPad);  // 10 characters
  ASSERT_EQ(i.size() % 4, 2u);
  const std::string good = "velmo://share?v=4&i=" + i;
  ASSERT_TRUE(inviteOfLink(good));
  struct Case {
    std::string text;
    bool reads;
    bool v4;  // what isV4Link says
  };
  const std::vector<Case> cases = {
      {good, true, true},
      {good + "\n", true, true},
      {"  " + good + "\t", true, true},
      {"velmo://share?i=" + i + "&v=4", false, true},            // keys in the other order
      {good + "&x=1", false, true},                               // a third key
      {"velmo://share?v=4&v=4&i=" + i, false, true},              // a key twice
      {good + "==", false, true},                                 // padding
      {"velmo://share?v=4&i=" + i.substr(0, 5) + " " + i.substr(5), false, true},  // a space inside
      {"velmo://share?v=4&i=" + i + "A", true, true},             // 4k+3, canonical
      {"velmo://share?v=4&i=" + i + "B", false, true},            // 4k+3 with stray bits
      {"velmo://share?v=4&i=" + i.substr(0, 9), false, true},     // 4k+1
      {"velmo://share?v=4&i=" + i.substr(0, 4) + "+" + i.substr(5), false, true},  // standard alphabet
      {"velmo://share?v=4&i=" + i.substr(0, 4) + "/" + i.substr(5), false, true},
      {"velmo://share?v=4&i=", false, true},
      {"velmo://share?v=3&i=" + i, false, false},
      {"velmo://share?v=4&i=" + i + "#x", false, true},          // a fragment
      {"velmo://share?v=%34&i=" + i, false, true},                // an escaped value
      {"velmo://share?v=4&i=%zz", false, false},                  // not a URI query
      {"https://share?v=4&i=" + i, false, false},
      {"xvelmo://share?v=4&i=" + i, false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inviteOfLink(c.text).has_value(), c.reads) << "[" << c.text << "]";
    EXPECT_EQ(isV4Link(c.text), c.v4) << "[" << c.text << "]";
  }
}

TEST(InviteLinks, OlderFormsAndTheWebFormBothWays) {
  EXPECT_EQ(wremUriV2("ID", "on.onion", "QkE="), "velmo://share?id=ID&onion=on.onion&v=2&bundle=QkE=");
  EXPECT_EQ(wremUriV3("ID", "on", "B", "ff"), "velmo://share?id=ID&onion=on&v=3&bundle=B&fc=ff");
  EXPECT_EQ(wremUriV3OrV2("ID", "on", "B", "ff"), "velmo://share?id=ID&onion=on&v=3&bundle=B&fc=ff");
  EXPECT_EQ(wremUriV3OrV2("ID", "on", "B", ""), "velmo://share?id=ID&onion=on&v=2&bundle=B");
  EXPECT_EQ(wremUriV3OrV2("ID", "on", "B", "error: no key"), "velmo://share?id=ID&onion=on&v=2&bundle=B");

  const std::string link = "velmo://share?v=4&i=ab-_9";
  const auto web = webInviteOf(link);
  ASSERT_TRUE(web);
  EXPECT_EQ(*web, "https://velmo.app/i#v=4&i=ab-_9");
  EXPECT_EQ(velmoInviteOf(*web), link);
  EXPECT_EQ(webInviteOf("velmo://share?"), std::nullopt);
  EXPECT_EQ(webInviteOf("velmo://share?v=4#x"), std::nullopt);
  EXPECT_EQ(webInviteOf("velmo://share?v=4 &i=x"), std::nullopt);
  EXPECT_EQ(webInviteOf("https://velmo.app/i#v=4"), std::nullopt);

  struct Case {
    std::string text, back;
  };
  const std::vector<Case> cases = {
      {"see https://velmo.app/i#v=4&i=AB", "see velmo://share?v=4&i=AB"},
      {"HTTPS://Velmo.App/I?v=4&i=AB", "velmo://share?v=4&i=AB"},
      {"(https://velmo.app/i#v=4&i=AB)", "(velmo://share?v=4&i=AB)"},
      {"<https://velmo.app/i#a=1>", "<velmo://share?a=1>"},
      {"\"https://velmo.app/i#a=1\" 'https://velmo.app/i#b=2'", "\"velmo://share?a=1\" 'velmo://share?b=2'"},
      {"\xE2\x80\x8Fhttps://velmo.app/i#a=1", "\xE2\x80\x8Fvelmo://share?a=1"},
      {"\xE2\x81\xA8https://velmo.app/i#a=1", "\xE2\x81\xA8velmo://share?a=1"},
      {"\xC2\xA0https://velmo.app/i#a=1", "\xC2\xA0velmo://share?a=1"},
      {"xhttps://velmo.app/i#v=4&i=AB", "xhttps://velmo.app/i#v=4&i=AB"},  // glued to a letter
      {"https://velmo.app/i#", "https://velmo.app/i#"},                    // nothing after "#"
      {"https://velmo.app/ix#a=1", "https://velmo.app/ix#a=1"},
      {"https://other.app/i#a=1", "https://other.app/i#a=1"},
      {"a https://velmo.app/i#a=1,b https://velmo.app/i?c=%41",
       "a velmo://share?a=1,b velmo://share?c=%41"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmoInviteOf(c.text), c.back) << c.text;
}

TEST(InviteLinks, OnlyTheDevelopersLastingInvitesAreTimeless) {
  const std::string dev(64, 'd');
  auto devKeys = [&dev](const std::string& x) { return x == dev; };
  signal::LsInvite inv;
  inv.identityKey = *rt::fromHex("05" + dev);
  EXPECT_TRUE(devInviteTimeless(inv, devKeys));
  inv.flags = 1;  // one-time
  EXPECT_FALSE(devInviteTimeless(inv, devKeys));
  inv.flags = 2;
  EXPECT_TRUE(devInviteTimeless(inv, devKeys));
  inv.identityKey[0] = 6;
  EXPECT_FALSE(devInviteTimeless(inv, devKeys));
  inv.identityKey = *rt::fromHex(dev);  // 32 bytes
  EXPECT_FALSE(devInviteTimeless(inv, devKeys));
  inv.identityKey = *rt::fromHex("05" + std::string(64, 'e'));
  EXPECT_FALSE(devInviteTimeless(inv, devKeys));
  EXPECT_FALSE(devInviteTimeless(inv, nullptr));
}
