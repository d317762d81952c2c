// A conversation between two real programs on the private Tor network and
// relay: A starts with B's invite link, adds B and opens B's chat from its
// chat list; two texts sent with Enter make a request at B, whose chat shows
// both before B accepts; B reacts to the first with a thumbs-up and replies to
// it; A sees the chip, the quoted reply and its texts delivered; A edits the
// first and unsends the second; B sees the new text marked "Edited" and the
// second row leave. Screenshots of both windows at every step.
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/two_programs.h"

namespace pair = velmo::testing::pair;
using pair::kNetMs;
using pair::kStepMs;
using pair::TwoPrograms;

namespace {

const std::string kThumbsUp = "\U0001F44D";
const std::string kFirst = "Are you there? This is A";
const std::string kSecond = "A second text, to be taken back";
const std::string kReply = "Yes, B here";
const std::string kEdit = " (edited)";

}  // namespace

TEST(ChatPair, TextsReactionsRepliesEditsAndUnsendsGoBetweenTwoPrograms) {
  TwoPrograms two("chat-pair");
  auto& a = two.a;
  auto& b = two.b;
  ASSERT_TRUE(two.start());
  two.shoot("01-started");

  // 1. A opens B's chat from its chat list.
  ASSERT_TRUE(two.openChatFromList(a, b));
  EXPECT_TRUE(a->find(b.id, 2000)) << "the chat's head names B";

  // 2. Two texts, each sent with Enter.
  ASSERT_TRUE(two.sendWithEnter(a, kFirst));
  ASSERT_TRUE(two.sendWithEnter(a, kSecond));
  EXPECT_TRUE(TwoPrograms::bubbleSays(a, kSecond, "\xE2\x9C\x93")) << "the second text went" << two.traces();
  two.shoot("02-a-sent-two");

  // 3. B opens the request: its chat shows both texts; B accepts.
  ASSERT_TRUE(two.acceptRequest(b, a, {kFirst, kSecond}, "03-b-request-chat"));
  two.shoot("03-b-accepted");

  // 4. B reacts to the first with a thumbs-up and replies to it.
  ASSERT_TRUE(two.openChatFromList(b, a));
  ASSERT_TRUE(two.menuOf(b, kFirst, kThumbsUp));
  two.shoot("04-b-menu");
  ASSERT_TRUE(two.choose(b, kThumbsUp, "Reply"));
  EXPECT_TRUE(b->find(kThumbsUp, kStepMs)) << "B's chip under the first text" << two.traces();
  ASSERT_TRUE(two.menuOf(b, kFirst, "Reply"));
  ASSERT_TRUE(two.choose(b, "Reply", "Copy"));
  EXPECT_TRUE(b->find("Replying to them", kStepMs)) << "the quote bar" << two.traces();
  ASSERT_TRUE(two.sendWithEnter(b, kReply));
  two.shoot("04-b-reacted-and-replied");

  // 5. A sees the chip and the quoted reply, and its texts turn delivered.
  EXPECT_TRUE(a->find(kThumbsUp, kNetMs)) << "the chip at A" << two.traces();
  ASSERT_TRUE(TwoPrograms::bubble(a, kReply, kNetMs)) << "B's reply at A" << two.traces();
  EXPECT_TRUE(a->find("You: " + kFirst, kStepMs)) << "the reply quotes A's first text" << two.traces();
  EXPECT_TRUE(TwoPrograms::bubbleSays(a, kFirst, "Delivered")) << two.traces();
  EXPECT_TRUE(TwoPrograms::bubbleSays(a, kSecond, "Delivered")) << two.traces();
  two.shoot("05-a-sees-reaction-reply-delivered");

  // 6. A edits the first text and unsends the second.
  ASSERT_TRUE(two.menuOf(a, kFirst, "Edit"));
  ASSERT_TRUE(two.choose(a, "Edit", "Copy"));
  ASSERT_TRUE(velmo::testing::desk::atRest(*a, "Edit message", kStepMs)) << "the edit sheet";
  ASSERT_TRUE(a->key("End") && a->type(kEdit));
  two.shoot("06-a-editing");
  ASSERT_TRUE(two.choose(a, "Save", "Edit message"));
  ASSERT_TRUE(TwoPrograms::bubbleSays(a, kFirst + kEdit, "Edited", kStepMs)) << "the edit at A" << two.traces();
  ASSERT_TRUE(two.menuOf(a, kSecond, "Unsend"));
  ASSERT_TRUE(two.choose(a, "Unsend", "Copy"));
  ASSERT_TRUE(velmo::testing::desk::atRest(*a, "Unsend message", kStepMs)) << "the question";
  two.shoot("06-a-unsend-asks");
  ASSERT_TRUE(two.choose(a, "Unsend", "Unsend message"));
  EXPECT_TRUE(TwoPrograms::goneStarting(a, kSecond + ", ", kStepMs)) << "the row leaves at A" << two.traces();
  two.shoot("06-a-edited-and-unsent");

  // 7. B sees the first with its new text and "Edited", and the second row leave.
  EXPECT_TRUE(TwoPrograms::bubbleSays(b, kFirst + kEdit, "Edited")) << "the edit at B" << two.traces();
  EXPECT_TRUE(TwoPrograms::goneStarting(b, kSecond + ", ")) << "the unsent row leaves at B" << two.traces();
  two.shoot("07-b-sees-edit-and-unsend");
}
