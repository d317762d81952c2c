// checkHello: the fault table, the first failing step deciding, over frames
// signed by the real Signal library.
#include "tests/contacts/hellos/hellos_kit.h"

namespace velmo::contacts::test {
namespace {

class HelloCheckTest : public HelloTest {
 protected:
  void SetUp() override {
    HelloTest::SetUp();
    a = &booted("a");
    b = &booted("b");
    c = &booted("c");
  }
  HelloChecked check(const Bytes& frame, const std::optional<HelloInviteRow>& row, const std::string& seal,
                     bool seen = false, const SealKeyOf& sealFn = sealOf) {
    return checkHello(b->s->lib(), frame, row, b->s->identity().publicKey, sealFn, seal, seen);
  }
  // b's own invite row that a hello answers.
  HelloInviteRow rowOf(const Bytes& id, std::int64_t expiresIn = 168) {
    return HelloInviteRow{rt::toHex(id), "main", std::uint32_t(std::int64_t(unixHours()) + expiresIn), false,
                          std::nullopt};
  }
  // The frame's body signed again by another party under the context.
  Bytes resigned(const Bytes& frame, Party& by, signal::LsSigContext ctx) {
    const ByteView body = ByteView(frame).first(frame.size() - 64);
    return signedFrame(*by.s, ctx, body);
  }
  Party* a = nullptr;
  Party* b = nullptr;
  Party* c = nullptr;
};

TEST_F(HelloCheckTest, TheFaultTable) {
  const Bytes zero(16, 0);
  const Bytes inviteId = randomBytes(16);
  const Bytes onChannel = helloFrame(*a, *b);
  const Bytes atInvite = helloFrame(*a, *b, inviteId);
  const Bytes toOther = helloFrame(*a, *c);
  const std::uint32_t now = unixHours();
  const Bytes staleInvite = helloFrame(*a, *b, zero, inviteFrame(*a, now - 168 - 25, 168));
  const Bytes oldInvite = helloFrame(*a, *b, zero, inviteFrame(*a, now - 168 - 24, 168));
  const Bytes earlyInvite = helloFrame(*a, *b, zero, inviteFrame(*a, now + 25, 168));
  Bytes flipped = onChannel;
  flipped[60] ^= 1;
  HelloInviteRow used = rowOf(inviteId);
  used.usedAt = 1;
  HelloInviteRow forever = rowOf(inviteId, -1000);
  forever.neverExpires = true;
  HelloInviteRow otherId = rowOf(randomBytes(16));
  HelloInviteRow upper = rowOf(inviteId);
  for (char& ch : upper.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string sealA = sealKeyOf(*a);
  std::string sealUpper = sealA;
  for (char& ch : sealUpper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const SealKeyOf failing = [](const std::string&) { return std::string("error: no key"); };

  struct Case {
    std::string what;
    Bytes frame;
    std::optional<HelloInviteRow> row;
    std::string seal;
    bool seen = false;
    SealKeyOf sealFn = sealOf;
    std::optional<HelloFault> fault;
  };
  const std::vector<Case> cases = {
      {"a hello on the channel", onChannel, std::nullopt, sealA, false, sealOf, std::nullopt},
      {"a hello at the invite it answers", atInvite, rowOf(inviteId), sealA, false, sealOf, std::nullopt},
      {"the seal key in upper case", onChannel, std::nullopt, sealUpper, false, sealOf, std::nullopt},
      {"garbage", randomBytes(400), std::nullopt, sealA, false, sealOf, HelloFault::shape},
      {"a flipped byte", flipped, std::nullopt, sealA, false, sealOf, HelloFault::shape},
      {"re-signed by another identity", resigned(onChannel, *c, signal::LsSigContext::hello), std::nullopt,
       sealKeyOf(*c), false, sealOf, HelloFault::shape},
      {"signed under the invite context", resigned(onChannel, *a, signal::LsSigContext::invite), std::nullopt, sealA,
       false, sealOf, HelloFault::shape},
      {"an embedded invite expired 25 h ago", staleInvite, std::nullopt, sealA, false, sealOf, HelloFault::invite},
      {"an embedded invite issued 25 h ahead", earlyInvite, std::nullopt, sealA, false, sealOf, HelloFault::invite},
      {"an embedded invite expired 24 h ago", oldInvite, std::nullopt, sealA, false, sealOf, std::nullopt},
      {"an answer on the channel", atInvite, std::nullopt, sealA, false, sealOf, HelloFault::answers},
      {"no answer at an invite", onChannel, rowOf(inviteId), sealA, false, sealOf, HelloFault::answers},
      {"an answer to another invite", atInvite, otherId, sealA, false, sealOf, HelloFault::answers},
      {"the invite row's id in upper case", atInvite, upper, sealA, false, sealOf, std::nullopt},
      {"a used one-time invite", atInvite, used, sealA, false, sealOf, HelloFault::answers},
      {"an invite expired 25 h ago", atInvite, rowOf(inviteId, -25), sealA, false, sealOf, HelloFault::answers},
      {"an invite expired 24 h ago", atInvite, rowOf(inviteId, -24), sealA, false, sealOf, std::nullopt},
      {"an invite that never expires", atInvite, forever, sealA, false, sealOf, std::nullopt},
      {"addressed to another identity", toOther, std::nullopt, sealA, false, sealOf, HelloFault::answers},
      {"a forged seal: another identity's key", onChannel, std::nullopt, sealKeyOf(*c), false, sealOf,
       HelloFault::seal},
      {"a forged seal: the sender's plain key", onChannel, std::nullopt, xpubOf(*a), false, sealOf,
       HelloFault::seal},
      {"no seal key for the sender", onChannel, std::nullopt, sealA, false, failing, HelloFault::seal},
      {"the error text itself as the seal", onChannel, std::nullopt, "error: no key", false, failing,
       HelloFault::seal},
      {"seen before", onChannel, std::nullopt, sealA, true, sealOf, HelloFault::seen},
      {"seen before, with a forged seal", onChannel, std::nullopt, sealKeyOf(*c), true, sealOf, HelloFault::seal},
      {"seen before, addressed elsewhere", toOther, std::nullopt, sealA, true, sealOf, HelloFault::answers},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HelloChecked got = check(k.frame, k.row, k.seal, k.seen, k.sealFn);
    EXPECT_EQ(got.fault.has_value(), !got.hello.has_value());
    if (k.fault) {
      ASSERT_TRUE(got.fault);
      EXPECT_EQ(nameOf(*got.fault), nameOf(*k.fault));
    } else {
      ASSERT_TRUE(got.hello) << nameOf(*got.fault);
      EXPECT_EQ(got.hello->invite.identityKey, a->s->identity().publicKey);
      EXPECT_EQ(got.hello->to, b->s->identity().publicKey);
    }
  }
}

TEST_F(HelloCheckTest, TheSealFunctionIsAskedForTheSendersKeyWithoutItsTypeByte) {
  std::vector<std::string> asked;
  const SealKeyOf recording = [&](const std::string& k) {
    asked.push_back(k);
    return sealOf(k);
  };
  HelloChecked got = check(helloFrame(*a, *b), std::nullopt, sealKeyOf(*a), false, recording);
  EXPECT_TRUE(got.hello);
  EXPECT_EQ(asked, std::vector<std::string>{xpubOf(*a)});
  // A hello that fails before the seal step never asks.
  asked.clear();
  (void)check(helloFrame(*a, *c), std::nullopt, sealKeyOf(*a), false, recording);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace velmo::contacts::test
