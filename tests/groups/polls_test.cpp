// The poll rules: cleaning choices (peers send anything), the final votes of a
// close, counting with its shares and leaders, and the check of a new poll's
// draft (trimming, blanks, repeats in another case, the limits).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "groups/polls.h"

using namespace velmo;
using namespace velmo::groups;
using Json = nlohmann::json;

namespace {

db::PollSpec spec(std::size_t n, bool multi) {
  db::PollSpec s;
  for (std::size_t i = 0; i < n; ++i) s.options.push_back("o" + std::to_string(i));
  s.multi = multi;
  return s;
}

db::PollVote vote(std::vector<std::int64_t> c) { return db::PollVote{std::move(c)}; }

}  // namespace

TEST(CleanChoices, KeepsSortedDistinctValidIndexesAndOnlyTheSmallestForOneChoice) {
  struct Case {
    const char* raw;
    std::size_t options;
    bool multi;
    std::vector<std::int64_t> want;
  };
  const Case cases[] = {
      {"[3, 1]", 4, false, {1}},
      {"[2, 2, -1, 7, \"1\"]", 3, true, {2}},
      {"[2, 0, 1, 0]", 3, true, {0, 1, 2}},
      {"[1.0, 1.5, null, true, [0], {\"a\": 1}]", 3, true, {}},
      {"[18446744073709551615, -9223372036854775808, 1]", 3, true, {1}},
      {"[]", 3, false, {}},
      {"{\"0\": 1}", 3, true, {}},
      {"\"0\"", 3, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(cleanChoices(Json::parse(c.raw), spec(c.options, c.multi)), c.want);
  }
  EXPECT_EQ(cleanChoices(std::vector<std::int64_t>{5, 4, -2, 4, 0}, spec(5, true)), (std::vector<std::int64_t>{0, 4}));
  EXPECT_EQ(cleanChoices(std::vector<std::int64_t>{5, 4, -2, 4}, spec(5, false)), (std::vector<std::int64_t>{4}));
}

TEST(CleanFinal, KeepsNamedVotersWithSomethingLeftAfterCleaning) {
  const auto s = spec(3, false);
  const auto got = cleanFinal(Json::parse(R"({"a": [2, 0], "b": [9], "": [1], "c": "1", "d": [], "e": [1]})"), s);
  const std::map<std::string, std::vector<std::int64_t>> want{{"a", {0}}, {"e", {1}}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(cleanFinal(Json::parse("[[0]]"), s).empty());
  EXPECT_TRUE(cleanFinal(Json(), s).empty());
}

TEST(TallyPoll, CountsEachVoterOnceInTheOrderGivenAndSkipsVotesTakenBack) {
  const auto s = spec(3, false);
  const PollVotes votes{{"zed", vote({2})}, {"me", vote({0, 2})}, {"amy", vote({})}, {"bo", vote({7})}, {"cy", vote({2})}};
  const PollTally t = tallyPoll(s, votes, "me");
  EXPECT_EQ(t.counts, (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_EQ(t.total, 3);
  EXPECT_EQ(t.mine, (std::vector<std::int64_t>{0}));
  ASSERT_EQ(t.voters.size(), 3u);
  EXPECT_EQ(t.voters[0], (std::vector<std::string>{"me"}));
  EXPECT_TRUE(t.voters[1].empty());
  EXPECT_EQ(t.voters[2], (std::vector<std::string>{"zed", "cy"}));  // the order of the votes, not of the names
  EXPECT_EQ(t.leaders(), (std::set<std::int64_t>{2}));
  EXPECT_DOUBLE_EQ(t.share(2), 2.0 / 3);
  EXPECT_DOUBLE_EQ(t.share(9), 0);

  // Taking the vote back: one voter fewer, no mark left, mine empty.
  const PollVotes after{{"zed", vote({2})}, {"me", vote({})}, {"cy", vote({2})}};
  const PollTally u = tallyPoll(s, after, "me");
  EXPECT_EQ(u.total, 2);
  EXPECT_EQ(u.counts, (std::vector<std::int64_t>{0, 0, 2}));
  EXPECT_TRUE(u.mine.empty());
}

TEST(TallyPoll, MultiChoiceSharesMayPassAHundredPercentAndTiesAreAllLeaders) {
  const auto s = spec(2, true);
  const PollTally t = tallyPoll(s, PollVotes{{"a", vote({0, 1})}, {"b", vote({1, 0})}}, "nobody");
  EXPECT_EQ(t.counts, (std::vector<std::int64_t>{2, 2}));
  EXPECT_EQ(t.total, 2);
  EXPECT_TRUE(t.mine.empty());
  EXPECT_DOUBLE_EQ(t.share(0), 1.0);
  EXPECT_DOUBLE_EQ(t.share(1), 1.0);
  EXPECT_EQ(t.leaders(), (std::set<std::int64_t>{0, 1}));

  const PollTally none = tallyPoll(s, PollVotes{}, "me");
  EXPECT_EQ(none.counts, (std::vector<std::int64_t>{0, 0}));
  EXPECT_TRUE(none.leaders().empty());
  EXPECT_DOUBLE_EQ(none.share(0), 0);
}

TEST(TidyDraft, TrimsDropsBlanksAndRepeatsInAnyCaseAndHoldsTheLimits) {
  struct Case {
    const char* what;
    std::string question;
    std::vector<std::string> options;
    std::optional<PollDraft> want;
  };
  const std::string q300(300, 'q'), o100(100, 'o');
  std::vector<std::string> twelve, thirteen;
  for (int i = 0; i < 13; ++i) {
    if (i < 12) twelve.push_back("opt " + std::to_string(i));
    thirteen.push_back("opt " + std::to_string(i));
  }
  const Case cases[] = {
      {"trimmed", "  Lunch?\n", {" Pizza ", "", "   ", "Soup"}, PollDraft{{"Pizza", "Soup"}, "Lunch?"}},
      {"question of spaces", "   ", {"a", "b"}, std::nullopt},
      {"one option and the empty trailing field", "Q", {"a", ""}, std::nullopt},
      {"repeats differing in case", "Q", {"Yes", "YES"}, std::nullopt},
      {"a repeat left out, the first kept", "Q", {"Yes", "yES", "No"}, PollDraft{{"Yes", "No"}, "Q"}},
      {"case folded beyond ASCII", "Q", {"Äpfel", "äPFEL", "Öl"}, PollDraft{{"Äpfel", "Öl"}, "Q"}},
      {"a question of 300", q300, {"a", "b"}, PollDraft{{"a", "b"}, q300}},
      {"a question of 301", q300 + "q", {"a", "b"}, std::nullopt},
      {"an option of 100", "Q", {o100, "b"}, PollDraft{{o100, "b"}, "Q"}},
      {"an option of 101 spoils the draft", "Q", {o100 + "o", "b", "c"}, std::nullopt},
      {"twelve", "Q", twelve, PollDraft{twelve, "Q"}},
      {"thirteen", "Q", thirteen, std::nullopt},
      {"no-break spaces trimmed", "\u00a0Q\u3000", {"\u2003a", "b\ufeff"}, PollDraft{{"a", "b"}, "Q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tidyDraft(c.question, c.options), c.want);
  }
  // Lengths are UTF-16 units: 50 emoji are 100 units, 51 are too many.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "\U0001F600";
  EXPECT_TRUE(tidyDraft("Q", {fifty, "b"}));
  EXPECT_FALSE(tidyDraft("Q", {fifty + "\U0001F600", "b"}));
}
