#include "runtime/secure.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace velmo::rt {

void sodiumReady() {
  static const bool ok = [] { return sodium_init() >= 0; }();
  if (!ok) throw std::runtime_error("libsodium did not initialise");
}

void secureZero(void* p, std::size_t n) {
  if (p && n) sodium_memzero(p, n);
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {
std::uint8_t* secureAlloc(std::size_t n) {
  sodiumReady();
  void* p = sodium_malloc(n);
  if (!p) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}
void secureFree(std::uint8_t* p) {
  if (p) sodium_free(p);  // zeroes the whole allocation
}
}  // namespace

SecureBytes::SecureBytes(std::size_t n) { resize(n); }

SecureBytes::SecureBytes(const std::uint8_t* p, std::size_t n) {
  reserve(n);
  if (n) std::memcpy(data_, p, n);
  size_ = n;
}

SecureBytes SecureBytes::takeFrom(std::vector<std::uint8_t>& v) {
  SecureBytes b(v.data(), v.size());
  secureZero(v);
  return b;
}

SecureBytes SecureBytes::takeFrom(std::string& s) {
  SecureBytes b(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  secureZero(s);
  return b;
}

SecureBytes::~SecureBytes() { clear(); }

SecureBytes::SecureBytes(const SecureBytes& o) : SecureBytes(o.data_, o.size_) {}

SecureBytes& SecureBytes::operator=(const SecureBytes& o) {
  if (this != &o) {
    SecureBytes copy(o);
    *this = std::move(copy);
  }
  return *this;
}

SecureBytes::SecureBytes(SecureBytes&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
  o.data_ = nullptr;
  o.size_ = o.cap_ = 0;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& o) noexcept {
  if (this != &o) {
    clear();
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  return *this;
}

void SecureBytes::reserve(std::size_t cap) {
  if (cap == 0 || (cap <= cap_ && data_)) return;
  std::size_t want = cap_ ? cap_ : 16;
  while (want < cap) want *= 2;
  std::uint8_t* fresh = secureAlloc(want);
  std::memset(fresh, 0, want);
  if (size_) std::memcpy(fresh, data_, size_);
  secureFree(data_);
  data_ = fresh;
  cap_ = want;
}

void SecureBytes::resize(std::size_t n) {
  reserve(n);
  if (n > size_) std::memset(data_ + size_, 0, n - size_);
  if (n < size_) sodium_memzero(data_ + n, size_ - n);
  size_ = n;
}

void SecureBytes::append(const std::uint8_t* p, std::size_t n) {
  if (!n) return;
  reserve(size_ + n);
  std::memcpy(data_ + size_, p, n);
  size_ += n;
}

void SecureBytes::clear() {
  secureFree(data_);
  data_ = nullptr;
  size_ = cap_ = 0;
}

std::string SecureBytes::hex() const {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size_ * 2);
  for (std::size_t i = 0; i < size_; ++i) {
    out.push_back(digits[data_[i] >> 4]);
    out.push_back(digits[data_[i] & 15]);
  }
  return out;
}

SecureBytes SecureBytes::fromHex(std::string_view hex, bool* ok) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (ok) *ok = false;
  if (hex.size() % 2) return {};
  SecureBytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = val(hex[2 * i]), lo = val(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (ok) *ok = true;
  return out;
}

SecureString::SecureString(std::string_view s) { append(s); }

SecureString SecureString::takeFrom(std::string& s) {
  SecureString out(s);
  secureZero(s);
  return out;
}

void SecureString::append(std::string_view s) {
  if (!bytes_.empty()) bytes_.resize(bytes_.size() - 1);  // drop the NUL
  bytes_.append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  const std::uint8_t nul = 0;
  bytes_.append(&nul, 1);
}

void randomFill(void* p, std::size_t n) {
  sodiumReady();
  randombytes_buf(p, n);
}

SecureBytes randomSecret(std::size_t n) {
  SecureBytes b(n);
  randomFill(b.data(), n);
  return b;
}

std::vector<std::uint8_t> randomBytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  randomFill(v.data(), n);
  return v;
}

std::uint32_t randomUniform(std::uint32_t upperBound) {
  sodiumReady();
  return upperBound ? randombytes_uniform(upperBound) : 0;
}

}  // namespace velmo::rt
