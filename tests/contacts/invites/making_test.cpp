// Making, spending and dropping invites, the upkeep of an identity's invites
// and the reset, over a real database and the real Signal library.
#include "tests/contacts/invites/invite_kit.h"

#include "signal/identity_rows.h"
#include "signal/signal_session.h"

using namespace velmo;
using namespace velmo::contacts;
using namespace velmo::contacts::test;

namespace {

struct Making : InviteTest {
  db::Executor& ex() { return *me->db; }
  InviteRow make(const std::string& kind, bool withFace = true, bool never = false) {
    std::optional<InviteFace> face;
    if (withFace) face = faceKeys.face();
    return run(makeInvite(ex(), *me->s, fcPkOf, MakeInvite{kind, face, never, std::nullopt, std::nullopt}));
  }
  std::int64_t preKeys() {
    return rows(*me, "SELECT count(*) FROM signed_prekeys") + rows(*me, "SELECT count(*) FROM kyber_prekeys") +
           rows(*me, "SELECT count(*) FROM prekeys");
  }
  std::int64_t fcKeys() { return rows(*me, "SELECT count(*) FROM fc_keys"); }
  std::int64_t invites() { return rows(*me, "SELECT count(*) FROM invites"); }
  std::vector<InviteRow> mains() { return run(db::invitesOf(ex(), 0, std::string("main"))); }
  InviteUpkeep keep(bool never = false, bool withFace = true) {
    std::optional<InviteFace> face;
    if (withFace) face = faceKeys.face();
    return run(keepInvites(ex(), *me->s, never, face, fcPkOf));
  }
  void hours(std::int64_t n) { clock_->advance(n * kHourMs); }
};

}  // namespace

TEST_F(Making, AMainInviteCarriesItsKeysFaceAndBothFrames) {
  const std::int64_t before = preKeys();
  InviteRow row = make("main");
  EXPECT_EQ(row.id.size(), 32u);
  EXPECT_EQ(row.issued, clock_->nowMs() / kHourMs);
  EXPECT_EQ(row.expires, row.issued + 8760);
  EXPECT_TRUE(row.spkId && row.kyberId);
  EXPECT_FALSE(row.ecId);
  ASSERT_TRUE(row.qr);
  EXPECT_EQ(preKeys(), before + 2);

  signal::LsInvite link = readInvite(me->s->lib(), row.link);
  signal::LsInvite qr = readInvite(me->s->lib(), *row.qr);
  EXPECT_EQ(link.flags, 2u | 4u | 8u);
  EXPECT_EQ(qr.flags, 4u | 8u);  // no bundle block
  EXPECT_EQ(rt::toHex(link.inviteId), row.id);
  EXPECT_EQ(qr.inviteId, link.inviteId);
  EXPECT_EQ(qr.validFrom, link.validFrom);
  EXPECT_EQ(qr.validUntil, link.validUntil);
  EXPECT_EQ(link.identityKey, me->s->identity().publicKey);
  EXPECT_EQ(link.edPublic, std::optional<Bytes>(faceKeys.pub()));
  EXPECT_EQ(link.onionKey, std::optional<Bytes>(Bytes(32, 0x0B)));
  ASSERT_TRUE(link.block);
  EXPECT_EQ(link.block->deviceId, 1u);
  EXPECT_EQ(link.block->registrationId, me->s->registrationId());
  // The first-contact key is the core's key of the stored secret.
  auto secrets = run(signal::fcKeysOf(ex(), 0));
  ASSERT_EQ(secrets.count(row.id), 1u);
  EXPECT_EQ(rt::toHex(link.firstContactKey), invX25519Hex(secrets.at(row.id)));
  // What was stored reads back the same.
  auto stored = run(db::inviteOf(ex(), 0, row.id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->link, row.link);
  EXPECT_EQ(stored->qr, row.qr);
  EXPECT_EQ(stored->kind, "main");
}

TEST_F(Making, KindsHoursAndFaceRules) {
  InviteRow once = make("one_time");
  EXPECT_EQ(once.expires, once.issued + 168);
  EXPECT_TRUE(once.ecId);
  EXPECT_FALSE(once.qr);
  EXPECT_EQ(readInvite(me->s->lib(), once.link).flags & 1u, 1u);
  InviteRow roster = make("roster", false);
  EXPECT_EQ(roster.expires, roster.issued + 8760);
  EXPECT_FALSE(roster.spkId || roster.kyberId || roster.ecId || roster.qr);
  EXPECT_FALSE(readInvite(me->s->lib(), roster.link).block);
  InviteRow never = make("main", true, true);
  EXPECT_TRUE(never.neverExpires);
  EXPECT_EQ(never.expires, never.issued + 8760);

  // A face on a roster invite, or on another identity, stores nothing.
  const std::int64_t rowsBefore = invites(), fcBefore = fcKeys(), keysBefore = preKeys();
  EXPECT_EQ(errorOf(makeInvite(ex(), *me->s, fcPkOf, MakeInvite{"roster", faceKeys.face()})),
            "only the main identity shows its face");
  signal::SignalSession door(1);
  EXPECT_EQ(errorOf(makeInvite(ex(), door, fcPkOf, MakeInvite{"main", faceKeys.face()})),
            "only the main identity shows its face");
  EXPECT_EQ(invites(), rowsBefore);
  EXPECT_EQ(fcKeys(), fcBefore);
  EXPECT_EQ(preKeys(), keysBefore);
}

TEST_F(Making, ACoreThatTakesNoSecretFailsTheInviteInsteadOfLooping) {
  int asked = 0;
  FcPkOf refusing = [&](const Secret&) {
    ++asked;
    return std::string("error: no key");
  };
  const std::string err = errorOf(makeInvite(ex(), *me->s, refusing, MakeInvite{"main", faceKeys.face()}));
  EXPECT_NE(err.find("first-contact key"), std::string::npos) << err;
  EXPECT_EQ(asked, signal::kFcKeyTries);
  EXPECT_EQ(invites(), 0);
  EXPECT_EQ(fcKeys(), 0);
  // A core that takes the third secret makes the invite.
  int n = 0;
  FcPkOf third = [&](const Secret& s) { return ++n < 3 ? std::string("error: busy") : invX25519Hex(s); };
  InviteRow row = run(makeInvite(ex(), *me->s, third, MakeInvite{"one_time"}));
  EXPECT_GE(n, 3);
  EXPECT_EQ(fcKeys(), 1);
  EXPECT_TRUE(run(db::inviteOf(ex(), 0, row.id)));
}

TEST_F(Making, AFailedMakingTakesBackWhatItStored) {
  const std::int64_t keysBefore = preKeys();
  InviteFace face = faceKeys.face();
  face.signer = [](signal::ByteView) -> Bytes { throw std::runtime_error("no face signature"); };
  EXPECT_EQ(errorOf(makeInvite(ex(), *me->s, fcPkOf, MakeInvite{"main", face})), "no face signature");
  face.signer = [](signal::ByteView) { return Bytes(63, 1); };
  EXPECT_EQ(errorOf(makeInvite(ex(), *me->s, fcPkOf, MakeInvite{"main", face})), "a face signature is 64 bytes");
  EXPECT_EQ(invites(), 0);
  EXPECT_EQ(fcKeys(), 0);
  EXPECT_EQ(preKeys(), keysBefore);
}

TEST_F(Making, InviteIdsAreNeverAllZero) {
  int drawn = 0;
  InviteRandom zeroFirst{[&](std::uint32_t n) -> std::uint32_t { return drawn++ < 16 ? 0u : (n > 7 ? 7u : 0u); }};
  InviteRow row = run(makeInvite(ex(), *me->s, fcPkOf, MakeInvite{"roster", std::nullopt, false, std::nullopt, zeroFirst}));
  EXPECT_EQ(drawn, 32);
  EXPECT_EQ(row.id, std::string(32, '0').replace(0, 32, "07070707070707070707070707070707"));
}

TEST_F(Making, SpendingAndDroppingFollowTheKind) {
  InviteRow once = make("one_time");
  InviteRow main = make("main");
  InviteRow never = make("main", true, true);
  const std::int64_t keys = preKeys();
  run(spendOneTime(ex(), *me->s, main));  // a main invite is not spent
  EXPECT_FALSE(run(db::inviteOf(ex(), 0, main.id))->usedAt);
  run(spendOneTime(ex(), *me->s, once));
  auto spent = run(db::inviteOf(ex(), 0, once.id));
  ASSERT_TRUE(spent);
  EXPECT_EQ(spent->usedAt, std::optional<std::int64_t>(clock_->nowMs()));
  EXPECT_EQ(preKeys(), keys - 3);
  EXPECT_EQ(run(signal::fcKeysOf(ex(), 0)).count(once.id), 0u);

  run(dropInvite(ex(), *me->s, never));  // never-expiring rows stay whole
  EXPECT_TRUE(run(db::inviteOf(ex(), 0, never.id)));
  EXPECT_EQ(run(signal::fcKeysOf(ex(), 0)).count(never.id), 1u);
  EXPECT_EQ(preKeys(), keys - 3);
  run(dropInvite(ex(), *me->s, main));
  EXPECT_FALSE(run(db::inviteOf(ex(), 0, main.id)));
  EXPECT_EQ(run(signal::fcKeysOf(ex(), 0)).count(main.id), 0u);
  EXPECT_EQ(preKeys(), keys - 5);
}

TEST_F(Making, ARowOfTheWrongShapeIsRefusedWhenRead) {
  InviteRow row = make("main");
  db::Args id{row.id};
  run(me->db->execute("UPDATE invites SET never_expires = 2 WHERE id = ?", id));
  EXPECT_FALSE(run(db::inviteOf(ex(), 0, row.id))->neverExpires);  // only 1 means never
  run(me->db->execute("UPDATE invites SET issued = 'soon' WHERE id = ?", id));
  EXPECT_EQ(errorOf(db::inviteOf(ex(), 0, row.id)), "invite row: issued is not a number");
  run(me->db->execute("UPDATE invites SET issued = 1, link = 'text' WHERE id = ?", id));
  EXPECT_EQ(errorOf(db::invitesOf(ex(), 0)), "invite row: link is not bytes");
}

TEST_F(Making, CurrentMainInviteIsTheNewestUnretiredRow) {
  EXPECT_FALSE(run(db::currentMainInvite(ex(), 0)));
  InviteRow a = make("main");
  hours(2);
  InviteRow b = make("main");
  EXPECT_EQ(run(db::currentMainInvite(ex(), 0))->id, b.id);
  run(db::retireInvites(ex(), 0, {a.id, b.id}, 5));
  EXPECT_FALSE(run(db::currentMainInvite(ex(), 0)));
}

TEST_F(Making, TheMainInviteRotatesAt4392HoursAndTheOldOneStaysUntilExpiry) {
  InviteUpkeep first = keep();
  ASSERT_TRUE(first.made);
  ASSERT_TRUE(first.rosterMade);
  EXPECT_EQ(run(db::mainMadeAt(ex(), 0)), std::optional<std::int64_t>(clock_->nowMs()));
  const std::int64_t madeAt = clock_->nowMs();
  EXPECT_FALSE(keep().made);  // a second run the same hour makes nothing

  hours(4391);
  InviteUpkeep at4391 = keep();
  EXPECT_FALSE(at4391.made);
  EXPECT_FALSE(at4391.rosterMade);
  EXPECT_EQ(run(db::currentMainInvite(ex(), 0))->id, first.made->id);

  hours(1);
  InviteUpkeep at4392 = keep();
  ASSERT_TRUE(at4392.made);
  EXPECT_TRUE(at4392.rosterMade);
  EXPECT_TRUE(at4392.dropped.empty());
  auto old = run(db::inviteOf(ex(), 0, first.made->id));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->retiredAt, std::optional<std::int64_t>(clock_->nowMs()));
  EXPECT_EQ(run(db::currentMainInvite(ex(), 0))->id, at4392.made->id);
  EXPECT_EQ(run(db::mainMadeAt(ex(), 0)), std::optional<std::int64_t>(madeAt));  // the mark stays

  // The retired one goes 24 hours after its expires hour, not before.
  const std::int64_t toExpiry = old->expires + 24 - clock_->nowMs() / kHourMs;
  hours(toExpiry);
  EXPECT_TRUE(keep().dropped.empty());
  hours(1);
  InviteUpkeep late = keep();
  EXPECT_NE(std::find(late.dropped.begin(), late.dropped.end(), first.made->id), late.dropped.end());
  EXPECT_FALSE(run(db::inviteOf(ex(), 0, first.made->id)));
}

TEST_F(Making, SpentAndNeverExpiringRowsInTheUpkeep) {
  keep();
  InviteRow once = make("one_time");
  run(spendOneTime(ex(), *me->s, once));
  InviteUpkeep up = keep();
  EXPECT_EQ(up.dropped, std::vector<std::string>{once.id});
  EXPECT_FALSE(run(db::inviteOf(ex(), 0, once.id)));

  // A never-expiring main invite is never rotated, dropped or reset.
  signal::test::Party& dev = identity("dev", 0);
  me = &dev;
  InviteUpkeep devFirst = keep(true);
  ASSERT_TRUE(devFirst.made);
  EXPECT_TRUE(devFirst.made->neverExpires);
  hours(20'000);
  InviteUpkeep devLater = keep(true);
  EXPECT_FALSE(devLater.made);
  EXPECT_TRUE(std::find(devLater.dropped.begin(), devLater.dropped.end(), devFirst.made->id) == devLater.dropped.end());
  EXPECT_TRUE(run(resetMainInvite(ex(), *me->s, faceKeys.face(), fcPkOf)).dropped.empty());
  EXPECT_EQ(mains().size(), 1u);
  // Outside that mode the unretired never-expiring row still is not rotated.
  EXPECT_FALSE(keep(false).made);
}

TEST_F(Making, WithoutAFaceNoMainIsMadeAndResettingTwiceLeavesOneMainRow) {
  InviteUpkeep up = keep(false, false);
  ASSERT_TRUE(up.made);  // the main invite without a face
  EXPECT_EQ(readInvite(me->s->lib(), up.made->link).flags & 8u, 0u);
  run(resetMainInvite(ex(), *me->s, faceKeys.face(), fcPkOf));
  InviteUpkeep second = run(resetMainInvite(ex(), *me->s, faceKeys.face(), fcPkOf));
  EXPECT_EQ(second.dropped.size(), 1u);
  ASSERT_TRUE(second.made);
  ASSERT_EQ(mains().size(), 1u);
  EXPECT_EQ(mains()[0].id, second.made->id);
  // Without a face the reset only drops.
  InviteUpkeep bare = run(resetMainInvite(ex(), *me->s, std::nullopt, fcPkOf));
  EXPECT_FALSE(bare.made);
  EXPECT_TRUE(mains().empty());
}

TEST_F(Making, TheDecoyInviteIsBackDatedAndRotatesInWholeSteps) {
  signal::test::Party& decoy = identity("decoy", 0);
  me = &decoy;
  const std::int64_t now = clock_->nowMs();
  const std::int64_t born = now - 10 * 24 * kHourMs;
  // Halfway in every range; invite id bytes count up so that ids differ.
  std::uint32_t counter = 0;
  InviteRandom half{[&counter](std::uint32_t n) { return n == 256 ? counter++ % 256 : n / 2; }};
  InviteRow first = run(keepDecoyInvite(ex(), *me->s, born, faceKeys.face(), fcPkOf, false, std::nullopt, half));
  // Between the latest of birth, the everyday mark (absent: now) and 183 days ago, and now: now itself here.
  EXPECT_EQ(first.issued, now / kHourMs);
  InviteRow again = run(keepDecoyInvite(ex(), *me->s, born, faceKeys.face(), fcPkOf, true, now - 4 * kHourMs, half));
  EXPECT_NE(again.id, first.id);  // fresh: dropped and made at now
  EXPECT_EQ(mains().size(), 1u);
  run(resetMainInvite(ex(), *me->s, std::nullopt, fcPkOf));
  InviteRow dated = run(keepDecoyInvite(ex(), *me->s, born, faceKeys.face(), fcPkOf, false, now - 4 * kHourMs, half));
  const std::int64_t lo = now - 4 * kHourMs;
  EXPECT_EQ(dated.issued, (lo + (now - lo) / 2) / kHourMs);

  clock_->advance(2 * kDecoyCadenceMs + 5 * kHourMs);
  InviteRow rotated = run(keepDecoyInvite(ex(), *me->s, born, faceKeys.face(), fcPkOf, false, std::nullopt, half));
  EXPECT_NE(rotated.id, dated.id);
  const std::int64_t e = dated.issued * kHourMs + 2 * kDecoyCadenceMs + kHourMs / 2;
  EXPECT_EQ(rotated.issued, e / kHourMs);
}
