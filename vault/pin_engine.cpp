#include "vault/pin_engine.h"

#include "app/db/common.h"
#include "engine/ffi_paths.h"
#include "engine/secret_json.h"
#include "runtime/native_text.h"
#include "runtime/worker.h"

namespace velmo::vault {
namespace {

using engine::FromViews;
using engine::NativeArgs;
using engine::SecretJson;

constexpr bool kZeroed = true;
constexpr bool kPlain = false;

void* exportNamed(const char* name) { return engine::lookupExportIn(wremLibrary(), name); }

// An empty PIN, or one with U+0000 inside, never reaches the engine.
void whole(const rt::SecureString& pin) {
  if (pin.empty() || pin.view().find('\0') != std::string_view::npos) throw db::ArgumentError("not a pin");
}

// The typed errors of the engine's answers.
void mapErrors(std::string_view text) {
  if (text == "error: collision") throw PinCollision();
  if (text == "error: keystore" || text == "error: no such check" || text == "error: stale check") throw PinKeyBusy();
  if (text == "error: bad pin") throw db::ArgumentError("not a pin");
}

SecretJson objectOf(const rt::SecureString& text) {
  if (text.view().starts_with("error:")) throw db::StateError(std::string(text.view()));
  SecretJson j = engine::parseSecretJson(text.view());
  if (j.is_discarded() || !j.is_object()) throw PinAnswerError("the engine's answer is not a JSON object");
  return j;
}

std::string plainTable(const rt::SecureString& text) {
  if (text.view().starts_with("error:")) throw db::StateError(std::string(text.view()));
  return std::string(text.view());
}

// The "t" of a setup or rewrap answer, as JSON text.
std::string tableOf(const rt::SecureString& text) {
  mapErrors(text.view());
  SecretJson j = objectOf(text);
  auto t = j.find("t");
  if (t == j.end() || !t->is_object()) throw PinAnswerError("the engine's answer has no table");
  const auto dumped = t->dump();
  return std::string(dumped.data(), dumped.size());
}

struct Begun {
  std::string handle;
  std::string challenge;
};

Task<Begun> begin(rt::SecureString pin, std::string table, std::string legacy) {
  whole(pin);
  auto work = rt::onWorker([pin, table, legacy]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(const char*, const char*, const char*)>(exportNamed("WremPinBegin"));
    NativeArgs secret(FromViews{}, {pin.view()}, kZeroed);
    NativeArgs plain(FromViews{}, {table, legacy}, kPlain);
    return engineTakeSecret(fn(secret[0], plain[0], plain[1]));
  });
  const rt::SecureString text = co_await work;
  mapErrors(text.view());
  SecretJson j = objectOf(text);
  Begun b;
  if (auto h = j.find("h"); h != j.end() && h->is_string()) {
    const auto& s = h->get_ref<const engine::SecretJsonString&>();
    b.handle.assign(s.data(), s.size());
  }
  if (auto x = j.find("x"); x != j.end() && x->is_string()) {
    const auto& s = x->get_ref<const engine::SecretJsonString&>();
    b.challenge.assign(s.data(), s.size());
  }
  co_return b;
}

void dropHandle(const std::string& handle) {
  try {
    auto fn = reinterpret_cast<void (*)(const char*)>(exportNamed("WremPinDrop"));
    fn(handle.c_str());
  } catch (...) {
    // Best-effort release of a pending handle; the core forgets pending handles after ten minutes anyway.
  }
}

Task<rt::SecureString> signedAnswer(MacFn mac, std::string challenge) {
  if (!mac) co_return rt::SecureString();
  try {
    std::string answer = co_await mac(challenge);
    if (keyAnswerFits(answer, challenge)) co_return rt::SecureString::takeFrom(answer);
    rt::secureZero(answer);
  } catch (...) {
    // No answer from the key: the empty answer below stands for none.
  }
  co_return rt::SecureString();
}

}  // namespace

bool keyAnswerFits(std::string_view answer, std::string_view challenge) {
  if (answer.size() != 64) return false;
  bool allZero = true;
  for (char c : answer) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    if (c != '0') allZero = false;
  }
  if (allZero) return false;
  std::string lower(challenge);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer != lower;
}

CheckAnswer checkAnswerOf(const rt::SecureString& text) {
  mapErrors(text.view());
  SecretJson j = objectOf(text);
  CheckAnswer a;
  if (auto k = j.find("k"); k != j.end() && k->is_number()) a.kind = static_cast<int>(k->get<double>());
  if (auto i = j.find("i"); i != j.end() && i->is_number()) a.slot = static_cast<int>(i->get<double>());
  if (auto c = j.find("c"); c != j.end() && c->is_string()) {
    const auto& s = c->get_ref<const engine::SecretJsonString&>();
    a.container.assign(s.data(), s.size());
  }
  if (auto u = j.find("u"); u != j.end() && u->is_string()) a.key = engine::secureOf(*u);
  if (auto la = j.find("la"); la != j.end() && la->is_boolean()) a.legacyApp = la->get<bool>();
  if (auto lw = j.find("lw"); lw != j.end() && lw->is_boolean()) a.legacyWipe = lw->get<bool>();
  if (auto r = j.find("r"); r != j.end() && r->is_object()) {
    const auto dumped = r->dump();
    a.rewrite = Json::parse(std::string(dumped.data(), dumped.size()));
  }
  if (auto mv = j.find("mv"); mv != j.end() && mv->is_string()) {
    const auto& s = mv->get_ref<const engine::SecretJsonString&>();
    a.moved = std::string(s.data(), s.size());
  }
  return a;
}

Task<Json> FfiPinEngine::calibrate() {
  auto work = rt::onWorker([]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)()>(exportNamed("WremPinCalibrate"));
    return engineTakeSecret(fn());
  });
  const rt::SecureString text = co_await work;
  SecretJson j = objectOf(text);
  const auto dumped = j.dump();
  co_return Json::parse(std::string(dumped.data(), dumped.size()));
}

Task<std::string> FfiPinEngine::newTable(int n) {
  auto work = rt::onWorker([n]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(std::int32_t)>(exportNamed("WremPinNewTable"));
    return engineTakeSecret(fn(n));
  });
  const rt::SecureString text = co_await work;
  co_return plainTable(text);
}

Task<std::string> FfiPinEngine::setup(rt::SecureString pin, std::string table, std::string legacy, int slot, int kind,
                                      std::string container, rt::SecureString wrapPlain, std::string extra,
                                      MacFn mac) {
  Begun b = co_await begin(pin, table, legacy);
  rt::SecureString answer = co_await signedAnswer(mac, b.challenge);
  auto work = rt::onWorker([b, answer, table, extra, slot, kind, container, wrapPlain]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(const char*, const char*, const char*, const char*, std::int32_t,
                                         std::int32_t, const char*, const char*)>(exportNamed("WremPinSetupFinish"));
    NativeArgs secret(FromViews{}, {answer.view(), wrapPlain.view()}, kZeroed);
    NativeArgs plain(FromViews{}, {b.handle, table, extra, container}, kPlain);
    return engineTakeSecret(fn(plain[0], secret[0], plain[1], plain[2], slot, kind, plain[3], secret[1]));
  });
  const rt::SecureString text = co_await work;
  co_return tableOf(text);
}

Task<CheckAnswer> FfiPinEngine::check(rt::SecureString pin, std::string table, std::string legacy, std::string extra,
                                      MacFn mac) {
  Begun b = co_await begin(pin, table, legacy);
  rt::SecureString answer = co_await signedAnswer(mac, b.challenge);
  auto work = rt::onWorker([b, answer, table, legacy, extra]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(const char*, const char*, const char*, const char*, const char*)>(
        exportNamed("WremPinFinish"));
    NativeArgs secret(FromViews{}, {answer.view()}, kZeroed);
    NativeArgs plain(FromViews{}, {b.handle, table, legacy, extra}, kPlain);
    return engineTakeSecret(fn(plain[0], secret[0], plain[1], plain[2], plain[3]));
  });
  const rt::SecureString text = co_await work;
  co_return checkAnswerOf(text);
}

Task<std::string> FfiPinEngine::rewrap(rt::SecureString current, rt::SecureString next, std::string table,
                                       std::string legacy, int slot, std::string extra, MacFn mac) {
  Begun a = co_await begin(current, table, legacy);
  std::optional<Begun> b;
  std::exception_ptr err;
  try {
    b = co_await begin(next, table, legacy);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    dropHandle(a.handle);
    std::rethrow_exception(err);
  }
  rt::SecureString answerA = co_await signedAnswer(mac, a.challenge);
  rt::SecureString answerB = co_await signedAnswer(mac, b->challenge);
  Begun second = *b;
  auto work = rt::onWorker([a, second, answerA, answerB, table, extra, slot]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(const char*, const char*, const char*, const char*, const char*,
                                         const char*, std::int32_t)>(exportNamed("WremPinRewrapFinish"));
    NativeArgs secret(FromViews{}, {answerA.view(), answerB.view()}, kZeroed);
    NativeArgs plain(FromViews{}, {a.handle, second.handle, table, extra}, kPlain);
    return engineTakeSecret(fn(plain[0], secret[0], plain[1], secret[1], plain[2], plain[3], slot));
  });
  const rt::SecureString text = co_await work;
  co_return tableOf(text);
}

Task<std::string> FfiPinEngine::clear(std::string table, int slot) {
  auto work = rt::onWorker([table, slot]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(const char*, std::int32_t)>(exportNamed("WremPinClear"));
    NativeArgs plain(FromViews{}, {table}, kPlain);
    return engineTakeSecret(fn(plain[0], slot));
  });
  const rt::SecureString text = co_await work;
  co_return plainTable(text);
}

Task<std::string> FfiPinEngine::upgrade(std::string table) {
  auto work = rt::onWorker([table]() -> rt::SecureString {
    auto fn = reinterpret_cast<char* (*)(const char*)>(exportNamed("WremPinUpgrade"));
    NativeArgs plain(FromViews{}, {table}, kPlain);
    return engineTakeSecret(fn(plain[0]));
  });
  const rt::SecureString text = co_await work;
  co_return plainTable(text);
}

std::optional<bool> enginePinFits(std::string_view pin) {
  if (pin.empty() || pin.find('\0') != std::string_view::npos) return false;
  void* sym = nullptr;
  try {
    sym = exportNamed("WremPinFits");
  } catch (const engine::LookupError&) {
    return std::nullopt;
  }
  auto fn = reinterpret_cast<std::int32_t (*)(const char*)>(sym);
  NativeArgs secret(FromViews{}, {pin}, kZeroed);
  return fn(secret[0]) == 1;
}

void tellEngineDecoy(bool on) {
  void* sym = nullptr;
  try {
    sym = exportNamed("WremSetDecoy");
  } catch (const engine::LookupError&) {
    return;
  }
  auto fn = reinterpret_cast<char* (*)(std::int32_t)>(sym);
  (void)engineTake(fn(on ? 1 : 0));
}

}  // namespace velmo::vault
