// A kept draft read back into the composer: merged with handed words, never
// over what the user typed meanwhile, and held off after a failed read.
#include <gtest/gtest.h>

#include "screens/chat_screen_drafts.h"

namespace velmo::screens::chat {
namespace {

TEST(ChatDrafts, DraftMerges) {
  const db::Draft hello{.text = "hello", .replyTo = std::string("q1")};
  struct Case {
    const char* what;
    DraftReadFacts f;
    std::optional<std::string> composer;
    bool keep;
    bool unread;
  };
  const std::vector<Case> cases{
      {"the same words handed in stay once",
       {.read = true, .draft = hello, .handedIn = true, .composerAtStart = "hello", .composerNow = "hello",
        .initialText = "hello"},
       "hello", false, false},
      {"other handed words go on a new line",
       {.read = true, .draft = hello, .handedIn = true, .composerAtStart = "see this", .composerNow = "see this",
        .initialText = "see this"},
       "hello\nsee this", false, false},
      {"no words handed in: the draft",
       {.read = true, .draft = hello}, "hello", false, false},
      {"the user typed since the read started: untouched",
       {.read = true, .draft = hello, .composerAtStart = "", .composerNow = "typing"}, std::nullopt, false, false},
      {"after a failed read, the draft merges with what the composer holds now",
       {.read = true, .draft = hello, .draftUnread = true, .handedIn = true, .composerAtStart = "x",
        .composerNow = "x and more", .initialText = "x"},
       "hello\nx and more", false, false},
      {"no draft, handed words still shown: they are kept",
       {.read = true, .handedIn = true, .composerAtStart = "fwd", .composerNow = "fwd", .initialText = "fwd"},
       std::nullopt, true, false},
      {"no draft, a blank composer: nothing kept",
       {.read = true, .handedIn = true, .composerAtStart = " ", .composerNow = " ", .initialText = " "},
       std::nullopt, false, false},
      {"a failed read with handed words holds drafts off",
       {.read = false, .handedIn = true, .composerAtStart = "fwd", .composerNow = "fwd", .initialText = "fwd"},
       std::nullopt, false, true},
      {"a failed read without handed words changes nothing", {.read = false}, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DraftReadOutcome o = afterDraftRead(c.f);
    EXPECT_EQ(o.composer, c.composer);
    EXPECT_EQ(o.keepDraft, c.keep);
    EXPECT_EQ(o.draftUnread, c.unread);
    EXPECT_EQ(o.restoreReply, c.composer.has_value());
    if (c.composer) { EXPECT_EQ(o.replyTo, "q1"); }
  }
}

}  // namespace
}  // namespace velmo::screens::chat
