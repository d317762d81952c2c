#pragma once
// Byte buffers of the library and the readers and writers of its byte forms.
// Every buffer is zeroed when its memory is given back (also on growth), so
// keys, records and plaintext never linger in freed heap memory.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "native/signal/vs_frame.h"

namespace velmo::vs {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  // GCC 12 warns falsely here when vector code is inlined around this call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
  void deallocate(T* p, std::size_t n) noexcept {
    sodium_memzero(p, n * sizeof(T));
    ::operator delete(p);
  }
#pragma GCC diagnostic pop
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using View = std::span<const std::uint8_t>;

// A fixed-size secret that is zeroed when it goes away.
template <std::size_t N>
struct Key {
  std::array<std::uint8_t, N> v{};
  Key() = default;
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key() { sodium_memzero(v.data(), N); }
  std::uint8_t* data() { return v.data(); }
  const std::uint8_t* data() const { return v.data(); }
  static constexpr std::size_t size() { return N; }
  View view() const { return {v.data(), N}; }
  bool operator==(const Key& o) const { return sodium_memcmp(v.data(), o.v.data(), N) == 0; }
};
using Key32 = Key<32>;

inline Bytes toBytes(View v) { return Bytes(v.begin(), v.end()); }
inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Field toField(View v) { return Field(v.begin(), v.end()); }
inline View viewOf(const Field& f) { return {f.data(), f.size()}; }
inline View viewOf(const Bytes& b) { return {b.data(), b.size()}; }
inline bool same(View a, View b) { return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0); }

// Appends integers and byte strings.
class Writer {
 public:
  explicit Writer(std::size_t reserve = 256) { out_.reserve(reserve); }
  Writer& u8(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Writer& be16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Writer& be32(std::uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
  Writer& be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)).be32(static_cast<std::uint32_t>(v)); }
  Writer& raw(View b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  Writer& raw(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  // A byte string with a 32-bit length in front.
  Writer& blob(View b) { return be32(static_cast<std::uint32_t>(b.size())).raw(b); }
  // A canonical base-128 varint.
  Writer& varint(std::uint64_t v) {
    while (v >= 0x80) {
      u8(static_cast<std::uint32_t>(v & 0x7f) | 0x80);
      v >>= 7;
    }
    return u8(static_cast<std::uint32_t>(v));
  }
  Bytes& bytes() { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Reads the same forms back; every read checks the bounds and throws
// Failure(code) when the input runs out or is malformed.
class Reader {
 public:
  Reader(View in, std::int32_t code) : in_(in), code_(code) {}
  std::size_t left() const { return in_.size() - pos_; }
  bool done() const { return pos_ == in_.size(); }
  [[noreturn]] void fail() const { throw Failure(code_, "input does not read"); }
  void need(std::size_t n) const {
    if (n > left()) fail();
  }
  std::uint8_t u8() {
    need(1);
    return in_[pos_++];
  }
  std::uint32_t be16() {
    std::uint32_t a = u8();
    return a << 8 | u8();
  }
  std::uint32_t be32() {
    need(4);
    std::uint32_t v = static_cast<std::uint32_t>(in_[pos_]) << 24 | static_cast<std::uint32_t>(in_[pos_ + 1]) << 16 |
                      static_cast<std::uint32_t>(in_[pos_ + 2]) << 8 | in_[pos_ + 3];
    pos_ += 4;
    return v;
  }
  std::uint64_t be64() {
    std::uint64_t hi = be32();
    return hi << 32 | be32();
  }
  View take(std::size_t n) {
    need(n);
    View v = in_.subspan(pos_, n);
    pos_ += n;
    return v;
  }
  View rest() { return take(left()); }
  View blob(std::size_t max) {
    std::uint32_t n = be32();
    if (n > max) fail();
    return take(n);
  }
  template <std::size_t N>
  void into(Key<N>& k) {
    View v = take(N);
    std::memcpy(k.data(), v.data(), N);
  }
  void end() const {
    if (!done()) fail();
  }

 private:
  View in_;
  std::size_t pos_ = 0;
  std::int32_t code_;
};

}  // namespace velmo::vs
