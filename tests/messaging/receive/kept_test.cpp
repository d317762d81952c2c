// The size-bounded cache of opened arrivals: the newest entry always stays,
// older ones leave in insertion order while the sizes exceed the budget, and
// a key put again replaces its entry.
#include <gtest/gtest.h>

#include "messaging/receive/kept.h"

using namespace velmo::messaging;

namespace {

Kept<std::string> cache(std::int64_t budget) {
  return Kept<std::string>(budget, [](const std::string& s) { return static_cast<std::int64_t>(s.size()); });
}

}  // namespace

TEST(ReceiveKept, BudgetCases) {
  struct Put {
    std::string key;
    std::size_t size;
  };
  struct Case {
    const char* name;
    std::int64_t budget;
    std::vector<Put> puts;
    std::vector<std::string> keys;  // what remains, oldest first
    std::int64_t used;
  };
  const std::vector<Case> cases = {
      {"two of six over ten: the first leaves", 10, {{"a", 6}, {"b", 6}}, {"b"}, 6},
      {"one alone above the budget stays", 10, {{"a", 20}}, {"a"}, 20},
      {"a large newcomer pushes all older out", 10, {{"a", 3}, {"b", 3}, {"c", 20}}, {"c"}, 20},
      {"exactly the budget keeps both", 10, {{"a", 4}, {"b", 6}}, {"a", "b"}, 10},
      {"oldest leaves first", 10, {{"a", 4}, {"b", 4}, {"c", 4}}, {"b", "c"}, 8},
      {"a key put again is replaced and is newest", 10, {{"a", 4}, {"b", 4}, {"a", 2}}, {"b", "a"}, 6},
      {"a key put again larger can push its neighbour", 10, {{"a", 4}, {"b", 4}, {"a", 7}}, {"a"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = cache(c.budget);
    for (const Put& p : c.puts) k.put(p.key, std::string(p.size, 'x'));
    const auto listed = k.keys();
    std::vector<std::string> keys(listed.begin(), listed.end());
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(k.used(), c.used);
  }
}

TEST(ReceiveKept, TakeAndClearKeepUsedTrue) {
  auto k = cache(100);
  k.put("a", "12345");
  k.put("b", "123");
  EXPECT_EQ(k["a"], std::optional<std::string>("12345"));
  EXPECT_EQ(k.take("a"), std::optional<std::string>("12345"));
  EXPECT_EQ(k["a"], std::nullopt);
  EXPECT_EQ(k.take("a"), std::nullopt);
  EXPECT_EQ(k.used(), 3);
  k.clear();
  EXPECT_EQ(k.used(), 0);
  EXPECT_EQ(k.size(), 0u);
}

TEST(ReceiveKept, TextsCountInUtf16Units) {
  EXPECT_EQ(utf16Length("abc"), 3);
  EXPECT_EQ(utf16Length("\xC3\xA9"), 1);          // é
  EXPECT_EQ(utf16Length("\xE2\x82\xAC"), 1);      // €
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2);  // an emoji: a surrogate pair
}
