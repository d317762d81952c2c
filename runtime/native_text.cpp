#include "runtime/native_text.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/utf8.h"

namespace velmo {
namespace {
std::atomic<void*> g_test_library{nullptr};
std::atomic<unsigned> g_library_generation{0};

struct FreeCache {
  unsigned generation = ~0u;
  EngineFree fn = nullptr;
};
thread_local FreeCache t_free;

void cFree(char* p) { std::free(p); }

EngineFree engineFree() {
  const unsigned gen = g_library_generation.load();
  if (t_free.generation != gen || !t_free.fn) {
    t_free.fn = lookupEngineFree(wremLibrary);
    t_free.generation = gen;
  }
  return t_free.fn;
}

void release(const char* p) { engineFree()(const_cast<char*>(p)); }

void checkAddress(const char* p) {
  const auto addr = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p));
  if (addr >= 0 && addr <= 65535) throw StateError("engine string at a bad address");
}

std::string decode(const char* p, std::size_t n) {
  std::string_view v(p, n);
  if (!rt::isValidUtf8(v)) throw rt::Utf8Error();
  return std::string(v);
}
}  // namespace

void* wremLibrary() {
  if (void* t = g_test_library.load()) return t;
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
}

void setWremLibraryForTesting(void* handle) {
  g_test_library.store(handle);
  g_library_generation.fetch_add(1);
}

EngineFree lookupEngineFree(const std::function<void*()>& library) {
  void* handle = library();
  dlerror();
  void* sym = dlsym(handle, "WremFree");
  if (!sym) return cFree;
  return reinterpret_cast<EngineFree>(sym);
}

std::string engineTake(const char* p) {
  if (!p) return {};
  checkAddress(p);
  const std::size_t n = std::strlen(p);
  std::string out;
  try {
    out = decode(p, n);
  } catch (...) {
    release(p);
    throw;
  }
  release(p);
  return out;
}

rt::SecureString engineTakeSecret(const char* p) {
  if (!p) return rt::SecureString("");
  checkAddress(p);
  char* q = const_cast<char*>(p);
  const std::size_t n = std::strlen(p);
  if (!rt::isValidUtf8(std::string_view(p, n))) {
    rt::secureZero(q, n);
    release(p);
    throw rt::Utf8Error();
  }
  rt::SecureString out(std::string_view(p, n));
  rt::secureZero(q, n);
  release(p);
  return out;
}

std::optional<rt::SecureBytes> engineTakeSecretKey(const char* p) {
  if (!p) return std::nullopt;
  checkAddress(p);
  char* q = const_cast<char*>(p);
  const std::size_t n = std::strlen(p);
  std::optional<rt::SecureBytes> key;
  try {
    if (n == 64) {
      rt::SecureBytes bytes(32);
      bool good = true;
      auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
      };
      for (std::size_t i = 0; i < 32 && good; ++i) {
        const int hi = digit(p[2 * i]);
        const int lo = digit(p[2 * i + 1]);
        if (hi < 0 || lo < 0) {
          good = false;
          break;
        }
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
      }
      if (good) {
        key = std::move(bytes);
      } else {
        rt::secureZero(bytes.data(), bytes.size());
      }
    }
  } catch (...) {
    rt::secureZero(q, n);
    release(p);
    throw;
  }
  rt::secureZero(q, n);
  release(p);
  return key;
}

rt::SecureString nativeTakeSecret(const char* p, const std::function<void(char*)>& releaseFn) {
  if (!p) return rt::SecureString("");
  char* q = const_cast<char*>(p);
  const std::size_t n = std::strlen(p);
  const bool valid = rt::isValidUtf8(std::string_view(p, n));
  rt::SecureString out;
  if (valid) out = rt::SecureString(std::string_view(p, n));
  rt::secureZero(q, n);
  releaseFn(q);
  if (!valid) throw rt::Utf8Error();
  return out;
}

void zeroNative(char* p) {
  if (!p) return;
  rt::secureZero(p, std::strlen(p));
}

void freeSecret(char* p) {
  if (!p) return;
  zeroNative(p);
  std::free(p);
}

char* secretArg(std::string_view s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) throw std::bad_alloc();
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

}  // namespace velmo
