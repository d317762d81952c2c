// The identity and key operations of the engine: thin direct calls of one core
// export each. They decide which arguments are secrets (zeroed before their
// copies are freed) and which answers are (taken with the native bytes zeroed),
// and read the few answers that are JSON.
#include <nlohmann/json.hpp>

#include "engine/secret_json.h"
#include "engine/wrem_engine.h"
#include "runtime/native_text.h"

namespace velmo::engine {
namespace {

constexpr bool kZeroed = true;
constexpr bool kPlain = false;

bool isErrorText(std::string_view s) { return s.starts_with("error"); }

}  // namespace

std::string WremEngine::generateIdentity() { return engineTake(_genIdentity()); }

std::string WremEngine::restoreIdentity(std::string_view edPriv, std::string_view xPriv) {
  NativeArgs a(FromViews{}, {edPriv, xPriv}, kZeroed);
  return engineTake(_restoreIdentity(a[0], a[1]));
}

std::string WremEngine::myEdPubkey() { return engineTake(_myEdPub()); }

std::string WremEngine::myXPubkey() { return engineTake(_myXPub()); }

rt::SecureString WremEngine::myEdPrivkey() { return engineTakeSecret(_myEdPriv()); }

rt::SecureString WremEngine::myXPrivkey() { return engineTakeSecret(_myXPriv()); }

std::string WremEngine::firstContactPk(std::int32_t counter) { return engineTake(_fcPk(0, counter)); }

std::string WremEngine::idFromEdPub(std::string_view edPubHex) {
  NativeArgs a(FromViews{}, {edPubHex}, kPlain);
  return engineTake(_idFromEdPub(a[0]));
}

std::string WremEngine::identityPut(std::int32_t identity, std::string_view xPrivHex) {
  NativeArgs a(FromViews{}, {xPrivHex}, kZeroed);
  return engineTake(bound(_identityPut)(identity, a[0]));
}

std::string WremEngine::faceSign(std::string_view hex) {
  NativeArgs a(FromViews{}, {hex}, kPlain);
  return engineTake(bound(_faceSign)(a[0]));
}

std::string WremEngine::onionOfKey(std::string_view hex) {
  NativeArgs a(FromViews{}, {hex}, kPlain);
  return engineTake(bound(_onionOfKey)(a[0]));
}

std::string WremEngine::fcKeyPk(std::string_view secretHex) {
  NativeArgs a(FromViews{}, {secretHex}, kZeroed);
  return engineTake(bound(_fcKeyPk)(a[0]));
}

std::string WremEngine::helloSealPk(std::int32_t identity, std::string_view hex) {
  NativeArgs a(FromViews{}, {hex}, kPlain);
  return engineTake(bound(_helloSealPk)(identity, a[0]));
}

std::optional<KeyPair> WremEngine::roomKeygen() {
  auto fn = eachCall<char*()>("WremRoomKeygen");
  const rt::SecureString text = engineTakeSecret(fn());
  const std::string_view v = text.view();
  const auto colon = v.find(':');
  if (isErrorText(v) || colon == std::string_view::npos) return std::nullopt;
  KeyPair pair;
  pair.priv = rt::SecureString(v.substr(0, colon));
  pair.pub = std::string(v.substr(colon + 1));
  return pair;
}

std::string WremEngine::roomFcPk(std::string_view privHex) {
  NativeArgs a(FromViews{}, {privHex}, kZeroed);
  auto fn = eachCall<char*(const char*)>("WremRoomFcPk");
  return engineTake(fn(a[0]));
}

std::optional<QuietRecord> WremEngine::_quietJson(const char* result) {
  const rt::SecureString text = engineTakeSecret(result);
  if (isErrorText(text.view())) return std::nullopt;
  const SecretJson j = parseSecretJson(text.view());
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  QuietRecord rec;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) continue;
    rec.texts.emplace(std::string(it.key().data(), it.key().size()), secureOf(it.value()));
  }
  return rec;
}

std::optional<QuietRecord> WremEngine::quietIdentity() { return _quietJson(bound(_quietNew)()); }

std::optional<QuietRecord> WremEngine::quietDescribe(std::string_view edPriv, std::string_view xPriv,
                                                     std::string_view onionKey) {
  NativeArgs a(FromViews{}, {edPriv, xPriv, onionKey}, kZeroed);
  return _quietJson(bound(_quietDescribe)(a[0], a[1], a[2]));
}

std::string WremEngine::quietFirstContactPk(std::string_view xPriv) {
  NativeArgs a(FromViews{}, {xPriv}, kZeroed);
  return engineTake(bound(_quietFc)(a[0], 0));
}

std::string WremEngine::decoyLaneNew() { return engineTake(bound(_decoyLaneNew)()); }

KeyPair WremEngine::vaultKeys() {
  const rt::SecureString text = engineTakeSecret(bound(_vaultKeys)());
  if (text.empty() || isErrorText(text.view())) throw StateError(std::string(text.view()));
  const SecretJson j = parseSecretJson(text.view());
  if (j.is_discarded() || !j.is_object()) throw StateError("vault keys: not a JSON object");
  auto priv = j.find("priv");
  auto pub = j.find("pub");
  if (priv == j.end() || pub == j.end() || !priv->is_string() || !pub->is_string()) {
    throw StateError("vault keys: priv and pub must be texts");
  }
  KeyPair pair;
  pair.priv = secureOf(*priv);
  const auto& p = pub->get_ref<const SecretJsonString&>();
  pair.pub = std::string(p.data(), p.size());
  return pair;
}

std::string WremEngine::vaultSeal(std::string_view pub, std::string_view plain) {
  NativeArgs a(FromViews{}, {pub, plain}, kPlain);
  return engineTake(bound(_vaultSeal)(a[0], a[1]));
}

std::vector<std::optional<rt::SecureString>> WremEngine::vaultOpenMany(std::string_view priv,
                                                                       const std::vector<std::string>& sealed) {
  const std::string list = nlohmann::json(sealed).dump();
  NativeArgs key(FromViews{}, {priv}, kZeroed);
  NativeArgs items(FromViews{}, {list}, kPlain);
  const rt::SecureString text = engineTakeSecret(bound(_vaultOpenMany)(key[0], items[0]));
  if (isErrorText(text.view())) throw StateError(std::string(text.view()));
  const SecretJson j = parseSecretJson(text.view());
  if (j.is_discarded() || !j.is_array()) throw StateError("vault open: not a JSON list");
  std::vector<std::optional<rt::SecureString>> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (e.is_null()) {
      out.emplace_back(std::nullopt);
    } else if (e.is_string()) {
      out.emplace_back(secureOf(e));
    } else {
      throw StateError("vault open: an item is neither a text nor null");
    }
  }
  if (out.size() != sealed.size()) throw StateError("vault open: count");
  return out;
}

}  // namespace velmo::engine
