// Handing texts to a chat's composer, and which messages may be forwarded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/forwarding.h"

using namespace velmo::messaging;

TEST(Forwarding, ComposerWithAHandedText) {
  struct Case {
    const char* what;
    std::string current;
    std::optional<std::string> addition;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing handed", "draft", std::nullopt, "draft"},
      {"an empty text handed", "draft", "", "draft"},
      {"an empty composer", "", "hello", "hello"},
      {"a composer of spaces is replaced", "   \n ", "hello", "hello"},
      {"added on a new line", "draft", "hello", "draft\nhello"},
      {"the same text twice is not added twice", "hello", "hello", "hello"},
      {"the same text with trailing space", "hello  ", "hello", "hello  "},
      {"the text already on the last line", "draft\nhello", "hello", "draft\nhello"},
      {"a text that merely ends the same", "say hello", "hello", "say hello\nhello"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> add;
    if (c.addition) add = *c.addition;
    EXPECT_EQ(composerWith(c.current, add), c.want) << c.what;
  }
}

TEST(Forwarding, OnlyPlainTextMessages) {
  const std::optional<std::string> none;
  EXPECT_TRUE(canForward(none, none, false, "hi"));
  EXPECT_FALSE(canForward(none, std::string("/m/p.jpg"), false, "a caption"));  // a picture with its text
  EXPECT_FALSE(canForward(std::string("/f/doc.pdf"), none, false, "doc.pdf"));
  EXPECT_FALSE(canForward(none, none, true, "pack:id:1"));
  EXPECT_FALSE(canForward(none, none, false, ""));
}
