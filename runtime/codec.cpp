#include "runtime/codec.h"

#include <cstring>
#include <limits>

namespace velmo::codec {
namespace {

enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

constexpr int kMaxDepth = 200;

class Writer {
 public:
  Bytes out;
  void byte(std::uint8_t b) { out.push_back(b); }
  void raw(const void* p, std::size_t n) {
    auto* c = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), c, c + n);
  }
  template <class T>
  void le(T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // this code base only runs on little-endian hosts
    raw(b, sizeof(T));
  }
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      le<std::uint16_t>(static_cast<std::uint16_t>(n));
    } else {
      if (n > 0xffffffffu) throw std::length_error("codec: value too long");
      byte(255);
      le<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
  }
  void align(std::size_t a) {
    while (out.size() % a) byte(0);
  }
  void value(const Value& v) {
    std::visit([this](const auto& x) { write(x); }, v.v);
  }
  void write(std::nullptr_t) { byte(kNull); }
  void write(bool b) { byte(b ? kTrue : kFalse); }
  void write(std::int32_t i) {
    byte(kInt32);
    le(i);
  }
  void write(std::int64_t i) {
    if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
      write(static_cast<std::int32_t>(i));
      return;
    }
    byte(kInt64);
    le(i);
  }
  void write(double d) {
    byte(kFloat64);
    align(8);
    le(d);
  }
  void write(const std::string& s) {
    byte(kString);
    size(s.size());
    raw(s.data(), s.size());
  }
  void write(const Bytes& b) {
    byte(kUint8List);
    size(b.size());
    raw(b.data(), b.size());
  }
  template <class T>
  void typed(Tag tag, const std::vector<T>& l) {
    byte(tag);
    size(l.size());
    align(sizeof(T));
    for (T x : l) le(x);
  }
  void write(const Int32List& l) { typed(kInt32List, l); }
  void write(const Int64List& l) { typed(kInt64List, l); }
  void write(const Float32List& l) { typed(kFloat32List, l); }
  void write(const Float64List& l) { typed(kFloat64List, l); }
  void write(const List& l) {
    byte(kList);
    size(l.size());
    for (const auto& x : l) value(x);
  }
  void write(const Map& m) {
    byte(kMap);
    size(m.size());
    for (const auto& e : m) {
      value(e.key);
      value(e.value);
    }
  }
};

class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool atEnd() const { return pos_ == n_; }

  std::uint8_t byte() {
    need(1);
    return p_[pos_++];
  }
  template <class T>
  T le() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, p_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::size_t size() {
    std::uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return le<std::uint16_t>();
    return le<std::uint32_t>();
  }
  void align(std::size_t a) {
    std::size_t m = pos_ % a;
    if (m) {
      need(a - m);
      pos_ += a - m;
    }
  }
  Value value(int depth = 0) {
    if (depth > kMaxDepth) throw DecodeError("codec: nested too deep");
    const std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return Value(nullptr);
      case kTrue:
        return Value(true);
      case kFalse:
        return Value(false);
      case kInt32:
        return Value(le<std::int32_t>());
      case kInt64:
        return Value(le<std::int64_t>());
      case kFloat64:
        align(8);
        return Value(le<double>());
      case kString: {
        std::size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        return Value(std::move(s));
      }
      case kUint8List: {
        std::size_t n = size();
        need(n);
        Bytes b(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return Value(std::move(b));
      }
      case kInt32List:
        return Value(typed<std::int32_t>());
      case kInt64List:
        return Value(typed<std::int64_t>());
      case kFloat32List:
        return Value(typed<float>());
      case kFloat64List:
        return Value(typed<double>());
      case kList: {
        std::size_t n = size();
        need(n);  // every element takes at least one byte
        List l;
        l.reserve(n);
        for (std::size_t i = 0; i < n; ++i) l.push_back(value(depth + 1));
        return Value(std::move(l));
      }
      case kMap: {
        std::size_t n = size();
        if (n > (n_ - pos_) / 2) throw DecodeError("codec: message too short");
        Map m;
        m.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          Value k = value(depth + 1);
          Value v = value(depth + 1);
          m.push_back({std::move(k), std::move(v)});
        }
        return Value(std::move(m));
      }
      default:
        throw DecodeError("codec: unknown type " + std::to_string(tag));
    }
  }

 private:
  template <class T>
  std::vector<T> typed() {
    std::size_t n = size();
    align(sizeof(T));
    if (n > (n_ - pos_) / sizeof(T)) throw DecodeError("codec: message too short");
    std::vector<T> out(n);
    if (n) std::memcpy(out.data(), p_ + pos_, n * sizeof(T));
    pos_ += n * sizeof(T);
    return out;
  }
  void need(std::size_t k) const {
    if (k > n_ - pos_) throw DecodeError("codec: message too short");
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}
std::optional<std::int64_t> Value::asInt() const {
  if (auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (auto* l = std::get_if<std::int64_t>(&v)) return *l;
  return std::nullopt;
}
std::optional<double> Value::asDouble() const {
  if (auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}
const std::string* Value::asString() const { return std::get_if<std::string>(&v); }
const Bytes* Value::asBytes() const { return std::get_if<Bytes>(&v); }
const List* Value::asList() const { return std::get_if<List>(&v); }
const Map* Value::asMap() const { return std::get_if<Map>(&v); }

const Value* Value::get(std::string_view key) const {
  const Map* m = asMap();
  if (!m) return nullptr;
  for (const auto& e : *m) {
    if (const std::string* k = e.key.asString(); k && *k == key) return &e.value;
  }
  return nullptr;
}

std::string Value::text(std::string_view key, std::string_view fallback) const {
  const Value* x = get(key);
  if (x) {
    if (const std::string* s = x->asString()) return *s;
  }
  return std::string(fallback);
}

bool Value::operator==(const Value& o) const {
  if (isInt() && o.isInt()) return *asInt() == *o.asInt();
  return v == o.v;
}

Map mapOf(std::initializer_list<std::pair<std::string, Value>> entries) {
  Map m;
  m.reserve(entries.size());
  for (const auto& e : entries) m.push_back({Value(e.first), e.second});
  return m;
}

Bytes encode(const Value& v) {
  Writer w;
  w.value(v);
  return std::move(w.out);
}

Value decode(const std::uint8_t* p, std::size_t n) {
  Reader r(p, n);
  Value v = r.value();
  if (!r.atEnd()) throw DecodeError("codec: bytes after the value");
  return v;
}

Bytes encodeMethodCall(const MethodCall& c) {
  Writer w;
  w.write(c.method);
  w.value(c.arguments);
  return std::move(w.out);
}

MethodCall decodeMethodCall(const Bytes& b) {
  Reader r(b.data(), b.size());
  Value name = r.value();
  Value args = r.value();
  if (!r.atEnd()) throw DecodeError("codec: bytes after the method call");
  const std::string* s = name.asString();
  if (!s) throw DecodeError("codec: method name is not a text");
  return MethodCall{*s, std::move(args)};
}

Bytes encodeSuccess(const Value& result) {
  Writer w;
  w.byte(0);
  w.value(result);
  return std::move(w.out);
}

Bytes encodeError(const std::string& code, const std::optional<std::string>& message, const Value& details) {
  Writer w;
  w.byte(1);
  w.write(code);
  if (message) {
    w.write(*message);
  } else {
    w.write(nullptr);
  }
  w.value(details);
  return std::move(w.out);
}

Envelope decodeEnvelope(const Bytes& b) {
  if (b.empty()) throw DecodeError("codec: empty answer");
  Reader r(b.data(), b.size());
  Envelope e;
  const std::uint8_t kind = r.byte();
  if (kind == 0) {
    e.ok = true;
    e.result = r.value();
  } else if (kind == 1) {
    e.ok = false;
    Value code = r.value();
    Value message = r.value();
    Value details = r.value();
    if (!r.atEnd()) (void)r.value();  // an optional stack trace
    const std::string* c = code.asString();
    if (!c) throw DecodeError("codec: error code is not a text");
    e.code = *c;
    if (const std::string* m = message.asString()) e.message = *m;
    e.details = std::move(details);
  } else {
    throw DecodeError("codec: unknown answer kind");
  }
  if (!r.atEnd()) throw DecodeError("codec: bytes after the answer");
  return e;
}

}  // namespace velmo::codec
