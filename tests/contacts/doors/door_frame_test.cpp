// The faces of identities, their marks and the door frame: what is rewritten
// under another identity, what is left alone, and which traces of another
// identity are refused.
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "contacts/doors.h"
#include "runtime/encoding.h"

namespace velmo::contacts {
namespace {

Bytes randomBytes(std::size_t n) {
  Bytes b(n);
  if (n > 0) randombytes_buf(b.data(), n);
  return b;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Identity 0 with everything it shows, identity 2 with a key and a photo.
struct DoorFaces {
  Bytes key0 = randomBytes(32);
  Bytes key2 = randomBytes(32);
  IdentityFace main;
  IdentityFace second;
  DoorFaces() {
    main.id = 0;
    main.xPub = rt::toHex(key0);
    main.boundId = "alice-account-0001";
    main.edPub = rt::toHex(randomBytes(32));
    main.onion = "abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuv.onion";
    main.handle = "ab";
    main.fcKeys = {rt::toHex(randomBytes(32))};
    main.avatar = 3;
    second.id = 2;
    second.xPub = rt::toHex(key2);
    second.avatar = 7;
  }
  std::vector<std::string> ids() const { return {second.memberId(), main.memberId()}; }
  std::vector<std::string> xs() const { return {second.xPub, main.xPub}; }
  std::string underSecond(const std::string& frame) const { return doorFrame(frame, second, {main}, ids(), xs()); }
  std::string refusal(const std::string& frame) const {
    try {
      underSecond(frame);
    } catch (const OtherIdentity& e) {
      return e.what();
    }
    return "";
  }
};

TEST(IdentityFaces, HexBytesKeyFormsAndTheUnboundMemberId) {
  EXPECT_EQ(IdentityFace::hexList("0a1b2"), (Bytes{0x0a, 0x1b}));
  EXPECT_TRUE(IdentityFace::keyForms("").empty());

  const Bytes key = randomBytes(32);
  const std::string hex = upper(rt::toHex(key));
  const std::vector<std::string> forms = IdentityFace::keyForms(hex);
  ASSERT_EQ(forms.size(), 7u);
  EXPECT_EQ(forms[0], rt::toHex(key));
  // The middle parts of the encodings with 0, 1 and 2 bytes before the key:
  // characters 1-41, 3-43 and 4-44.
  struct Range {
    std::size_t shift, from, to;
  };
  std::size_t f = 1;
  for (const Range& r : {Range{0, 1, 41}, Range{1, 3, 43}, Range{2, 4, 44}}) {
    Bytes shifted(r.shift, 0);
    shifted.insert(shifted.end(), key.begin(), key.end());
    for (rt::Base64 alphabet : {rt::Base64::standard, rt::Base64::url}) {
      EXPECT_EQ(forms[f], rt::toBase64(shifted, alphabet).substr(r.from, r.to - r.from)) << "shift " << r.shift;
      ++f;
    }
  }

  IdentityFace unbound;
  unbound.id = 4;
  unbound.xPub = rt::toHex(key);
  Bytes full{0x05};
  full.insert(full.end(), key.begin(), key.end());
  unsigned char digest[32];
  crypto_hash_sha256(digest, full.data(), full.size());
  EXPECT_EQ(unbound.memberId(), rt::toHex(Bytes(digest, digest + 8)));
  unbound.boundId = "bound-id";
  EXPECT_EQ(unbound.memberId(), "bound-id");
}

TEST(IdentityFaces, MarksComeInOrderWithTheOnionBareToo) {
  DoorFaces d;
  const std::vector<std::string> marks = d.main.marks();
  ASSERT_EQ(marks.size(), 4u + 4 * 7);
  EXPECT_EQ(marks[0], "alice-account-0001");
  EXPECT_EQ(marks[1], "ab");
  EXPECT_EQ(marks[2], *d.main.onion);
  EXPECT_EQ(marks[3], "abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuv");
  EXPECT_EQ(marks[4], d.main.xPub);
  EXPECT_EQ(marks[11], "05" + d.main.xPub);
  EXPECT_EQ(d.second.marks().size(), 14u);  // its key and the 33-byte form only
}

// Each case: an envelope under identity 2 and the door frame it must become.
TEST(DoorFrame, RewritesTheSenderBlockAndSwapsIdsAndKeyMapsButNotTheContent) {
  DoorFaces d;
  const std::string x0 = d.main.xPub, x2 = d.second.xPub, mid2 = d.second.memberId();
  const std::string onion = *d.main.onion, ed0 = *d.main.edPub, fc0 = d.main.fcKeys[0];
  struct Case {
    const char* what;
    nlohmann::ordered_json in, out;
  };
  using J = nlohmann::ordered_json;
  const std::vector<Case> cases = {
      {"the sender block becomes identity 2's key and photo",
       J{{"h", "alice-account-0001"}, {"e", ed0}, {"o", onion}, {"av", 3}, {"bg", "blue"}, {"x", x0}, {"m", "hi"}},
       J{{"x", x2}, {"m", "hi"}, {"av", 7}}},
      {"a block with only an Ed25519 key gets the key added",
       J{{"e", ed0}, {"m", "hi"}}, J{{"m", "hi"}, {"x", x2}, {"av", 7}}},
      {"no sender block: nothing added",
       J{{"m", "hi"}, {"r", 1}}, J{{"m", "hi"}, {"r", 1}}},
      {"a member naming identity 0's id names identity 2",
       J{{"m", "hi"}, {"to", "alice-account-0001"}, {"list", J::array({"alice-account-0001", "other"})}},
       J{{"m", "hi"}, {"to", mid2}, {"list", J::array({mid2, "other"})}}},
      {"an introduction card of identity 0 becomes identity 2's, keys kept in order",
       J{{"in", {{"h", "alice-account-0001"}, {"o", onion}, {"x", upper(x0)}, {"e", ed0}, {"fc", fc0}, {"n", "Al"}}}},
       J{{"in", {{"h", mid2}, {"o", ""}, {"x", x2}, {"e", ""}, {"fc", ""}, {"n", "Al"}}}}},
      {"a map of someone else's key is only walked",
       J{{"in", {{"h", "bob"}, {"x", std::string(64, 'c')}, {"w", "alice-account-0001"}}}},
       J{{"in", {{"h", "bob"}, {"x", std::string(64, 'c')}, {"w", mid2}}}}},
      {"content members are left as written, marks and all",
       J{{"m", "my onion is " + onion}, {"i", "alice-account-0001"}, {"f", x0}, {"fn", onion}, {"pv", ed0},
         {"pl", fc0}, {"st", "alice-account-0001"}},
       J{{"m", "my onion is " + onion}, {"i", "alice-account-0001"}, {"f", x0}, {"fn", onion}, {"pv", ed0},
         {"pl", fc0}, {"st", "alice-account-0001"}}},
      {"the text of an edit is swapped but not scanned",
       J{{"ed", {{"u", "1"}, {"m", "alice-account-0001 at " + onion}}}},
       J{{"ed", {{"u", "1"}, {"m", "alice-account-0001 at " + onion}}}}},
  };
  for (const Case& c : cases) {
    const std::string frame = "wrem/1:" + c.in.dump();
    std::string door;
    ASSERT_NO_THROW(door = d.underSecond(frame)) << c.what;
    EXPECT_EQ(door, "wrem/1:" + c.out.dump()) << c.what;
  }
  // A face without a photo leaves "av" out.
  d.second.avatar.reset();
  const J photoless{{"x", x0}, {"av", 3}};
  EXPECT_EQ(d.underSecond("wrem/1:" + photoless.dump()), R"(wrem/1:{"x":")" + x2 + R"("})");
}

TEST(DoorFrame, TheMainIdentityPassesItsFrameUnchangedButStillScansForTheOthers) {
  DoorFaces d;
  const std::string frame = R"(wrem/1:{"h":"alice-account-0001","x":")" + d.main.xPub + R"(","m":"hi"})";
  EXPECT_EQ(doorFrame(frame, d.main, {d.second}, d.ids(), d.xs()), frame);
  const std::string leaking = R"(wrem/1:{"h":"alice-account-0001","q":")" + d.second.xPub + R"("})";
  EXPECT_THROW(doorFrame(leaking, d.main, {d.second}, d.ids(), d.xs()), OtherIdentity);
}

TEST(DoorFrame, AnyTraceOfAnotherIdentityOutsideTheContentIsRefused) {
  DoorFaces d;
  d.main.handle = "longhandle";
  const std::string refused = "OtherIdentity: identity 0";
  auto member = [](const std::string& v) { return R"(wrem/1:{"m":"hi","q":")" + v + R"("})"; };
  EXPECT_EQ(d.refusal(member("at " + *d.main.onion)), refused);
  EXPECT_EQ(d.refusal(member("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuv")), refused);
  EXPECT_EQ(d.refusal(member("@LongHandle")), refused);
  EXPECT_EQ(d.refusal(member(upper(d.main.xPub))), refused);
  EXPECT_EQ(d.refusal(member("05" + d.main.xPub)), refused);
  EXPECT_EQ(d.refusal(member(*d.main.edPub)), refused);
  EXPECT_EQ(d.refusal(member(d.main.fcKeys[0])), refused);
  // The X25519 key inside base64 and base64url at every byte alignment, with
  // random bytes around it.
  for (std::size_t before = 0; before < 6; ++before) {
    for (rt::Base64 alphabet : {rt::Base64::standard, rt::Base64::url, rt::Base64::urlNoPad}) {
      Bytes around = randomBytes(before);
      around.insert(around.end(), d.key0.begin(), d.key0.end());
      const Bytes after = randomBytes(5);
      around.insert(around.end(), after.begin(), after.end());
      EXPECT_EQ(d.refusal(member(rt::toBase64(around, alphabet))), refused) << before << " bytes before";
    }
  }
  // The 33-byte identity key in base64, as a card carries it.
  Bytes full{0x05};
  full.insert(full.end(), d.key0.begin(), d.key0.end());
  EXPECT_EQ(d.refusal(member(rt::toBase64(full))), refused);
  // A frame that is not JSON is scanned whole.
  EXPECT_EQ(d.refusal("not json " + d.main.xPub), refused);
  EXPECT_EQ(d.refusal("wrem/1:{broken " + *d.main.onion), refused);
  // Identity 2's own key goes through.
  EXPECT_EQ(d.refusal(member(d.second.xPub)), "");
  // A mark that is the whole frame, at its very start and end.
  EXPECT_EQ(d.refusal(d.main.xPub), refused);
  EXPECT_EQ(d.refusal(d.main.xPub.substr(0, 63)), "");  // a broken key is no hex form
}

TEST(DoorFrame, TheFirstOtherIdentityInOrderIsNamed) {
  DoorFaces d;
  IdentityFace retired;
  retired.id = 3;
  retired.xPub = rt::toHex(randomBytes(32));
  const std::string frame = R"(wrem/1:{"a":")" + d.main.xPub + R"(","b":")" + retired.xPub + R"("})";
  std::string named;
  for (const auto& others : {std::vector<IdentityFace>{retired, d.main}, std::vector<IdentityFace>{d.main, retired}}) {
    try {
      doorFrame(frame, d.second, others, d.ids(), d.xs());
      named += "none ";
    } catch (const OtherIdentity& e) {
      named += e.text + " ";
    }
  }
  EXPECT_EQ(named, "identity 3 identity 0 ");
}

TEST(DoorFrame, MarksShorterThanEightAreNeverLookedFor) {
  DoorFaces d;
  d.main.handle = "bob1234";  // 7 characters
  d.main.boundId = "alice12";
  const std::string frame = R"(wrem/1:{"q":"bob1234 and alice12","m":"hi"})";
  EXPECT_EQ(d.underSecond(frame), frame);
  d.main.handle = "bob12345";
  EXPECT_EQ(d.refusal(R"(wrem/1:{"q":"bob12345"})"), "OtherIdentity: identity 0");
}

TEST(TakenRoomDoors, AConfirmedRoomLinkIsTakenOnceAndOnlyWithItsOwnKey) {
  TakenDoors doors;
  const TakenDoors::Link link{{"id", "room-1"}, {"fc", std::string(64, 'a')}};
  EXPECT_EQ(doors.take(link), std::string(64, 'a'));
  EXPECT_TRUE(doors.taken(link));
  EXPECT_FALSE(doors.taken(link));  // consumed
  doors.take(link);
  EXPECT_FALSE(doors.taken({{"id", "room-1"}, {"fc", std::string(64, 'b')}}));
  EXPECT_FALSE(doors.taken(link));  // a mismatch removes the entry too
  EXPECT_FALSE(doors.taken({{"id", "room-2"}}));
}

}  // namespace
}  // namespace velmo::contacts
