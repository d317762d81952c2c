#include "desktop/keyring.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/worker.h"

namespace velmo::desktop {

const char* sealFailName(SealFail f) {
  switch (f) {
    case SealFail::missing: return "missing";
    case SealFail::unreachable: return "unreachable";
    case SealFail::refused: return "refused";
    case SealFail::silent: return "silent";
  }
  return "missing";
}

namespace {

// The record libsecret reads a schema from: name, flags, 32 attribute entries
// (name, type), then reserved fields. Zero-filled; the zero entry ends the list.
struct SchemaAttribute {
  const char* name;
  int type;
};
struct SchemaRecord {
  const char* name;
  int flags;
  SchemaAttribute attributes[32];
  int reserved;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
};
struct ErrorRecord {
  std::uint32_t domain;
  int code;
  char* message;
};

using HashFn = unsigned (*)(const void*);
using EqualFn = int (*)(const void*, const void*);

struct Lib {
  void* (*hashNew)(HashFn, EqualFn) = nullptr;
  int (*hashInsert)(void*, void*, void*) = nullptr;
  void (*hashUnref)(void*) = nullptr;
  void (*errorFree)(ErrorRecord*) = nullptr;
  unsigned (*listLength)(void*) = nullptr;
  void (*listFreeFull)(void*, void (*)(void*)) = nullptr;
  HashFn strHash = nullptr;
  EqualFn strEqual = nullptr;
  void (*objectUnref)(void*) = nullptr;
  int (*store)(const SchemaRecord*, void*, const char*, const char*, const char*, void*, ErrorRecord**) = nullptr;
  char* (*lookup)(const SchemaRecord*, void*, void*, ErrorRecord**) = nullptr;
  int (*clear)(const SchemaRecord*, void*, void*, ErrorRecord**) = nullptr;
  void* (*search)(const SchemaRecord*, void*, int, void*, ErrorRecord**) = nullptr;
  void (*passwordFree)(char*) = nullptr;
};

// Opened and bound once per worker thread; none when anything is missing. A
// keyring call blocks on the session bus, so it never runs on the interface thread.
const Lib* libOf() {
  if (rt::onInterfaceThread()) throw std::logic_error("keyring calls run on a worker");
  thread_local std::optional<std::optional<Lib>> opened;
  if (opened) return *opened ? &**opened : nullptr;
  void* secret = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!secret || !glib || !gobject) {
    opened.emplace(std::nullopt);
    return nullptr;
  }
  Lib l;
  bool all = true;
  auto bind = [&](auto& slot, void* lib, const char* name) {
    void* s = dlsym(lib, name);
    if (!s) all = false;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(s);
  };
  bind(l.hashNew, glib, "g_hash_table_new");
  bind(l.hashInsert, glib, "g_hash_table_insert");
  bind(l.hashUnref, glib, "g_hash_table_unref");
  bind(l.errorFree, glib, "g_error_free");
  bind(l.listLength, glib, "g_list_length");
  bind(l.listFreeFull, glib, "g_list_free_full");
  bind(l.strHash, glib, "g_str_hash");
  bind(l.strEqual, glib, "g_str_equal");
  bind(l.objectUnref, gobject, "g_object_unref");
  bind(l.store, secret, "secret_password_storev_sync");
  bind(l.lookup, secret, "secret_password_lookupv_sync");
  bind(l.clear, secret, "secret_password_clearv_sync");
  bind(l.search, secret, "secret_password_searchv_sync");
  bind(l.passwordFree, secret, "secret_password_free");
  if (!all) {
    opened.emplace(std::nullopt);
    return nullptr;
  }
  opened.emplace(l);
  return &**opened;
}

char* nativeCopy(const std::string& s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Builds the schema, the error cell and the attribute table, runs op, and frees
// every native allocation whatever happens.
template <class Op>
auto withCall(const Lib& l, const FfiSecretApi::Attributes& attrs, Op op) {
  auto* schema = static_cast<SchemaRecord*>(std::calloc(1, sizeof(SchemaRecord)));
  auto** cell = static_cast<ErrorRecord**>(std::calloc(1, sizeof(ErrorRecord*)));
  std::vector<char*> copies;
  void* table = nullptr;
  auto cleanup = [&] {
    if (cell && *cell) l.errorFree(*cell);
    std::free(cell);
    cell = nullptr;
    if (table) l.hashUnref(table);
    table = nullptr;
    std::free(schema);
    schema = nullptr;
    for (char* c : copies) std::free(c);
    copies.clear();
  };
  try {
    if (!schema || !cell) throw std::bad_alloc();
    copies.push_back(nativeCopy("app.velmo.Vault"));
    copies.push_back(nativeCopy("velmo-vault"));
    schema->name = copies[0];
    schema->flags = 0;
    schema->attributes[0] = {copies[1], 0};
    table = l.hashNew(l.strHash, l.strEqual);
    for (const auto& [k, v] : attrs) {
      char* key = nativeCopy(k);
      copies.push_back(key);
      char* value = nativeCopy(v);
      copies.push_back(value);
      l.hashInsert(table, key, value);
    }
    auto result = op(schema, table, cell);
    cleanup();
    return result;
  } catch (...) {
    cleanup();
    throw;
  }
}

KeyringFind lockedThere(const Lib& l, const SchemaRecord* schema, void* table) {
  ErrorRecord* err = nullptr;
  void* list = l.search(schema, table, 2, nullptr, &err);  // all items, unlock none, no secrets
  if (err) {
    l.errorFree(err);
    if (list) l.listFreeFull(list, l.objectUnref);
    return KeyringFind::error;
  }
  if (!list) return KeyringFind::none;
  const unsigned n = l.listLength(list);
  l.listFreeFull(list, l.objectUnref);
  return n >= 1 ? KeyringFind::locked : KeyringFind::none;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool FfiSecretApi::store(const Attributes& attrs, const std::string& label, std::span<const std::uint8_t> key) {
  const Lib* l = libOf();
  if (!l) return false;
  return withCall(*l, attrs, [&](SchemaRecord* schema, void* table, ErrorRecord** cell) {
    static const char* digits = "0123456789abcdef";
    const std::size_t n = 2 * key.size() + 1;
    auto* hex = static_cast<char*>(std::calloc(n, 1));
    char* lbl = nativeCopy(label);
    if (!hex) {
      std::free(lbl);
      throw std::bad_alloc();
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
      hex[2 * i] = digits[key[i] >> 4];
      hex[2 * i + 1] = digits[key[i] & 15];
    }
    const int ok = l->store(schema, table, nullptr, lbl, hex, nullptr, cell);
    rt::secureZero(hex, n);
    std::free(hex);
    std::free(lbl);
    return ok != 0 && *cell == nullptr;
  });
}

std::pair<std::optional<rt::SecureBytes>, KeyringFind> FfiSecretApi::lookup(const Attributes& attrs) {
  const Lib* l = libOf();
  if (!l) return {std::nullopt, KeyringFind::error};
  return withCall(*l, attrs, [&](SchemaRecord* schema, void* table, ErrorRecord** cell) {
    using Answer = std::pair<std::optional<rt::SecureBytes>, KeyringFind>;
    char* text = l->lookup(schema, table, nullptr, cell);
    if (*cell) {
      if (text) l->passwordFree(text);
      return Answer{std::nullopt, KeyringFind::error};
    }
    if (!text) return Answer{std::nullopt, lockedThere(*l, schema, table)};
    std::size_t len = 0;
    while (len < 4096 && text[len] != '\0') ++len;
    Answer out{std::nullopt, KeyringFind::none};
    if (len == 64) {
      rt::SecureBytes key(32);
      bool good = true;
      for (std::size_t i = 0; i < 32 && good; ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
          good = false;
        } else {
          key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
      }
      if (good) out = Answer{std::move(key), KeyringFind::found};
    }
    l->passwordFree(text);  // libsecret wipes the secret it hands out
    return out;
  });
}

bool FfiSecretApi::clear(const Attributes& attrs) {
  const Lib* l = libOf();
  if (!l) return false;
  return withCall(*l, attrs, [&](SchemaRecord* schema, void* table, ErrorRecord** cell) {
    const int ok = l->clear(schema, table, nullptr, cell);
    return ok != 0 && *cell == nullptr;
  });
}

std::optional<bool> FfiSecretApi::there(const Attributes& attrs) {
  const Lib* l = libOf();
  if (!l) return std::nullopt;
  return withCall(*l, attrs, [&](SchemaRecord* schema, void* table, ErrorRecord**) -> std::optional<bool> {
    switch (lockedThere(*l, schema, table)) {
      case KeyringFind::locked: return true;
      case KeyringFind::none: return false;
      default: return std::nullopt;
    }
  });
}

// --- The keyring's prompt and the time limit ------------------------------------------------

rt::ValueNotifier<bool>& keyringAsking() {
  static auto* v = new rt::ValueNotifier<bool>(false);
  return *v;
}

namespace {

// Prompts open now: libsecret asks the Secret Service to show one with a
// Prompt call and waits for its Completed signal, both on the process's shared
// session bus connection, where a filter sees them go by.
std::atomic<int> openPrompts{0};

void tellAsking() {
  rt::post([] { keyringAsking().setValue(openPrompts.load() > 0); });
}

GDBusMessage* promptFilter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  const char* iface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  if (!iface || !member || std::strcmp(iface, "org.freedesktop.Secret.Prompt") != 0) return message;
  const auto type = g_dbus_message_get_message_type(message);
  if (!incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && std::strcmp(member, "Prompt") == 0) {
    openPrompts.fetch_add(1);
    tellAsking();
  } else if (incoming && type == G_DBUS_MESSAGE_TYPE_SIGNAL && std::strcmp(member, "Completed") == 0) {
    if (openPrompts.fetch_sub(1) <= 0) openPrompts.store(0);
    tellAsking();
  }
  return message;
}

// Once, on a worker (getting the bus may block): the filter on the shared
// session bus connection that libsecret uses too.
void watchPrompts() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_add_filter(bus, promptFilter, nullptr, nullptr);
    // The connection stays for the life of the process, with the filter on it.
  });
}

// A prompt that was open when its call ended is over for this process.
void callEnded() {
  if (openPrompts.exchange(0) > 0) tellAsking();
}

template <class F, class R = std::invoke_result_t<F>>
rt::Task<R> keyringCall(F job) {
  return rt::onWorker([job = std::move(job)]() mutable {
    watchPrompts();
    struct End {
      ~End() { callEnded(); }
    } end;
    return job();
  });
}

// Races the work against the limit: past it (while no prompt of the keyring is
// open) the silent answer comes back, and the work's late answer is dropped.
template <class R>
rt::Task<R> within(rt::Task<R> work, std::optional<std::int64_t> limitMs, std::function<R()> silent) {
  if (!limitMs) return work;
  struct Race {
    rt::Completer<R> done;
    rt::Timer timer;
  };
  auto race = std::make_shared<Race>();
  auto task = race->done.task();
  std::weak_ptr<Race> weak = race;
  auto armer = std::make_shared<std::function<void()>>();
  *armer = [weak, limitMs, silent, armer]() {
    auto r = weak.lock();
    if (!r) return;
    std::weak_ptr<std::function<void()>> again = armer;
    r->timer = rt::Timer::once(*limitMs, [weak, silent, again] {
      auto held = weak.lock();
      if (!held || held->done.isCompleted()) return;
      if (keyringAsking().value()) {
        // The user is answering the keyring's own window: wait for it.
        if (auto a = again.lock()) (*a)();
        return;
      }
      try {
        if constexpr (std::is_void_v<R>) {
          silent();
          held->done.complete();
        } else {
          held->done.complete(silent());
        }
      } catch (...) {
        held->done.fail(std::current_exception());
      }
    });
  };
  (*armer)();
  work.onDone([race, work, armer]() mutable {
    race->timer.cancel();
    if (!race->done.isCompleted()) {
      if (auto e = work.error()) {
        race->done.fail(e);
      } else if constexpr (std::is_void_v<R>) {
        race->done.complete();
      } else {
        race->done.complete(work.get());
      }
    }
    *armer = nullptr;  // ends the cycle between the armer and itself
  });
  return task;
}

}  // namespace

// --- KeyringSeal ------------------------------------------------------------------------

std::string KeyringSeal::hexOf(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

FfiSecretApi::Attributes KeyringSeal::attributesOf(const VaultId& id) { return {{"velmo-vault", hexOf(id)}}; }
FfiSecretApi::Attributes KeyringSeal::probeAttributes() { return {{"velmo-vault", "probe"}}; }

rt::Task<bool> KeyringSeal::works() {
  auto asking = keyringCall([] { return FfiSecretApi().lookup(probeAttributes()).second == KeyringFind::none; });
  return within<bool>(std::move(asking), limitMs_, [] { return false; });
}

rt::Task<SealedSecret> KeyringSeal::keep(VaultId vaultId, rt::SecureBytes key) {
  auto storing = keyringCall([vaultId, copy = key]() mutable {
    const bool ok = FfiSecretApi().store(attributesOf(vaultId), "Velmo", copy.span());
    copy.clear();
    return ok;
  });
  // A store that comes too late leaves an item that no vault names: harmless.
  auto stored = within<bool>(std::move(storing), limitMs_, [] { return false; });
  key.clear();
  const bool ok = co_await stored;
  if (!ok) throw SealError(SealFail::refused);
  co_return SealedSecret{1, {}};
}

rt::Task<rt::SecureBytes> KeyringSeal::fetch(VaultId vaultId, int sealKind) {
  if (sealKind != 1) throw SealError(SealFail::missing);
  using Found = std::pair<std::optional<rt::SecureBytes>, KeyringFind>;
  auto lookup = keyringCall([vaultId] { return FfiSecretApi().lookup(attributesOf(vaultId)); });
  bool silent = false;
  auto looking = within<Found>(std::move(lookup), limitMs_, [&silent] {
    silent = true;
    return Found{std::nullopt, KeyringFind::error};
  });
  auto found = co_await looking;
  if (silent) throw SealError(SealFail::silent);
  if (found.first && found.first->size() == 32) co_return std::move(*found.first);
  if (found.first) found.first->clear();
  if (found.second == KeyringFind::locked || found.second == KeyringFind::error) {
    throw SealError(SealFail::unreachable);
  }
  throw SealError(SealFail::missing);
}

rt::Task<bool> KeyringSeal::forget(VaultId vaultId) {
  return keyringCall([vaultId] {
    FfiSecretApi api;
    const auto attrs = attributesOf(vaultId);
    const auto before = api.there(attrs);
    if (!before) return false;
    if (!*before) return true;
    api.clear(attrs);
    return api.there(attrs) == std::optional<bool>(false);
  });
}

rt::Task<std::optional<SealedSecret>> KeyringSeal::rehearse(VaultId vaultId, bool probe) {
  auto asking = keyringCall([vaultId, probe] {
    return FfiSecretApi().there(probe ? probeAttributes() : attributesOf(vaultId));
  });
  const auto answer = co_await asking;
  if (!probe) co_return std::nullopt;
  if (!answer) throw SealError(SealFail::refused);
  co_return SealedSecret{1, {}};
}

}  // namespace velmo::desktop
