// The caps step of filing over real contact rows: an accepted contact's words
// follow its newest message, a frame leaves them, an older message never
// overwrites them, and requests, groups and the developers chat are left alone.
#include <gtest/gtest.h>

#include "app/db/message_rules.h"
#include "messaging/filing/caps_words.h"
#include "messaging/wire/caps.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging {
namespace {

using db::test::run;

class TypingCapsStepTest : public test::OutboxTest {
 protected:
  UnwrappedMessage message(std::optional<std::vector<std::string>> caps, std::int64_t written) {
    UnwrappedMessage m;
    m.text = "hi";
    m.msgUid = "u" + std::to_string(written);
    // As the envelope reader takes a received "cp": unknown words left out.
    if (caps) m.caps = capsFromWire(nlohmann::json(*caps));
    m.writtenAt = written;
    return m;
  }
  std::pair<std::string, std::int64_t> stored(const std::string& peer) {
    auto row = run(everyday->getContact(peer));
    return {(*row)["caps"].text(), (*row)["caps_at"].intOr(0)};
  }
  bool take(const std::string& peer, UnwrappedMessage m) { return run(takeCapsInto(everyday, peer, std::move(m))); }
};

TEST_F(TypingCapsStepTest, TheWordsFollowTheNewestMessage) {
  run(everyday->upsertContact("alice", "a.onion", "xa", 1));
  const std::int64_t t = db::nowMs();
  EXPECT_TRUE(take("alice", message(std::vector<std::string>{"ty", "pp", "ty", "zz"}, t - 5'000)));
  EXPECT_EQ(stored("alice"), std::make_pair(std::string("pp,ty"), t - 5'000));

  UnwrappedMessage reaction = message(std::nullopt, t - 4'000);
  reaction.reaction = ReactionFrame{"u1", "+"};
  EXPECT_FALSE(take("alice", reaction)) << "a frame without cp leaves the words";

  EXPECT_FALSE(take("alice", message(std::vector<std::string>{"dv"}, t - 6'000))) << "older";
  EXPECT_EQ(stored("alice").first, "pp,ty");

  EXPECT_TRUE(take("alice", message(std::nullopt, t - 3'000)));
  EXPECT_EQ(stored("alice"), std::make_pair(std::string(), -(t - 3'000))) << "a message without cp clears";
  EXPECT_FALSE(take("alice", message(std::vector<std::string>{"ty"}, t - 3'500))) << "older than the clearing";
}

TEST_F(TypingCapsStepTest, RequestsGroupsAndTheDevelopersChatAreLeftAlone) {
  run(everyday->upsertContact("req", "r.onion", "xr", 0));
  const std::int64_t t = db::nowMs();
  EXPECT_FALSE(take("req", message(std::vector<std::string>{"ty"}, t)));
  EXPECT_EQ(stored("req").first, "");
  run(everyday->upsertContact("bob", "b.onion", "xb", 1));
  UnwrappedMessage group = message(std::vector<std::string>{"ty"}, t);
  group.groupId = "grp";
  EXPECT_FALSE(take("bob", group));
  EXPECT_FALSE(take("dev:team", message(std::vector<std::string>{"ty"}, t)));
  EXPECT_FALSE(run(takeCapsInto(nullptr, "bob", message(std::vector<std::string>{"ty"}, t))));
}

// The Opus word of the same arrivals: which parsed messages count as plain.
TEST_F(TypingCapsStepTest, TheOpusWordFollowsTheNewestPlainMessage) {
  run(everyday->upsertContact("carol", "c.onion", "xc", 1));
  auto opus = [&] {
    auto row = run(everyday->getContact("carol"));
    return (*row)["opus_can"].intOr(0);
  };
  auto take = [&](UnwrappedMessage m) { run(takeOpusInto(everyday, "carol", std::move(m))); };
  const std::int64_t t = db::nowMs();
  UnwrappedMessage worded = message(std::nullopt, t - 5'000);
  worded.playsOpus = true;
  take(worded);
  EXPECT_EQ(opus(), t - 5'000);

  struct Frame {
    const char* what;
    void (*set)(UnwrappedMessage&);
  };
  const std::vector<Frame> frames = {
      {"a receipt", [](UnwrappedMessage& m) { m.deliveredUid = "d"; }},
      {"a reaction", [](UnwrappedMessage& m) { m.reaction = ReactionFrame{"u1", "+"}; }},
      {"an edit", [](UnwrappedMessage& m) { m.edit = EditFrame{}; }},
      {"an unsend", [](UnwrappedMessage& m) { m.unsend = "u1"; }},
      {"no message uid", [](UnwrappedMessage& m) { m.msgUid.reset(); }},
  };
  for (const auto& f : frames) {
    UnwrappedMessage m = message(std::nullopt, t - 1'000);
    f.set(m);
    take(m);
    EXPECT_EQ(opus(), t - 5'000) << f.what << " without the word changes nothing";
  }
  take(message(std::nullopt, t - 6'000));
  EXPECT_EQ(opus(), t - 5'000) << "an older plain message";
  take(message(std::nullopt, t - 2'000));
  EXPECT_EQ(opus(), -(t - 2'000)) << "a newer plain message without the word";
  take(message(std::nullopt, t - 1'000));
  UnwrappedMessage dev = worded;
  dev.writtenAt = t;
  run(takeOpusInto(everyday, "dev:team", dev));
  run(takeOpusInto(nullptr, "carol", dev));
  EXPECT_EQ(opus(), -(t - 1'000));
}

}  // namespace
}  // namespace velmo::messaging
