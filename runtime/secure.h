#pragma once
// Secrets in memory: buffers from libsodium's guarded allocator, zeroed when they
// are released. A key never lives in a plain std::string longer than one call.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::rt {

// Makes sure libsodium is initialised (idempotent, thread-safe).
void sodiumReady();

// Overwrites memory in a way the compiler does not remove.
void secureZero(void* p, std::size_t n);
inline void secureZero(std::string& s) {
  secureZero(s.data(), s.size());
  s.clear();
}
inline void secureZero(std::vector<std::uint8_t>& v) {
  secureZero(v.data(), v.size());
  v.clear();
}

// Compares in time that depends only on the length.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(std::size_t n);
  SecureBytes(const std::uint8_t* p, std::size_t n);
  explicit SecureBytes(std::span<const std::uint8_t> s) : SecureBytes(s.data(), s.size()) {}
  // Takes the bytes of a plain buffer and zeroes the source.
  static SecureBytes takeFrom(std::vector<std::uint8_t>& v);
  static SecureBytes takeFrom(std::string& s);
  ~SecureBytes();
  SecureBytes(const SecureBytes& o);
  SecureBytes& operator=(const SecureBytes& o);
  SecureBytes(SecureBytes&& o) noexcept;
  SecureBytes& operator=(SecureBytes&& o) noexcept;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  std::span<std::uint8_t> span() { return {data_, size_}; }

  void resize(std::size_t n);  // keeps the common prefix; new bytes are zero
  void append(const std::uint8_t* p, std::size_t n);
  void append(std::span<const std::uint8_t> s) { append(s.data(), s.size()); }
  void clear();  // zeroes and releases
  bool operator==(const SecureBytes& o) const { return constantTimeEqual(span(), o.span()); }

  std::string hex() const;  // lower-case; the caller must treat the text as a secret
  static SecureBytes fromHex(std::string_view hex, bool* ok = nullptr);

 private:
  void reserve(std::size_t cap);
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// A secret text (UTF-8), always NUL-terminated in its buffer, zeroed on release.
class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(std::string_view s);
  // Takes the text of a plain string and zeroes the source.
  static SecureString takeFrom(std::string& s);

  const char* c_str() const { return bytes_.empty() ? "" : reinterpret_cast<const char*>(bytes_.data()); }
  std::string_view view() const { return {c_str(), size()}; }
  std::size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool empty() const { return size() == 0; }
  void clear() { bytes_.clear(); }
  void append(std::string_view s);
  bool operator==(const SecureString& o) const { return bytes_ == o.bytes_; }
  const SecureBytes& bytes() const { return bytes_; }  // with the trailing NUL

 private:
  SecureBytes bytes_;
};

// Secure random bytes.
void randomFill(void* p, std::size_t n);
SecureBytes randomSecret(std::size_t n);
std::vector<std::uint8_t> randomBytes(std::size_t n);
std::uint32_t randomUniform(std::uint32_t upperBound);  // 0 .. upperBound-1

}  // namespace velmo::rt
