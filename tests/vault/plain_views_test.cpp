// Plaintext views without a phone seal: the view is the file itself, no file
// has a key, host-call arguments go unchanged.
#include <gtest/gtest.h>

#include "runtime/loop.h"
#include "vault/plain_views.h"

namespace velmo::vault::test {
namespace {

TEST(PlainViews, AViewIsTheFileItselfAndClosesHarmlessly) {
  auto opening = openPhoneSeal();
  EXPECT_TRUE(opening.done()) << "nothing to open on this system";
  EXPECT_FALSE(phoneSealOpen());
  const std::string missing = "/nonexistent/velmo/voice/a.ogg";
  PlainView v = plainViewOf(missing);
  EXPECT_EQ(v.path, missing) << "a missing file still gets its view; reading it fails in the caller";
  ASSERT_TRUE(v.close);
  v.close();
  v.close();
  EXPECT_FALSE(fileKeyOf(missing).has_value());
}

TEST(PlainViews, HostCallsCarryNoKey) {
  codec::Value args(codec::mapOf({{"path", codec::Value(std::string("/tmp/x.mp4"))}, {"mime", codec::Value(std::string("video/mp4"))}}));
  const codec::Value out = withFileKey("/tmp/x.mp4", args);
  ASSERT_TRUE(out.isMap());
  EXPECT_EQ(out.asMap()->size(), 2u);
  EXPECT_EQ(out.get("key"), nullptr);
  EXPECT_EQ(out, args);
}

}  // namespace
}  // namespace velmo::vault::test
