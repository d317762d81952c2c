#include "engine/ffi_paths.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/native_text.h"
#include "runtime/secure.h"
#include "runtime/worker.h"

namespace velmo::engine {
namespace {

using T0 = char* (*)();
using T1 = char* (*)(const char*);
using T2 = char* (*)(const char*, const char*);
using T3 = char* (*)(const char*, const char*, const char*);
using T4 = char* (*)(const char*, const char*, const char*, const char*);
using I1 = char* (*)(std::int32_t, const char*);
using I2 = char* (*)(std::int32_t, const char*, const char*);
using I3 = char* (*)(std::int32_t, const char*, const char*, const char*);

char* defaultAlloc(std::size_t n) { return static_cast<char*>(std::malloc(n)); }
void defaultRelease(char* p) { std::free(p); }

std::atomic<char* (*)(std::size_t)> g_alloc{defaultAlloc};
std::atomic<void (*)(char*)> g_release{defaultRelease};

template <class F>
F exportOf(const char* name) {
  return reinterpret_cast<F>(lookupExport(name));
}

void wipeAll(std::vector<std::string>& texts) {
  for (auto& t : texts) rt::secureZero(t);
}

// Zeroes the texts when the scope ends, on every way out of it.
struct WipeOnExit {
  std::vector<std::string>& texts;
  ~WipeOnExit() { wipeAll(texts); }
};

}  // namespace

LookupError::LookupError(const std::string& name)
    : std::runtime_error("Failed to lookup symbol '" + name + "': undefined symbol: " + name) {}

void* lookupExport(const char* name) { return lookupExportIn(wremLibrary(), name); }

void* lookupExportIn(void* library, const char* name) {
  dlerror();
  void* sym = dlsym(library, name);
  if (!sym) throw LookupError(name);
  return sym;
}

void setArgAllocatorForTesting(ArgAllocator a) {
  g_alloc.store(a.alloc ? a.alloc : defaultAlloc);
  g_release.store(a.release ? a.release : defaultRelease);
}

NativeArgs::NativeArgs(const std::vector<std::string>& texts, bool zeroOnRelease) : zero_(zeroOnRelease) {
  ptrs_.reserve(texts.size());
  lens_.reserve(texts.size());
  try {
    for (const auto& t : texts) add(t);
  } catch (...) {
    releaseAll();
    throw;
  }
}

NativeArgs::NativeArgs(FromViews, std::initializer_list<std::string_view> texts, bool zeroOnRelease)
    : zero_(zeroOnRelease) {
  ptrs_.reserve(texts.size());
  lens_.reserve(texts.size());
  try {
    for (auto t : texts) add(t);
  } catch (...) {
    releaseAll();
    throw;
  }
}

void NativeArgs::add(std::string_view t) {
  char* p = g_alloc.load()(t.size() + 1);
  if (!p) throw std::bad_alloc();
  if (!t.empty()) std::memcpy(p, t.data(), t.size());
  p[t.size()] = 0;
  ptrs_.push_back(p);
  lens_.push_back(t.size());
}

NativeArgs::~NativeArgs() { releaseAll(); }

void NativeArgs::releaseAll() {
  auto rel = g_release.load();
  for (std::size_t i = 0; i < ptrs_.size(); ++i) {
    if (zero_) rt::secureZero(ptrs_[i], lens_[i]);
    rel(ptrs_[i]);
  }
  ptrs_.clear();
  lens_.clear();
}

rt::Task<std::string> coreCallOnWorker(std::string exportName, std::vector<std::string> texts, std::int64_t limitMs,
                                       std::string what) {
  if (texts.size() > 3) throw std::invalid_argument("coreCallOnWorker: at most three texts");
  return rt::onWorkerText(
      [name = std::move(exportName), texts = std::move(texts)]() -> std::string {
        NativeArgs a(texts, false);
        switch (a.size()) {
          case 0:
            return engineTake(exportOf<T0>(name.c_str())());
          case 1:
            return engineTake(exportOf<T1>(name.c_str())(a[0]));
          case 2:
            return engineTake(exportOf<T2>(name.c_str())(a[0], a[1]));
          default:
            return engineTake(exportOf<T3>(name.c_str())(a[0], a[1], a[2]));
        }
      },
      limitMs, what);
}

rt::Task<std::string> identityCallOnWorker(std::string exportName, std::int32_t ident, std::vector<std::string> texts) {
  if (texts.empty() || texts.size() > 3) throw std::invalid_argument("identityCallOnWorker: one to three texts");
  return rt::onWorker([name = std::move(exportName), ident, texts = std::move(texts)]() mutable -> std::string {
    WipeOnExit wipe{texts};
    NativeArgs a(texts, true);
    switch (a.size()) {
      case 1:
        return engineTake(exportOf<I1>(name.c_str())(ident, a[0]));
      case 2:
        return engineTake(exportOf<I2>(name.c_str())(ident, a[0], a[1]));
      default:
        return engineTake(exportOf<I3>(name.c_str())(ident, a[0], a[1], a[2]));
    }
  });
}

rt::Task<std::string> roomCallOnWorker(std::string exportName, std::vector<std::string> texts) {
  if (texts.empty() || texts.size() > 4) throw std::invalid_argument("roomCallOnWorker: one to four texts");
  return rt::onWorker([name = std::move(exportName), texts = std::move(texts)]() mutable -> std::string {
    WipeOnExit wipe{texts};
    NativeArgs a(texts, true);
    switch (a.size()) {
      case 1:
        return engineTake(exportOf<T1>(name.c_str())(a[0]));
      case 2:
        return engineTake(exportOf<T2>(name.c_str())(a[0], a[1]));
      case 3:
        return engineTake(exportOf<T3>(name.c_str())(a[0], a[1], a[2]));
      default:
        return engineTake(exportOf<T4>(name.c_str())(a[0], a[1], a[2], a[3]));
    }
  });
}

// A relay destination may carry the pair seed ("key.seed"), so the relay
// paths zero their copies like the other secret paths.
rt::Task<std::string> sendOnWorker(SendRequest r) {
  return rt::onWorker([r = std::move(r)]() mutable -> std::string {
    std::vector<std::string> texts{std::move(r.destination), std::move(r.payload)};
    WipeOnExit wipe{texts};
    NativeArgs a(texts, r.relay);
    if (r.relay) {
      const char* name = r.hidden ? "WremNostrSendHidden" : "WremNostrSend";
      return engineTake(exportOf<I2>(name)(r.ident, a[0], a[1]));
    }
    return engineTake(exportOf<T2>("WremSendTo")(a[0], a[1]));
  });
}

rt::Task<std::string> firstContactSendOnWorker(std::int32_t ident, std::string destination, std::string fcAddress,
                                               std::string payload) {
  return rt::onWorker([ident, texts = std::vector<std::string>{std::move(destination), std::move(fcAddress),
                                                               std::move(payload)}]() mutable -> std::string {
    WipeOnExit wipe{texts};
    NativeArgs a(texts, true);
    return engineTake(exportOf<I3>("WremNostrSendFirstContact")(ident, a[0], a[1], a[2]));
  });
}

rt::Task<std::string> subscribeOnWorker(std::int32_t ident, std::string key, bool fresh, bool hidden) {
  return rt::onWorker([ident, texts = std::vector<std::string>{std::move(key)}, fresh, hidden]() mutable -> std::string {
    WipeOnExit wipe{texts};
    const char* name = hidden ? (fresh ? "WremNostrSubscribeHiddenNew" : "WremNostrSubscribeHidden")
                              : (fresh ? "WremNostrSubscribeNew" : "WremNostrSubscribe");
    NativeArgs a(texts, true);
    return engineTake(exportOf<I1>(name)(ident, a[0]));
  });
}

rt::Task<std::string> startListenerOnWorker(std::string folder) {
  return rt::onWorker([folder = std::move(folder)]() -> std::string {
    NativeArgs a({folder}, false);
    return engineTake(exportOf<T1>("WremStartListener")(a[0]));
  });
}

}  // namespace velmo::engine
