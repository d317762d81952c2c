// The readers of share links and v4 invites, and the texts of refused invites.
#include "intake_kit.h"

namespace velmo::contacts::intake_test {
namespace {

TEST(IntakeReaders, ThreeWordIds) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {
      {"amber-fox-lake", true},   {"a-b-c", true},          {"abcdefghijklmnop-b-c", true},
      {"abcdefghijklmnopq-b-c", false}, {"amber-fox", false}, {"amber-fox-lake-sun", false},
      {"Amber-fox-lake", false},  {"amber--lake", false},   {"amber-fox-", false},
      {"-fox-lake", false},       {"amber-f0x-lake", false}, {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(threeWordId(c.id), c.ok) << c.id;
}

TEST(IntakeReaders, OlderShareLinks) {
  IntakeFakeNeeds n;
  const std::string x = xpubOf('a');
  const std::string fc64(64, 'f');
  struct Case {
    std::string link;
    std::optional<LinkFields> want;
  } cases[] = {
      // Version 1: id, onion and xpub; no "v".
      {"velmo://share?id=amber-fox-lake&onion=o.onion&xpub=" + x,
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"xpub", x}, {"v", "1"}}},
      // An unknown version with an xpub reads as version 1.
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=7&xpub=" + x,
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"xpub", x}, {"v", "1"}}},
      // Version 2, with a standard base64 bundle ("+" and "/" kept as they are).
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=2&bundle=ab+c/d==",
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"bundle", "ab+c/d=="}, {"v", "2"}}},
      // Version 3: fc only when exactly 64 characters.
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=3&bundle=b&fc=" + fc64,
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"bundle", "b"}, {"fc", fc64}, {"v", "3"}}},
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=3&bundle=b&fc=" + fc64 + "0",
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"bundle", "b"}, {"v", "3"}}},
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=3&bundle=b&fc=" + fc64.substr(1),
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"bundle", "b"}, {"v", "3"}}},
      // Trimmed; the web form turns back into the app link.
      {"  velmo://share?id=amber-fox-lake&onion=o.onion&xpub=" + x + "\n",
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"xpub", x}, {"v", "1"}}},
      {"\xC2\xA0velmo://share?id=amber-fox-lake&onion=o.onion&xpub=" + x + "\xE3\x80\x80",
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"xpub", x}, {"v", "1"}}},
      {"https://web.test/i#id=amber-fox-lake&onion=o.onion&xpub=" + x,
       LinkFields{{"id", "amber-fox-lake"}, {"onion", "o.onion"}, {"xpub", x}, {"v", "1"}}},
      // Refused: a key twice, a space inside, missing keys, a badly shaped id, another scheme.
      {"velmo://share?id=amber-fox-lake&id=amber-fox-lake&onion=o.onion&xpub=" + x, std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion&xpub=" + x + "&xpub=" + x, std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion &xpub=" + x, std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion\xC2\xA0&xpub=" + x, std::nullopt},
      {"velmo://share?id=amber-fox-lake&xpub=" + x, std::nullopt},
      {"velmo://share?onion=o.onion&xpub=" + x, std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion", std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=2", std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion&v=3&fc=" + fc64, std::nullopt},
      {"velmo://share?id=Amber-fox-lake&onion=o.onion&xpub=" + x, std::nullopt},
      {"velmo://share?id=amber-fox-lake&onion=o.onion&xpub=%zz", std::nullopt},
      {"velmo://room?id=amber-fox-lake&onion=o.onion&xpub=" + x, std::nullopt},
      {"velmo://shar", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parseWremUri(c.link, n), c.want) << c.link;
}

TEST(IntakeReaders, V4InvitesAsLinks) {
  IntakeFakeNeeds n;
  n.invites["good"] = inviteOf('1', 'a');
  n.invites["old-dev"] = inviteOf('2', 'd');
  n.faults["old-dev"] = InviteFault::expired;
  n.timelessNames.insert("old-dev");
  n.faults["late"] = InviteFault::expired;
  n.faults["early"] = InviteFault::notYet;

  auto good = v4OfLink("velmo://share?v=4&i=good", n);
  ASSERT_TRUE(std::holds_alternative<signal::LsInvite>(good));
  // The developers' invites pass the time check.
  EXPECT_TRUE(std::holds_alternative<signal::LsInvite>(v4OfLink("velmo://share?v=4&i=old-dev", n)));
  EXPECT_EQ(std::get<InviteFault>(v4OfLink("velmo://share?v=4&i=late", n)), InviteFault::expired);
  EXPECT_EQ(std::get<InviteFault>(v4OfLink("velmo://share?v=4&i=early", n)), InviteFault::notYet);
  // No bytes out of the link: damaged, and the frame is never read.
  const int before = n.reads;
  EXPECT_EQ(std::get<InviteFault>(v4OfLink("velmo://share?v=4&i=", n)), InviteFault::damaged);
  EXPECT_EQ(n.reads, before);
}

TEST(IntakeReaders, V4Fields) {
  IntakeFakeNeeds n;
  auto inv = inviteOf('1', 'a');
  const std::string face = rt::toHex(*inv.edPublic);
  n.idsOfFace[face] = "amber-fox-lake";
  auto f = v4Parsed(inv, n);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (LinkFields{{"id", "amber-fox-lake"},
                            {"onion", face.substr(0, 16) + ".onion"},
                            {"xpub", xpubOf('a')},
                            {"fc", rt::toHex(Bytes(32, 0xfc))},
                            {"v", "4"}}));

  // Without a bundle block only the bundle-less reading gives fields.
  auto bare = inviteOf('1', 'a', false);
  EXPECT_FALSE(v4Parsed(bare, n));
  EXPECT_TRUE(v4Parsed(bare, n, false));
  // A missing face or onion key, an id of the wrong shape, an address that is no onion.
  auto noFace = inv;
  noFace.edPublic.reset();
  EXPECT_FALSE(v4Parsed(noFace, n));
  auto noOnion = inv;
  noOnion.onionKey.reset();
  EXPECT_FALSE(v4Parsed(noOnion, n));
  n.idsOfFace[face] = "Amber-fox-lake-x";
  EXPECT_FALSE(v4Parsed(inv, n));
}

TEST(IntakeReaders, FaultTextsAndBundles) {
  const auto& l = loc::l10n();
  EXPECT_EQ(inviteFaultLine(InviteFault::expired), "This invite has expired. Ask for a new one.");
  EXPECT_EQ(inviteFaultLine(InviteFault::damaged), "This invite is damaged. Ask for a new one.");
  EXPECT_EQ(inviteFaultLine(InviteFault::notYet), l.inviteNotYetShown());

  IntakeFakeNeeds n;
  EXPECT_FALSE(bundleFault("good-a", n));
  auto classic = bundleFault("classic-a", n);
  ASSERT_TRUE(classic);
  EXPECT_TRUE(classic->classic);
  auto damaged = bundleFault("junk", n);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->classic);
  EXPECT_EQ(damaged->error, "bundle unreadable");
  EXPECT_TRUE(classicCard(std::string("classic-a"), n));
  EXPECT_FALSE(classicCard(std::string("junk"), n));
  EXPECT_FALSE(classicCard(std::nullopt, n));
}

}  // namespace
}  // namespace velmo::contacts::intake_test
