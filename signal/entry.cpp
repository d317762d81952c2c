#include "signal/entry.h"

#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "runtime/encoding.h"
#include "runtime/native_text.h"
#include "runtime/stores.h"
#include "runtime/utf8.h"
#include "signal/padding.h"

namespace velmo::signal {

namespace {

constexpr std::size_t kMaxOpenedBefore = 64;

std::vector<std::string>& openedBefore() {
  static std::vector<std::string> v;
  return v;
}

std::string sha256Hex(const std::string& s) {
  unsigned char d[32];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return rt::toHex(ByteView(d, 32));
}

std::string trimLower(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  std::string out = s.substr(b, e - b + 1);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool isDevId(const std::string& chatId) { return trimLower(chatId).rfind("dev:", 0) == 0; }

std::map<int, std::unique_ptr<SignalSession>>& identStores() {
  static auto* m = new std::map<int, std::unique_ptr<SignalSession>>();
  return *m;
}

Task<SignalSession*> signalOfIdent(int ident) {
  if (ident == 0) co_return &SignalSession::main();
  auto& stores = identStores();
  if (auto it = stores.find(ident); it != stores.end()) co_return it->second.get();
  const std::shared_ptr<IdentityStore> identities = ports().identities;
  std::optional<db::Db> everyday = co_await identities->everydayDb();
  if (!everyday) throw StateError("signal: no everyday database for identity " + std::to_string(ident));
  db::Db db = *everyday;
  auto made = std::make_unique<SignalSession>(ident);
  co_await made->bootstrapIdentity(db);
  std::optional<IdentityRow> row = co_await identityRow(*db, ident);
  if (row) {
    // The core not taking the key is noted; the store still serves.
    try {
      const std::string answer = co_await identities->identityPut(ident, row->xPriv);
      (void)answer;
    } catch (...) {
      db::note("door: identity " + std::to_string(ident) + " not in the engine (" +
               db::errorType(std::current_exception()) + ")");
    }
  }
  // Another first use may have made one meanwhile: the first one stored is kept.
  auto [it, inserted] = stores.emplace(ident, std::move(made));
  co_return it->second.get();
}

Task<SignalSession*> signalFor(std::string peer) {
  const SignalPorts p = ports();
  if (isDevId(peer)) co_return p.devLane->store(peer);
  const int ident = co_await p.identities->identOfPeer(peer);
  co_return co_await signalOfIdent(ident);
}

Task<SealResult> signalSeal(std::string peer, std::string text, bool onlySettled, bool unheld) {
  const SignalPorts p = ports();
  if (isDevId(peer)) {
    if (onlySettled) throw NotSettled();
    std::string cipher = co_await p.devLane->encrypt(peer, text);
    co_return SealResult{std::move(cipher), 0};
  }
  std::string finished = p.frames->shotsOnWire(peer, text);
  {
    std::string withFields = co_await p.frames->v4OpenerFields(peer, finished);
    finished = std::move(withFields);
  }
  std::pair<int, std::string> door = co_await p.frames->doorFor(peer, finished);
  const int ident = door.first;
  finished = std::move(door.second);
  SignalSession* store = co_await signalOfIdent(ident);

  if (p.devices->linkedRole()) {
    if (!onlySettled) {
      const bool went = co_await p.devices->sealHere(ident, *store, peer, finished);
      if (went) throw DeviceSent();
    }
    throw DeviceCannotReach();
  }

  EncryptOptions options;
  options.afresh = [bundles = p.bundles, peer]() -> Task<std::optional<LsBundle>> { return bundles->freshCard(peer); };
  if (!unheld) {
    options.held = [holds = p.keyHolds, peer]() -> Task<bool> { return holds->held(peer, true); };
  }
  options.keyMoved = [holds = p.keyHolds, peer] { rt::detach(holds->changed(peer), "key changed"); };
  options.onlySettled = onlySettled;

  if (!onlySettled) {
    Sizer sizer = [store, peer](const std::string& t) { return store->sealSize(peer, t); };
    Sealer sealer = [store, peer, options](const std::string& t, std::size_t size) {
      EncryptOptions sized = options;
      sized.size = size;
      return store->encryptTo(peer, t, sized);
    };
    std::optional<std::string> copy = co_await p.devices->seal(ident, *store, peer, finished, sizer, sealer);
    if (copy) co_return SealResult{std::move(*copy), ident};
  }
  std::string cipher = co_await store->encryptTo(peer, finished, options);
  rt::secureZero(finished);
  co_return SealResult{std::move(cipher), ident};
}

Task<std::string> signalEncrypt(std::string peer, std::string text, bool onlySettled) {
  SealResult r = co_await signalSeal(peer, text, onlySettled, false);
  co_return std::move(r.cipher);
}

namespace {

// The peer's identity key from the identity store, else from its session.
Task<std::optional<Bytes>> storedIdentity(SignalSession& store, const std::string& peer) {
  std::optional<Bytes> key = co_await store.identityStore().getIdentity(peer);
  if (key) co_return key;
  co_return co_await store.sessionIdentity(peer);
}

struct OpenNotes {
  bool keyChanged = false;
  std::optional<Bytes> identity;
  std::optional<Secret> record;
};

Task<std::optional<Secret>> openOn(SignalSession& store, std::string peer, int kind, Bytes body,
                                            SignalSession::Check check, bool flagKeyChange,
                                            std::shared_ptr<OpenNotes> notes) {
  if (kind == 3) {
    if (!flagKeyChange && peer != kPendingBackPair) {
      std::optional<Bytes> stored = co_await storedIdentity(store, peer);
      const LsPreKeyMessageInfo info = store.lib().preKeyMessageInfo(body);
      if (!stored || *stored != info.identityKey) co_return std::nullopt;
    }
  } else if (kind != 2) {
    co_return std::nullopt;
  }
  auto onKeyChanged = [notes] { notes->keyChanged = true; };
  auto onOpened = [notes](const Bytes& identity, const Secret& record) {
    notes->identity = identity;
    notes->record = record;
  };
  Secret plain = co_await store.open(peer, kind, body, check, onKeyChanged, onOpened);
  co_return plain;
}

}  // namespace

Task<std::optional<std::string>> signalDecrypt(std::string peer, std::string payload, bool flagKeyChange,
                                               std::function<bool(const std::string&)> keep) {
  try {
    SignalSession* store = co_await signalFor(peer);
    if (!store) co_return std::nullopt;
    auto raw = rt::fromBase64(payload);
    if (!raw || raw->empty()) co_return std::nullopt;
    const int kind = (*raw)[0];
    Bytes body(raw->begin() + 1, raw->end());
    SignalSession::Check check;
    if (keep) {
      check = [keep](const Secret& plain) {
        std::string text(plain.data(), plain.data() + plain.size());
        const std::string unpadded = unpad(text);
        rt::secureZero(text);
        if (!keep(unpadded)) throw ShelfFull();
      };
    }
    auto notes = std::make_shared<OpenNotes>();
    std::optional<Secret> plain;
    std::exception_ptr failed;
    try {
      std::optional<Secret> got = co_await openOn(*store, peer, kind, body, check, flagKeyChange, notes);
      plain = std::move(got);
    } catch (...) {
      failed = std::current_exception();
    }
    const SignalPorts p = ports();
    if (notes->keyChanged && !isDevId(peer) && peer != kPendingBackPair) {
      // The notice failing never costs the message: the session has moved on already.
      try {
        co_await p.keyHolds->changed(peer);
      } catch (...) {
        db::note("signal: the key-changed notice failed (" + db::errorType(std::current_exception()) + ")");
      }
    }
    if (failed) std::rethrow_exception(failed);
    if (!plain) co_return std::nullopt;
    if (notes->identity && notes->record) co_await p.devices->opened(*store, peer, *notes->identity, *notes->record);
    std::string text(plain->data(), plain->data() + plain->size());
    plain->clear();
    if (!rt::isValidUtf8(text)) {
      rt::secureZero(text);
      co_return std::nullopt;
    }
    std::string out = unpad(text);
    rt::secureZero(text);
    co_return out;
  } catch (const ShelfFull&) {
    throw;
  } catch (const LsError& e) {
    if (e.code() == 6) noteOpenedBefore(payload);
    co_return std::nullopt;
  } catch (...) {
    co_return std::nullopt;
  }
}

void noteOpenedBefore(const std::string& payload) {
  auto& v = openedBefore();
  const std::string h = sha256Hex(payload);
  std::erase(v, h);
  v.push_back(h);
  while (v.size() > kMaxOpenedBefore) v.erase(v.begin());
}

bool takeOpenedBefore(const std::string& payload) {
  auto& v = openedBefore();
  const std::string h = sha256Hex(payload);
  auto it = std::find(v.begin(), v.end(), h);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

std::size_t openedBeforeCount() { return openedBefore().size(); }
void clearOpenedBefore() { openedBefore().clear(); }

Task<void> keepOpenedSession(std::string peer, Secret record, Also also) {
  co_await SignalSession::main().keepOpenedSession(peer, record, also);
}

Task<void> processPeerBundle(std::string peer, std::string bundleB64, SignalSession* into) {
  // Each await stands alone: this compiler mishandles one inside ?: (a double free).
  SignalSession* store = into;
  if (!store) store = co_await signalFor(peer);
  if (!store) throw StateError("no signal store for this chat");
  LsBundle bundle = SignalSession::lsBundleOf(store->lib(), bundleB64);
  co_await store->processBundle(peer, bundle);
}

bool classicCardHolds(const VelmoSignal& lib, const std::string& card) {
  try {
    auto raw = rt::fromBase64(card);
    if (!raw) return false;
    const std::string utf8(raw->begin(), raw->end());
    if (!rt::isValidUtf8(utf8)) return false;
    const auto j = nlohmann::json::parse(utf8);
    if (!j.is_object()) return false;
    auto member = [&](const char* k) -> std::optional<Bytes> {
      if (!j.contains(k) || !j[k].is_string()) return std::nullopt;
      return rt::fromBase64(j[k].get<std::string>());
    };
    auto ik = member("identityKey"), spk = member("signedPreKeyPublic"), sig = member("signedPreKeySignature");
    if (!ik || !spk || !sig || ik->size() != 33 || spk->size() != 33 || sig->size() != 64) return false;
    return lib.verify(*ik, *spk, *sig);
  } catch (...) {
    return false;
  }
}

Task<void> openSignalStore(SignalSession& store, db::Db db, Secret xPriv, Bytes xPub) {
  rt::Preferences* prefs = co_await rt::Preferences::instance();
  const bool restored = prefs->getBool("signal.restored").value_or(false);
  const std::optional<std::int64_t> from = prefs->getInt("signal.restored_from");
  co_await store.bootstrap(db, std::move(xPriv), std::move(xPub), restored, from);
  if (restored) {
    const std::string a = "signal.restored", b = "signal.restored_from";
    co_await prefs->remove(a);
    co_await prefs->remove(b);
  }
}

Task<std::string> makePreKeyBundleB64(SignalSession* store) {
  SignalSession& s = store ? *store : SignalSession::main();
  co_return co_await s.makeBundleB64();
}

bool& vaultCutWaits() {
  static bool waits = false;
  return waits;
}

Task<void> vaultRestoreCut(db::Db vault) {
  try {
    rt::Preferences* prefs = co_await rt::Preferences::instance();
    const std::optional<std::int64_t> at = prefs->getInt("restore.cut");
    if (at) {
      const std::shared_ptr<RestoreCuts> cuts = ports().restoreCuts;
      const bool cut = co_await cuts->cutVaultDevices(vault, *at);
      (void)cut;
    }
    vaultCutWaits() = false;
  } catch (...) {
    vaultCutWaits() = true;
  }
}

Task<void> mainSessionLane(const std::string& peer, std::function<Task<void>()> work) {
  return SignalSession::main().serial(peer, std::move(work));
}

}  // namespace velmo::signal
