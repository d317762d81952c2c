#pragma once
// Secret: the buffer of the Signal layer for keys, records and plaintext. Its
// memory is zero-filled whenever it is given back (on release and on every
// growth), like rt::SecureBytes, but without a guarded page mapping per buffer:
// a seal moves a dozen such buffers, and mapping and unmapping pages for each
// costs far more than the cryptography.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "runtime/secure.h"

namespace velmo::signal {

template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
  void deallocate(T* p, std::size_t n) noexcept {
    sodium_memzero(p, n * sizeof(T));
    ::operator delete(p);
  }
#pragma GCC diagnostic pop
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::size_t n) : b_(n) {}
  Secret(const std::uint8_t* p, std::size_t n) : b_(p, p + n) {}
  explicit Secret(std::span<const std::uint8_t> s) : b_(s.begin(), s.end()) {}
  Secret(const rt::SecureBytes& s) : b_(s.data(), s.data() + s.size()) {}
  // Takes the bytes of a plain buffer and zeroes the source.
  static Secret takeFrom(std::vector<std::uint8_t>& v) {
    Secret s(v.data(), v.size());
    rt::secureZero(v);
    return s;
  }
  static Secret takeFrom(std::string& t) {
    Secret s(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    rt::secureZero(t);
    return s;
  }
  static Secret random(std::size_t n) {
    Secret s(n);
    rt::randomFill(s.data(), n);
    return s;
  }

  std::uint8_t* data() { return b_.data(); }
  const std::uint8_t* data() const { return b_.data(); }
  std::size_t size() const { return b_.size(); }
  bool empty() const { return b_.empty(); }
  std::span<const std::uint8_t> span() const { return {b_.data(), b_.size()}; }
  std::uint8_t& operator[](std::size_t i) { return b_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return b_[i]; }
  void resize(std::size_t n) { b_.resize(n); }
  void append(const std::uint8_t* p, std::size_t n) { b_.insert(b_.end(), p, p + n); }
  void append(std::span<const std::uint8_t> s) { append(s.data(), s.size()); }
  void reserve(std::size_t n) { b_.reserve(n); }
  // Zeroes and gives the memory back.
  void clear() {
    if (!b_.empty()) sodium_memzero(b_.data(), b_.size());
    Storage().swap(b_);
  }
  bool operator==(const Secret& o) const { return rt::constantTimeEqual(span(), o.span()); }
  bool operator==(const rt::SecureBytes& o) const { return rt::constantTimeEqual(span(), o.span()); }
  rt::SecureBytes secure() const { return rt::SecureBytes(b_.data(), b_.size()); }
  std::string hex() const;  // lower-case; the caller must treat the text as a secret

 private:
  using Storage = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;
  Storage b_;
};

inline std::string Secret::hex() const {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(b_.size() * 2);
  for (std::uint8_t c : b_) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace velmo::signal
