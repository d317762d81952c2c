// The envelope's JSON reader takes exactly what the general library takes,
// with the same values and number types, and refuses deep nesting.
#include <gtest/gtest.h>

#include <clocale>

#include "messaging/wire/json_read.h"

using namespace velmo::messaging;
using nlohmann::json;

TEST(ReadJson, TakesWhatTheLibraryTakes) {
  const std::vector<std::string> texts = {
      "{}", "[]", " {\"a\" : [1, -2, 3.5, 1e2, -0, 0.0, true, false, null] } ", "\"s\"", "5", "-5",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1e-400",
      "1e400", "-1e400", "01", "-", "1.", ".5", "1e", "+1", "NaN", "tru", "nul", "[1,]", "{\"a\":1,}", "{\"a\"}",
      "{a:1}", "[1 2]", "{\"a\":1}x", "", "   ", "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"",
      std::string("\"a\tb\""), std::string("\"a\x01" "b\""), std::string("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""),
      std::string("\"\xc3\""), std::string("\"\xc0\xaf\""), std::string("\"\xed\xa0\x80\""),
      std::string("\"\xf4\x90\x80\x80\""), std::string("\"\xff\""), std::string("\"\x7f\""),
      "{\"a\":1,\"a\":2}", "{\"b\":1,\"a\":{\"c\":[{}]}}", "\"unterminated", "[", "{\"a\":", "\f1", "1\f",
      "1E+2", "1e-2", "-0.0e0", "123456789012345678901234567890",
  };
  for (const auto& t : texts) {
    const json lib = json::parse(t, nullptr, false);
    const auto ours = readJson(t);
    ASSERT_EQ(ours.has_value(), !lib.is_discarded()) << t;
    if (!ours) continue;
    EXPECT_EQ(*ours, lib) << t;
    EXPECT_EQ(ours->type(), lib.type()) << t;
  }
}

TEST(ReadJson, NothingAfterTheValue) {
  // The general reader stops at a NUL byte and takes what follows unread.
  EXPECT_FALSE(readJson(std::string("[1]\0", 4)));
  EXPECT_FALSE(readJson(std::string("{\"m\":1}\0{\"m\":2}", 15)));
}

TEST(ReadJson, NestingLimitAndLocale) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(readJson(nested(kJsonMaxDepth)));
  EXPECT_FALSE(readJson(nested(kJsonMaxDepth + 1)));
  EXPECT_FALSE(readJson(nested(100000)));
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  objects += "1" + std::string(200, '}');
  EXPECT_FALSE(readJson(objects));
  // A decimal comma locale does not change how numbers are read.
  const char* was = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = was ? was : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(readJson("1.5"), json(1.5));
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}
