#pragma once
// WremEngine: the one binding of the core library. It holds the library handle
// and a bound callable for each export that is called often: 26 bound when the
// engine is made (a missing one means no engine), 35 bound at their first use (a
// missing one fails only the operations that need it, and is looked up again at
// the next use). Exports called rarely are looked up at each call; exports that
// may wait on the network are called by name on a worker (engine/ffi_paths.h).
//
// Direct calls run on the interface thread and serve quick reads only. Argument
// copies are made right before a call and released right after it, zero-filled
// first where they carry secrets, also when the call or the taking throws.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ffi_paths.h"
#include "runtime/secure.h"

namespace velmo::engine {

// A field bound when the engine is made.
template <class Sig>
class Bound;
template <class R, class... A>
class Bound<R(A...)> {
 public:
  using Fn = R (*)(A...);
  void bind(void* library, const char* name) { fn_ = reinterpret_cast<Fn>(lookupExportIn(library, name)); }
  R operator()(A... a) const { return fn_(a...); }
  bool bound() const { return fn_ != nullptr; }

 private:
  Fn fn_ = nullptr;
};

// A field bound at its first read. A missing export throws LookupError and the
// field stays unset, so the next read looks again.
template <class Sig>
class LazyBound;
template <class R, class... A>
class LazyBound<R(A...)> {
 public:
  using Fn = R (*)(A...);
  explicit LazyBound(const char* name) : name_(name) {}
  Fn get(void* library) {
    Fn f = fn_.load(std::memory_order_acquire);
    if (!f) {
      f = reinterpret_cast<Fn>(lookupExportIn(library, name_));
      fn_.store(f, std::memory_order_release);
    }
    return f;
  }
  const char* name() const { return name_; }
  bool bound() const { return fn_.load(std::memory_order_acquire) != nullptr; }

 private:
  const char* name_;
  std::atomic<Fn> fn_{nullptr};
};

// A key pair of the core (rooms, the vault): the private key stays a secret.
struct KeyPair {
  rt::SecureString priv;
  std::string pub;
};

// The JSON object of a quiet (decoy) identity or its description: its text
// members, each kept as a secret. Members that are not texts are left out.
struct QuietRecord {
  std::map<std::string, rt::SecureString, std::less<>> texts;
  const rt::SecureString* text(std::string_view name) const {
    auto it = texts.find(name);
    return it == texts.end() ? nullptr : &it->second;
  }
};

class WremEngine {
 public:
  // Binds the 26 constructor exports in order, then sets the core's diagnostics
  // to follow the desktop trace switch. Throws LookupError for a missing export.
  WremEngine();
  WremEngine(const WremEngine&) = delete;
  WremEngine& operator=(const WremEngine&) = delete;

  // --- Identity and key operations (all direct calls) ---
  std::string generateIdentity();
  std::string restoreIdentity(std::string_view edPriv, std::string_view xPriv);  // both zeroed
  std::string myEdPubkey();
  std::string myXPubkey();
  rt::SecureString myEdPrivkey();
  rt::SecureString myXPrivkey();
  // The everyday identity's first-contact key for a counter; "" or "error..." means none.
  std::string firstContactPk(std::int32_t counter);
  std::string idFromEdPub(std::string_view edPubHex);
  std::string identityPut(std::int32_t identity, std::string_view xPrivHex);  // key zeroed
  std::string faceSign(std::string_view hex);
  std::string onionOfKey(std::string_view hex);
  std::string fcKeyPk(std::string_view secretHex);  // secret zeroed
  std::string helloSealPk(std::int32_t identity, std::string_view hex);
  // "priv:pub" from the core: the text before the first ":" and all after it;
  // none for an "error" text or a text without ":".
  std::optional<KeyPair> roomKeygen();
  std::string roomFcPk(std::string_view privHex);  // key zeroed
  std::optional<QuietRecord> quietIdentity();
  std::optional<QuietRecord> quietDescribe(std::string_view edPriv, std::string_view xPriv,
                                           std::string_view onionKey);  // all zeroed
  std::string quietFirstContactPk(std::string_view xPriv);              // key zeroed
  std::string decoyLaneNew();
  // Throws StateError with the core's text when it is empty or an error.
  KeyPair vaultKeys();
  std::string vaultSeal(std::string_view pub, std::string_view plain);
  // One plaintext, or none where an item did not open, per sealed item, in order.
  // Throws StateError for an error text, a malformed answer or a wrong count.
  std::vector<std::optional<rt::SecureString>> vaultOpenMany(std::string_view priv,
                                                             const std::vector<std::string>& sealed);

  // An export looked up at each call (throws LookupError when it is absent).
  void* lookupEach(const char* name) const { return lookupExportIn(_lib, name); }
  template <class Sig>
  Sig* eachCall(const char* name) const {
    return reinterpret_cast<Sig*>(lookupEach(name));
  }
  // Reads a lazily bound field, binding it at its first read.
  template <class Sig>
  typename LazyBound<Sig>::Fn bound(LazyBound<Sig>& field) {
    return field.get(_lib);
  }

  // The library handle in which every export is looked up.
  void* _lib = nullptr;

  // Bound by the constructor.
  Bound<char*()> _version;
  Bound<char*()> _genIdentity;
  Bound<char*(const char*, const char*)> _restoreIdentity;
  Bound<char*()> _myId;
  Bound<char*()> _myEdPub;
  Bound<char*()> _myXPub;
  Bound<char*()> _myEdPriv;
  Bound<char*()> _myXPriv;
  Bound<char*(std::int32_t, const char*, const char*)> _encryptFor;
  Bound<char*(std::int32_t, const char*, const char*)> _decryptFrom;
  Bound<char*(const char*)> _start;
  Bound<char*()> _drainInbox;
  Bound<void(std::int32_t)> _setDebug;
  Bound<char*()> _getStatus;
  Bound<char*()> _nostrKick;
  Bound<char*()> _memStats;
  Bound<char*(const char*)> _nostrInit;
  Bound<char*(std::int32_t, const char*)> _nostrSubscribe;
  Bound<char*()> _nostrPoll;
  Bound<char*(std::int32_t, std::int32_t)> _fcPk;
  Bound<char*()> _txState;
  Bound<std::int32_t()> _torPaused;
  Bound<char*()> _restartTor;
  Bound<char*(const char*)> _setMode;
  Bound<char*(const char*)> _idFromEdPub;
  Bound<char*(const char*, const char*)> _decryptBackup;

  // Bound at first use.
  LazyBound<char*(const char*)> _nostrFirst{"WremNostrFirst"};
  LazyBound<char*()> _startSteps{"WremStartSteps"};
  LazyBound<char*()> _startCaught{"WremStartCaught"};
  LazyBound<char*()> _warmHello{"WremNostrWarmHello"};
  LazyBound<char*()> _catchupState{"WremCatchupState"};
  LazyBound<char*()> _lastReconnect{"WremLastReconnect"};
  LazyBound<char*(const char*, const char*)> _setBridgeMode{"WremSetBridgeMode"};
  LazyBound<char*(const char*, const char*)> _restoreBridgeMode{"WremRestoreBridgeMode"};
  LazyBound<char*()> _bridgeStatus{"WremBridgeStatus"};
  LazyBound<char*()> _transportMode{"WremTransportMode"};
  LazyBound<char*()> _bridgeRetry{"WremBridgeRetry"};
  LazyBound<char*()> _lineChecks{"WremBridgeLineChecks"};
  LazyBound<char*(std::int32_t)> _networkState{"WremNetworkState"};
  LazyBound<char*(std::int32_t)> _connectivitySeen{"WremConnectivitySeen"};
  LazyBound<char*(const char*)> _networkDetail{"WremNetworkDetail"};
  LazyBound<char*(std::int32_t)> _checkInWindow{"WremCheckIn"};
  LazyBound<char*()> _decoyLaneNew{"WremDecoyLaneNew"};
  LazyBound<char*(const char*)> _fcKeyPk{"WremFcKeyPk"};
  LazyBound<char*(const char*)> _faceSign{"WremFaceSign"};
  LazyBound<char*(const char*)> _onionOfKey{"WremOnionOfKey"};
  LazyBound<char*(std::int32_t, const char*)> _helloSealPk{"WremHelloSealPk"};
  LazyBound<char*(std::int32_t, const char*)> _identityPut{"WremIdentityPut"};
  LazyBound<char*(std::int32_t)> _devicePairsOn{"WremDevicePairsOn"};
  LazyBound<char*(const char*, const char*)> _pairJoin{"WremPairJoin"};
  LazyBound<std::int32_t()> _fcRelays{"WremFirstContactRelays"};
  // Called on a worker (engine/first_contact.h), bound on the interface thread.
  LazyBound<char*(std::int32_t, std::int32_t)> _fcSubscribe{"WremNostrSubscribeFirstContact"};
  LazyBound<char*(const char*)> _fileProgress{"WremFileProgress"};
  LazyBound<char*(const char*)> _fileCancel{"WremFileCancel"};
  LazyBound<char*(const char*, const char*)> _nostrAck{"WremNostrAck"};
  LazyBound<char*()> _quietNew{"WremQuietIdentity"};
  LazyBound<char*(const char*, const char*, const char*)> _quietDescribe{"WremQuietDescribe"};
  LazyBound<char*(const char*, std::int32_t)> _quietFc{"WremQuietFirstContactPk"};
  LazyBound<char*()> _vaultKeys{"WremVaultKeys"};
  LazyBound<char*(const char*, const char*)> _vaultSeal{"WremVaultSeal"};
  LazyBound<char*(const char*, const char*)> _vaultOpenMany{"WremVaultOpenMany"};

 private:
  std::optional<QuietRecord> _quietJson(const char* result);
};

// `_engine`: the one engine of the process, made at the first read and never
// replaced or freed. A failed construction stores nothing and passes its error
// on; the next read tries again.
WremEngine& _engine();

// Tests: forgets the process engine (the old one is left alive, never freed), so
// that the next read of _engine makes a new one against the current library.
void forgetEngineForTesting();

}  // namespace velmo::engine
