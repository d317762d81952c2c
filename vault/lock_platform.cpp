#include "vault/lock_platform.h"


#include "runtime/channels.h"
#include "runtime/files.h"
#include "runtime/stores.h"

namespace velmo::vault {
namespace {

const rt::MethodChannel& platform() {
  static const rt::MethodChannel c("wrem/platform");
  return c;
}

Task<std::optional<codec::Value>> ask(std::string method, codec::Value args = nullptr) {
  try {
    auto call = platform().invokeMethod(method, std::move(args));
    codec::Value v = co_await call;
    co_return v;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

Task<std::optional<rt::SecureString>> SecureLockStore::read(std::string name) { return rt::secureStorage().read(name); }
Task<void> SecureLockStore::write(std::string name, rt::SecureString value) {
  return rt::secureStorage().write(std::move(name), std::move(value));
}
Task<void> SecureLockStore::remove(std::string name) { return rt::secureStorage().remove(std::move(name)); }

std::optional<std::int64_t> kernelBootNumber() {
  std::string id;
  try {
    id = rt::file("/proc/sys/kernel/random/boot_id")->readAsString();
  } catch (const std::exception&) {
    return std::nullopt;  // no boot id on this system: the boot is not known
  }
  id = id.substr(0, id.find_first_of(" \t\r\n"));
  if (id.empty()) return std::nullopt;
  std::int64_t n = 0;
  int digits = 0;
  for (char c : id) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) continue;
    n = (n << 4) | d;
    if (++digits == 15) break;  // 60 bits: a non-negative 64-bit number
  }
  if (digits == 0) return std::nullopt;
  return n;
}

std::function<std::optional<std::int64_t>()>& bootIdHook() {
  static std::function<std::optional<std::int64_t>()> h = kernelBootNumber;
  return h;
}

Task<std::int64_t> PlatformLockClock::bootCount() {
  auto v = co_await ask("bootCount");
  std::int64_t n = -1;
  if (v) n = v->asInt().value_or(-1);
  if (n == -1) {
    if (auto& hook = bootIdHook()) {
      if (auto id = hook()) n = *id;
    }
  }
  co_return n;
}

Task<std::int64_t> PlatformLockClock::uptimeMs() {
  auto v = co_await ask("uptimeMs");
  co_return v ? v->asInt().value_or(0) : 0;
}

Task<std::optional<bool>> PlatformLockBio::ready() {
  auto v = co_await ask("bioReady");
  co_return v ? v->asBool() : std::nullopt;
}

Task<std::optional<std::string>> PlatformLockBio::state() {
  auto v = co_await ask("bioState");
  if (!v || !v->asString()) co_return std::nullopt;
  co_return *v->asString();
}

Task<BioOpened> PlatformLockBio::unlock(std::string title, std::string cancel, std::string seal) {
  codec::Value args = codec::mapOf({{"title", title}, {"cancel", cancel}, {"seal", seal}});
  auto v = co_await ask("bioUnlock", std::move(args));
  BioOpened out;
  if (!v || !v->asMap()) co_return out;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const codec::Value* e = v->get(key);
    if (!e || !e->asString()) return std::nullopt;
    return *e->asString();
  };
  out.answer = text("r").value_or("error");
  out.opens = text("p");
  out.renewedSeal = text("s");
  co_return out;
}

Task<std::optional<std::string>> PlatformLockBio::seal(std::string opens) {
  codec::Value args = codec::mapOf({{"opens", opens}});
  auto v = co_await ask("bioSeal", std::move(args));
  if (!v || !v->asString()) co_return std::nullopt;
  co_return *v->asString();
}

Task<std::optional<bool>> PlatformLockBio::disable() {
  auto v = co_await ask("bioDisable");
  co_return v ? v->asBool() : std::nullopt;
}

Task<std::optional<bool>> PlatformLockBio::canCheck() {
  auto v = co_await ask("bioCanCheck");
  co_return v ? v->asBool() : std::nullopt;
}
Task<std::optional<bool>> PlatformLockBio::enrolled() {
  auto v = co_await ask("bioEnrolled");
  co_return v ? v->asBool() : std::nullopt;
}
Task<std::optional<bool>> PlatformLockBio::supported() {
  auto v = co_await ask("bioSupported");
  co_return v ? v->asBool() : std::nullopt;
}

Lifecycle& appLifecycle() {
  static Lifecycle l = Lifecycle::unknown;
  return l;
}

bool& decoyReady() {
  static bool b = false;
  return b;
}

std::function<bool()>& ownFaceHook() {
  static std::function<bool()> h = [] { return true; };
  return h;
}

}  // namespace velmo::vault
