// In-chat search marks: matches on the case folding of text and query, marked
// on the unchanged text even where a letter's folding is longer than itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/search_lit.h"

using velmo::controls::LitRun;
using velmo::controls::searchRuns;

TEST(SearchLit, MarksEveryMatchInItsOwnCaseOnTheUnchangedText) {
  struct Case {
    const char* what;
    std::string text, query;
    std::vector<LitRun> runs;
  };
  const std::vector<Case> cases = {
      {"capitals against mixed case", "ab Ab aB", "AB",
       {{"ab", true}, {" ", false}, {"Ab", true}, {" ", false}, {"aB", true}, {"", false}}},
      {"an empty query", "Hello there", "", {{"Hello there", false}}},
      {"matches do not overlap", "aaa", "aa", {{"aa", true}, {"a", false}}},
      // The dotted capital I folds to two letters: the mark after it still
      // lands on the right letters.
      {"after a longer folding", "İstanbul ve istanbul", "istanbul",
       {{"İstanbul ve ", false}, {"istanbul", true}, {"", false}}},
      {"the dotted capital itself", "İSTANBUL'a gidiyorum", "İstanbul",
       {{"İSTANBUL", true}, {"'a gidiyorum", false}}},
      {"a sharp s is a double s", "Straße STRASSE", "strasse",
       {{"Straße", true}, {" ", false}, {"STRASSE", true}, {"", false}}},
      {"part of one letter's folding is no match", "Straße", "s", {{"S", true}, {"traße", false}}},
      {"accents stay significant", "café cafe", "cafe", {{"café ", false}, {"cafe", true}, {"", false}}},
      {"no match", "hello", "xyz", {{"hello", false}}},
      {"emoji around", "🙂Hi🙂", "hi", {{"🙂", false}, {"Hi", true}, {"🙂", false}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(searchRuns(k.text, k.query), k.runs);
  }
}

TEST(SearchLit, BrokenBytesNeverMatchAndNeverCrash) {
  const std::string bad = std::string("ab\xC3") + "ab\xFF\xFE" + "AB";
  auto runs = searchRuns(bad, "ab");
  std::string joined;
  int marked = 0;
  for (const auto& r : runs) {
    joined += r.text;
    marked += r.marked;
  }
  EXPECT_EQ(joined, bad);  // nothing lost, nothing changed
  EXPECT_EQ(marked, 3);
  EXPECT_EQ(searchRuns("ab", "\xFF").size(), 1u);
}

// A text's kept folding answers every query as the text itself does, where
// a letter's folding grows, with broken bytes and for an empty text.
TEST(SearchLit, AKeptFoldingAnswersAsTheTextDoes) {
  const std::vector<std::string> texts = {"Straße STRASSE", "İstanbul ve istanbul", "café cafe", "🙂Hi🙂",
                                          std::string("ab\xC3") + "ab\xFF\xFE" + "AB", "", "ﬁne print"};
  const std::vector<std::string> queries = {"strasse", "stras", "s", "istanbul", "İ", "cafe", "CAFÉ", "hi", "ab",
                                            "fine", "ﬁ", "i", "zzz"};
  for (const std::string& t : texts) {
    const velmo::controls::SearchFolding kept = velmo::controls::searchFolding(t);
    for (const std::string& q : queries) {
      SCOPED_TRACE(t + " / " + q);
      const velmo::controls::SearchQuery query(q);
      EXPECT_EQ(query.findsIn(t, kept), query.findsIn(t));
    }
  }
}

TEST(SearchLit, SpansMarkOnlyTheMatchesAndTheCurrentBubbleAlone) {
  auto spans = velmo::controls::searchLit("one Two", "two", false);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_FALSE(spans[0].style.backgroundColor);
  EXPECT_TRUE(spans[1].style.backgroundColor);
  EXPECT_TRUE(spans[1].style.fontWeight);
  EXPECT_FALSE(spans[1].cursor);
  auto onAccent = velmo::controls::searchLit("one Two", "two", true);
  EXPECT_NE(*onAccent[1].style.backgroundColor, *spans[1].style.backgroundColor);
  EXPECT_TRUE(velmo::controls::searchGlow(false).empty());
  EXPECT_EQ(velmo::controls::searchGlow(true).size(), 1u);
  EXPECT_FALSE(velmo::controls::searchRing(false));
  EXPECT_TRUE(velmo::controls::searchRing(true));
}
