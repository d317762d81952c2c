#include "runtime/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmo::codec;

namespace {
Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}
}  // namespace

TEST(Codec, KnownEncodings) {
  struct Case {
    Value v;
    Bytes bytes;
  } cases[] = {
      {Value(nullptr), b({0})},
      {Value(true), b({1})},
      {Value(false), b({2})},
      {Value(std::int32_t{1}), b({3, 1, 0, 0, 0})},
      {Value(std::int64_t{-1}), b({3, 0xff, 0xff, 0xff, 0xff})},  // fits 32 bits
      {Value(std::int64_t{1} << 40), b({4, 0, 0, 0, 0, 0, 1, 0, 0})},
      {Value(1.0), b({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},  // aligned to 8
      {Value("hi"), b({7, 2, 'h', 'i'})},
      {Value(Bytes{9, 8}), b({8, 2, 9, 8})},
      {Value(Int32List{1}), b({9, 1, 0, 0, 1, 0, 0, 0})},  // aligned to 4
      {Value(List{Value(true), Value(nullptr)}), b({12, 2, 1, 0})},
      {Value(mapOf({{"a", Value(false)}})), b({13, 1, 7, 1, 'a', 2})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.v), c.bytes);
    EXPECT_EQ(decode(c.bytes), c.v);
  }
}

TEST(Codec, SizesUseTheCompactForms) {
  for (std::size_t n : {253u, 254u, 65535u, 65536u}) {
    std::string s(n, 'x');
    Bytes e = encode(Value(s));
    if (n < 254) {
      EXPECT_EQ(e[1], n);
    } else if (n <= 0xffff) {
      EXPECT_EQ(e[1], 254);
    } else {
      EXPECT_EQ(e[1], 255);
    }
    EXPECT_EQ(*decode(e).asString(), s);
  }
}

TEST(Codec, RoundTripsNestedValues) {
  Value v(mapOf({
      {"tray", mapOf({{"open", "Open"}, {"quit", "Quit"}, {"tip", "Velmo — 2 new"}})},
      {"numbers", List{Value(std::int32_t{-5}), Value(std::int64_t{1} << 50), Value(-0.5),
                       Value(std::numeric_limits<double>::infinity())}},
      {"bytes", Bytes{0, 255, 128}},
      {"lists", List{Value(Int64List{1, -2}), Value(Float64List{3.25}), Value(Float32List{1.5f})}},
      {"empty", mapOf({})},
      {"text", "ünïcödé ✓ 🙂"},
  }));
  Value back = decode(encode(v));
  EXPECT_EQ(back, v);
  EXPECT_EQ(back.get("tray")->text("quit"), "Quit");
  EXPECT_EQ(back.text("missing", "fallback"), "fallback");
}

TEST(Codec, RefusesBrokenMessages) {
  const Bytes broken[] = {
      b({}),                          // nothing
      b({3, 1, 0}),                   // short int
      b({7, 5, 'a'}),                 // short text
      b({7, 255, 0xff, 0xff, 0xff, 0x7f}),  // size far past the end
      b({12, 255, 0xff, 0xff, 0xff, 0xff}),  // a list that cannot fit
      b({13, 200, 0}),                // a map that cannot fit
      b({10, 254, 0xff, 0xff}),       // a typed list past the end
      b({42}),                        // unknown type
      b({0, 0}),                      // bytes after the value
  };
  for (const auto& m : broken) EXPECT_THROW(decode(m), DecodeError) << testing::PrintToString(m);
  Bytes deep;
  for (int i = 0; i < 10000; ++i) {
    deep.push_back(12);
    deep.push_back(1);
  }
  deep.push_back(0);
  EXPECT_THROW(decode(deep), DecodeError);
}

TEST(Codec, MethodCallsAndEnvelopes) {
  MethodCall c{"autostart", mapOf({{"on", true}, {"reason", "Start with the computer"}})};
  MethodCall back = decodeMethodCall(encodeMethodCall(c));
  EXPECT_EQ(back.method, "autostart");
  EXPECT_EQ(back.arguments, c.arguments);

  Envelope ok = decodeEnvelope(encodeSuccess(Value(true)));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.result, Value(true));

  Envelope err = decodeEnvelope(encodeError("desktop", std::string("secrets live in the vault on desktop"), nullptr));
  EXPECT_FALSE(err.ok);
  EXPECT_EQ(err.code, "desktop");
  EXPECT_EQ(err.message, "secrets live in the vault on desktop");
  EXPECT_TRUE(err.details.isNull());

  Envelope noMessage = decodeEnvelope(encodeError("read", std::nullopt, Value(std::int32_t{3})));
  EXPECT_FALSE(noMessage.message.has_value());
  EXPECT_EQ(noMessage.details, Value(std::int32_t{3}));

  EXPECT_THROW(decodeEnvelope(b({})), DecodeError);
  EXPECT_THROW(decodeEnvelope(b({2, 0})), DecodeError);
  EXPECT_THROW(decodeMethodCall(b({3, 1, 0, 0, 0, 0})), DecodeError);  // name is no text
}
