#pragma once
// JSON that may hold secrets (key records, opened vault items): every buffer the
// parser and the values use is zero-filled before it goes back to the allocator.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/secure.h"

namespace velmo::engine {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    rt::secureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretJsonString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretJsonString, bool, std::int64_t, std::uint64_t,
                                        double, WipingAllocator>;

// Parses without throwing: a discarded value when the text is not JSON.
inline SecretJson parseSecretJson(std::string_view text) {
  return SecretJson::parse(text.begin(), text.end(), nullptr, false);
}

inline rt::SecureString secureOf(const SecretJson& textValue) {
  const auto& s = textValue.get_ref<const SecretJsonString&>();
  return rt::SecureString(std::string_view(s.data(), s.size()));
}

}  // namespace velmo::engine
