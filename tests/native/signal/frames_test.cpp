// The parse operation over the five signed frames: fields in the places the
// application reads them, and every signature checked against its signer.
#include <gtest/gtest.h>

#include "tests/native/signal/frame_kit.h"

using namespace velmo::testing;

TEST(SignalFrames, InvitesReadWithTheirBlockAndEverySignatureChecked) {
  Party p(frameVs(), 321);
  Face face;
  const Buf id = fill(16, 0x1d);
  const Buf frame = signedBy(p, "invite", inviteBody(p, id, &face, block(p)));
  auto f = frameVs().call("parse", {text("invite"), frame, {}});
  ASSERT_EQ(f.size(), 24u);
  EXPECT_EQ(rd32(f[0]) & 1, 1u);
  EXPECT_EQ(rd32(f[1]), 480000u);
  EXPECT_EQ(rd32(f[2]), 480168u);
  EXPECT_EQ(f[3], id);
  EXPECT_EQ(f[4], p.pub);
  EXPECT_EQ(f[5], fill(32, 0xfc));
  EXPECT_EQ(f[6], fill(32, 0x0e));
  EXPECT_EQ(f[7], face.pk);
  EXPECT_TRUE(f[9].empty());  // no device list
  EXPECT_EQ(f[10], p.pub);
  EXPECT_EQ(rd32(f[12]), 321u);
  EXPECT_EQ(rd32(f[13]), 1u);
  EXPECT_TRUE(f[14].empty());
  // The block's bundle starts a session at once.
  auto b = frameVs().call("bundle_parse", {f[23]});
  EXPECT_EQ(b[10], p.pub);
  EXPECT_EQ(b, p.bundle);
  Party opener(frameVs(), 5);
  EXPECT_EQ(frameVs().status("session_from_bundle", {opener.keyPair, le32(5), {}, f[23], le64(1), {}}), 0);

  // Without a face, onion key or block: the body is 96 bytes and the block fields are empty.
  const Buf bare = inviteBody(p, id, nullptr, {}, 0);
  EXPECT_EQ(bare.size(), 96u);
  auto g = frameVs().call("parse", {text("invite"), signedBy(p, "invite", bare), {}});
  for (std::size_t i = 12; i < 24; ++i) EXPECT_TRUE(g[i].empty()) << i;
  EXPECT_TRUE(g[6].empty());
  EXPECT_TRUE(g[7].empty());

  // Every signature is checked.
  Party other(frameVs(), 9);
  Buf tampered = frame;
  tampered[20] ^= 1;
  EXPECT_EQ(parseStatus("invite", tampered), 2);
  EXPECT_EQ(parseStatus("invite", signedBy(p, "hello", inviteBody(p, id, &face, block(p)))), 2);
  EXPECT_EQ(parseStatus("invite", signedBy(other, "invite", inviteBody(p, id, &face, block(p)))), 2);
  Face otherFace;
  Buf wrongFace = inviteBody(p, id, &face, block(p));
  std::copy(otherFace.pk.begin(), otherFace.pk.end(), wrongFace.begin() + 128);
  EXPECT_EQ(parseStatus("invite", signedBy(p, "invite", wrongFace)), 2);
  EXPECT_EQ(parseStatus("invite", signedBy(p, "invite", inviteBody(p, id, &face, block(other)))), 2);  // block of another
  // Frames that do not read.
  EXPECT_EQ(parseStatus("invite", Buf(frame.begin(), frame.begin() + 120)), 4);
  EXPECT_EQ(parseStatus("invite", signedBy(p, "invite", inviteBody(p, id, nullptr, {}, 0x10))), 4);
  Buf cutBlock = inviteBody(p, id, &face, block(p));
  cutBlock.pop_back();
  EXPECT_EQ(parseStatus("invite", signedBy(p, "invite", cutBlock)), 4);
  EXPECT_NE(parseStatus("another", frame), 0);
}

TEST(SignalFrames, HellosCheckTheirOwnAndTheInvitesSignature) {
  Party sender(frameVs(), 1), receiver(frameVs(), 2), other(frameVs(), 3);
  const Buf invite = signedBy(sender, "invite", inviteBody(sender, fill(16, 7), nullptr, block(sender)));
  Out body;
  body.raw("VHL1").u8(1).raw(fill(16, 0)).raw(receiver.pub).raw(invite);
  auto f = frameVs().call("parse", {text("hello"), signedBy(sender, "hello", body.b), {}});
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], fill(16, 0));
  EXPECT_EQ(f[1], receiver.pub);
  EXPECT_EQ(f[2], invite);
  EXPECT_EQ(parseStatus("hello", signedBy(other, "hello", body.b)), 2);
  EXPECT_EQ(parseStatus("hello", signedBy(sender, "invite", body.b)), 2);
  Out forged;  // an invite the sender did not sign, inside a hello that it did
  forged.raw("VHL1").u8(1).raw(fill(16, 0)).raw(receiver.pub)
      .raw(signedBy(other, "invite", inviteBody(sender, fill(16, 7), nullptr, {})));
  EXPECT_EQ(parseStatus("hello", signedBy(sender, "hello", forged.b)), 2);
  EXPECT_EQ(parseStatus("hello", Buf(60, 1)), 4);
}

TEST(SignalFrames, HealsNeedTheirBlockAndTheSendersSignature) {
  Party from(frameVs(), 44), to(frameVs(), 55);
  Out body;
  body.raw("VHB1").u8(1).u8(1).u32(490000).raw(fill(16, 9)).raw(from.pub).raw(to.pub).u32(489984)
      .raw(block(from, 1, {}, false));
  auto f = frameVs().call("parse", {text("heal"), signedBy(from, "heal", body.b), {}});
  ASSERT_EQ(f.size(), 20u);
  EXPECT_EQ(rd32(f[0]), 1u);
  EXPECT_EQ(rd32(f[1]), 490000u);
  EXPECT_EQ(f[2], fill(16, 9));
  EXPECT_EQ(f[3], from.pub);
  EXPECT_EQ(f[4], to.pub);
  EXPECT_EQ(rd32(f[5]), 489984u);
  EXPECT_EQ(f[6], from.pub);
  EXPECT_EQ(rd32(f[8]), 44u);
  EXPECT_EQ(frameVs().call("bundle_parse", {f[19]})[10], from.pub);
  EXPECT_EQ(parseStatus("heal", signedBy(to, "heal", body.b)), 2);
  Out noBlock;
  noBlock.raw("VHB1").u8(1).u8(0).u32(1).raw(fill(16, 9)).raw(from.pub).raw(to.pub).u32(0);
  EXPECT_EQ(parseStatus("heal", signedBy(from, "heal", noBlock.b)), 4);
}

TEST(SignalFrames, DeviceListsHaveTheirExactLengthAndTheOwnersSignature) {
  Party owner(frameVs(), 1), laptop(frameVs(), 2);
  auto list = [&](int n, const Party& signer) {
    Out o;
    o.raw("VDL2").raw(owner.pub).u64(12).u8(n);
    for (int i = 0; i < n; ++i) o.u8(i + 1).raw(i == 0 ? owner.pub : laptop.pub).u8(i == 0 ? 1 : 0).u32(100 + i);
    return signedBy(signer, "device-list", o.b);
  };
  const Buf two = list(2, owner);
  EXPECT_EQ(two.size(), 110u + 39u * 2);
  auto f = frameVs().call("parse", {text("device-list"), two, {}});
  ASSERT_EQ(f.size(), 4u + 4u * 2);
  EXPECT_EQ(f[1], le64(12));
  EXPECT_EQ(rd32(f[3]), 2u);
  EXPECT_EQ(rd32(f[4]), 1u);
  EXPECT_EQ(f[5], owner.pub);
  EXPECT_EQ(rd32(f[8]), 2u);
  EXPECT_EQ(f[9], laptop.pub);
  EXPECT_EQ(rd32(f[11]), 101u);
  EXPECT_EQ(parseStatus("device-list", list(2, laptop)), 2);
  EXPECT_EQ(parseStatus("device-list", Buf(two.begin(), two.end() - 1)), 4);
  EXPECT_EQ(parseStatus("device-list", list(0, owner)), 4);
}

TEST(SignalFrames, DeviceBundlesAreSignedByTheirDevice) {
  Party phone(frameVs(), 10), computer(frameVs(), 10);
  auto bundle = [](const Buf& blk) {
    Out o;
    o.raw("VDB1").u8(1).raw(blk);
    return o.b;
  };
  // The phone (device 1) runs on the account's identity: checked against the expected key.
  const Buf phoneBundle = bundle(block(phone, 1, {}, false));
  auto f = frameVs().call("parse", {text("device-bundle"), phoneBundle, phone.pub});
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(rd32(f[1]), 10u);
  EXPECT_EQ(rd32(f[2]), 1u);
  EXPECT_TRUE(f[3].empty());
  EXPECT_EQ(frameVs().call("bundle_parse", {f[12]})[10], phone.pub);
  EXPECT_EQ(parseStatus("device-bundle", phoneBundle, computer.pub), 2);
  EXPECT_EQ(parseStatus("device-bundle", phoneBundle), 3);
  // A linked computer (device 2) runs on its own key, which signs its pre-keys.
  const Buf computerBundle = bundle(block(computer, 2, computer.pub, false));
  auto g = frameVs().call("parse", {text("device-bundle"), computerBundle, phone.pub});
  EXPECT_EQ(rd32(g[2]), 2u);
  EXPECT_EQ(g[3], computer.pub);
  EXPECT_EQ(frameVs().call("bundle_parse", {g[12]})[10], computer.pub);
  EXPECT_EQ(parseStatus("device-bundle", bundle(block(computer, 2, phone.pub, false)), phone.pub), 2);
  // Device 1 with a key, device 2 without one, device 128: refused.
  EXPECT_EQ(parseStatus("device-bundle", bundle(block(phone, 1, phone.pub, false)), phone.pub), 4);
  EXPECT_EQ(parseStatus("device-bundle", bundle(block(computer, 2, {}, false)), phone.pub), 4);
  EXPECT_EQ(parseStatus("device-bundle", bundle(block(computer, 128, computer.pub, false)), phone.pub), 4);
}
