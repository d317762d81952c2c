#pragma once
// The standard method codec: the binary form of values, method calls and answers
// on the channels between the application and its host. Little-endian; sizes in
// the compact form (below 254 one byte; 254 then 2 bytes; 255 then 4 bytes);
// 8-byte values and typed lists are aligned to their element size from the start
// of the message.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::codec {

struct Value;
struct MapEntry;
using List = std::vector<Value>;
using Map = std::vector<MapEntry>;  // keeps insertion order
using Bytes = std::vector<std::uint8_t>;
using Int32List = std::vector<std::int32_t>;
using Int64List = std::vector<std::int64_t>;
using Float32List = std::vector<float>;
using Float64List = std::vector<double>;

struct Value {
  using Storage = std::variant<std::nullptr_t, bool, std::int32_t, std::int64_t, double, std::string, Bytes,
                               Int32List, Int64List, Float32List, Float64List, List, Map>;
  Storage v;

  // Defined below MapEntry: a map is a vector of entries, which must be a
  // complete type before anything that builds or destroys the variant.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(std::int32_t i);
  Value(std::int64_t i);
  Value(double d);
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  Value(Bytes b);
  Value(Int32List l);
  Value(Int64List l);
  Value(Float32List l);
  Value(Float64List l);
  Value(List l);
  Value(Map m);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool isBool() const { return std::holds_alternative<bool>(v); }
  bool isInt() const { return std::holds_alternative<std::int32_t>(v) || std::holds_alternative<std::int64_t>(v); }
  bool isDouble() const { return std::holds_alternative<double>(v); }
  bool isString() const { return std::holds_alternative<std::string>(v); }
  bool isBytes() const { return std::holds_alternative<Bytes>(v); }
  bool isList() const { return std::holds_alternative<List>(v); }
  bool isMap() const { return std::holds_alternative<Map>(v); }

  // Typed reads: the value when it has that type, else none.
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInt() const;
  std::optional<double> asDouble() const;  // doubles only
  const std::string* asString() const;
  const Bytes* asBytes() const;
  const List* asList() const;
  const Map* asMap() const;

  // Map lookup by text key; nullptr when this is no map or the key is absent.
  const Value* get(std::string_view key) const;
  // The entry's text when it is one, else the fallback.
  std::string text(std::string_view key, std::string_view fallback = "") const;

  bool operator==(const Value& o) const;
};

struct MapEntry {
  Value key;
  Value value;
  bool operator==(const MapEntry& o) const { return key == o.key && value == o.value; }
};

inline Value::Value() : v(nullptr) {}
inline Value::Value(std::nullptr_t) : v(nullptr) {}
inline Value::Value(bool b) : v(b) {}
inline Value::Value(std::int32_t i) : v(i) {}
inline Value::Value(std::int64_t i) : v(i) {}
inline Value::Value(double d) : v(d) {}
inline Value::Value(const char* s) : v(std::string(s)) {}
inline Value::Value(std::string s) : v(std::move(s)) {}
inline Value::Value(std::string_view s) : v(std::string(s)) {}
inline Value::Value(Bytes b) : v(std::move(b)) {}
inline Value::Value(Int32List l) : v(std::move(l)) {}
inline Value::Value(Int64List l) : v(std::move(l)) {}
inline Value::Value(Float32List l) : v(std::move(l)) {}
inline Value::Value(Float64List l) : v(std::move(l)) {}
inline Value::Value(List l) : v(std::move(l)) {}
inline Value::Value(Map m) : v(std::move(m)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

// Builds a map with text keys: mapOf({{"a", 1}, {"b", "x"}}).
Map mapOf(std::initializer_list<std::pair<std::string, Value>> entries);

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Bytes encode(const Value& v);
// Decodes one value that fills the whole message.
Value decode(const std::uint8_t* p, std::size_t n);
inline Value decode(const Bytes& b) { return decode(b.data(), b.size()); }

struct MethodCall {
  std::string method;
  Value arguments;
};

Bytes encodeMethodCall(const MethodCall& c);
MethodCall decodeMethodCall(const Bytes& b);

// An answer: success with one value, or an error with code, message and details.
struct Envelope {
  bool ok = true;
  Value result;
  std::string code;
  std::optional<std::string> message;
  Value details;
};

Bytes encodeSuccess(const Value& result);
Bytes encodeError(const std::string& code, const std::optional<std::string>& message, const Value& details);
Envelope decodeEnvelope(const Bytes& b);

}  // namespace velmo::codec
