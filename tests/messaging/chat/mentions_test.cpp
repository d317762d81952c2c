// Mentions: the members offered, the word typed after "@", the order of the
// offers, the composer after a choice, the drawn spans, and whether a text
// mentions the user.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/mentions.h"
#include "messaging/filing/message_path.h"

using namespace velmo::messaging;

TEST(Mentions, MembersOffered) {
  const std::vector<std::string> members = {"oak-fox-sun", "me-me-me", "elm-owl-sky", "ash-cat-sea"};
  const std::map<std::string, std::optional<int>> avatars = {{"oak-fox-sun", 3}, {"ash-cat-sea", std::nullopt}};
  const std::map<std::string, std::string> nicknames = {{"elm-owl-sky", "Eve"}, {"ash-cat-sea", ""}};
  const auto got = mentionable(members, avatars, "me-me-me", nicknames, false);
  const std::vector<MentionCandidate> want = {
      {"oak-fox-sun", std::nullopt, 3},
      {"elm-owl-sky", "Eve", std::nullopt},
      {"ash-cat-sea", std::nullopt, std::nullopt}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(mentionable(members, avatars, "me-me-me", nicknames, true).empty());  // rooms offer none
}

TEST(Mentions, QueryBeforeTheCursor) {
  struct Case {
    const char* what;
    std::string text;
    int cursor;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"at the very start", "@ja", 3, "ja"},
      {"after a space", "hi @Ja", 6, "ja"},
      {"after a line break", "hi\n@oak", 7, "oak"},
      {"after a no-break space", "hi\u00A0@oak", 8, "oak"},
      {"a lone at sign", "hi @", 4, ""},
      {"inside an e-mail address", "mail a@b", 8, std::nullopt},
      {"a space typed after it", "@oak fox", 8, std::nullopt},
      {"no at sign", "hello", 5, std::nullopt},
      {"no selection", "@oak", -1, std::nullopt},
      {"a cursor beyond the end", "@oak", 5, std::nullopt},
      {"only the text before the cursor counts", "@oak fox", 3, "oa"},
      {"the last at sign wins", "@ann @Bo", 8, "bo"},
      {"after a letter with an accent", "caf\u00E9@x", 7, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mentionQuery(c.text, c.cursor), c.want) << c.what;
}

TEST(Mentions, MatchesByNameFirstThenById) {
  const std::vector<MentionCandidate> items = {{"oak-fox-sun", "Zed", 1},
                                               {"zap-owl-sky", std::nullopt, 2},
                                               {"elm-ant-sea", "zoe", 3},
                                               {"zen-cat-bay", "Ann", 4}};
  auto ids = [&](std::string_view q) {
    std::vector<std::string> out;
    const auto name = [](const MentionCandidate& c) { return c.nickname; };
    const auto id = [](const MentionCandidate& c) { return std::optional<std::string>(c.id); };
    for (const auto& c : mentionMatches(q, items, name, id)) out.push_back(c.id);
    return out;
  };
  // Named matches in the group's order, then the id matches.
  EXPECT_EQ(ids("Z"), (std::vector<std::string>{"oak-fox-sun", "elm-ant-sea", "zap-owl-sky", "zen-cat-bay"}));
  EXPECT_EQ(ids(""), (std::vector<std::string>{"oak-fox-sun", "elm-ant-sea", "zen-cat-bay", "zap-owl-sky"}));
  EXPECT_EQ(ids("zap"), (std::vector<std::string>{"zap-owl-sky"}));  // no nickname: matched by id
  EXPECT_EQ(ids("ann"), (std::vector<std::string>{"zen-cat-bay"}));
  EXPECT_TRUE(ids("q").empty());
}

TEST(Mentions, InsertingReplacesTheTypedWord) {
  struct Case {
    const char* what;
    std::string text;
    int cursor;
    int wantCursor;
    std::string wantText;
  };
  const std::vector<Case> cases = {
      {"at the end", "hi @oa", 6, 16, "hi @oak-fox-sun "},
      {"a space after the cursor remains", "hi @oa there", 6, 16, "hi @oak-fox-sun  there"},
      {"only the word before the cursor goes", "@oakxyz", 3, 13, "@oak-fox-sun kxyz"},
      {"no at sign changes nothing", "hello", 3, 3, "hello"},
  };
  for (const auto& c : cases) {
    const auto [cursor, text] = insertMention(c.text, c.cursor, "oak-fox-sun");
    EXPECT_EQ(cursor, c.wantCursor) << c.what;
    EXPECT_EQ(text, c.wantText) << c.what;
  }
}

TEST(Mentions, SpansAndLook) {
  using S = std::vector<MentionSpan>;
  EXPECT_EQ(mentionSpans("plain"), (S{{"plain", false}}));
  EXPECT_EQ(mentionSpans("hi @oak-fox-sun and @elm-owl-sky!"),
            (S{{"hi ", false}, {"@oak-fox-sun", true}, {" and ", false}, {"@elm-owl-sky", true}, {"!", false}}));
  // Capitals, two words and an address are no mention; a fourth word is left plain.
  EXPECT_EQ(mentionSpans("@Oak-fox-sun @oak-fox a@b"), (S{{"@Oak-fox-sun @oak-fox a@b", false}}));
  EXPECT_EQ(mentionSpans("@oak-fox-sun-moon"), (S{{"@oak-fox-sun", true}, {"-moon", false}}));
  EXPECT_EQ(mentionSpans("@a-b-c"), (S{{"@a-b-c", true}}));
  EXPECT_EQ(mentionLook(0xFFFFFFFFu), (MentionLook{700, 0xFFFFFFFFu, true}));
  EXPECT_EQ(mentionLook(std::nullopt), (MentionLook{700, std::nullopt, false}));
}

TEST(Mentions, MentionsMe) {
  struct Case {
    const char* what;
    std::string text, me;
    bool want;
  };
  const std::vector<Case> cases = {
      {"an empty own id", "@oak-fox-sun", "", false},
      {"the own id", "hey @oak-fox-sun", "oak-fox-sun", true},
      {"in capitals", "@OAK-FOX-SUN", "oak-fox-sun", false},
      {"a longer third word", "@oak-fox-sunny", "oak-fox-sun", false},
      {"a fourth word after it", "@oak-fox-sun-moon", "oak-fox-sun", true},
      {"someone else first", "@elm-owl-sky then @oak-fox-sun", "oak-fox-sun", true},
  };
  for (const auto& c : cases) EXPECT_EQ(mentionsMe(c.text, c.me), c.want) << c.what;
}
