// The method codec: values, method calls and answers as they arrive on a
// channel. Whatever decodes encodes again to bytes that decode and encode to
// the same bytes.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "runtime/codec.h"

using namespace velmo::codec;

namespace {
// Compared as bytes: a NaN is never equal to itself as a value.
void roundTrip(const Value& v) {
  const Bytes once = encode(v);
  if (encode(decode(once)) != once) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes b(data + 1, data + size);
  try {
    switch (data[0] % 3) {
      case 0: roundTrip(decode(b)); break;
      case 1: {
        MethodCall c = decodeMethodCall(b);
        roundTrip(c.arguments);
        encodeMethodCall(c);
        break;
      }
      default: {
        Envelope e = decodeEnvelope(b);
        roundTrip(e.ok ? e.result : e.details);
        break;
      }
    }
  } catch (const DecodeError&) {
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  auto seed = [&](const std::string& name, char kind, const Bytes& b) {
    std::string s(1, kind);
    s.append(b.begin(), b.end());
    writeSeed(dir, name, s);
  };
  Map m = mapOf({{"a", 1}, {"list", List{Value(true), Value(nullptr), Value(2.5), Value("text")}},
                 {"bytes", Bytes{1, 2, 3}}, {"i64", std::int64_t{1} << 40}});
  m.push_back({Value(7), Value(Int32List{1, -2, 3})});
  seed("value_map", 0, encode(Value(m)));
  seed("value_lists", 0,
       encode(Value(List{Value(Int64List{1, 2}), Value(Float32List{1.5f}), Value(Float64List{2.25, -1}),
                         Value(std::string(300, 'x'))})));
  seed("call", 1, encodeMethodCall({"open", Value(mapOf({{"path", "/a"}, {"mode", 2}}))}));
  seed("success", 2, encodeSuccess(Value("ok")));
  seed("error", 2, encodeError("bad", std::string("went wrong"), Value(List{Value(1)})));
}
