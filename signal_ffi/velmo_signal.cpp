#include "signal_ffi/velmo_signal.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "native/signal/vs_build.h"
#include "runtime/native_text.h"

namespace velmo::signal {

namespace {

// The operations in the order they are bound; every one must be exported.
constexpr const char* kOperations[] = {
    "identity_generate", "identity_from_private", "prekey_generate",   "signed_prekey_generate",
    "kyber_prekey_generate", "prekey_public",     "verify",            "bundle_build",
    "bundle_parse",      "session_from_bundle",   "encrypt",           "prekey_message_info",
    "decrypt_prekey",    "decrypt_signal",        "session_info",      "session_promote",
    "sign",              "verify_ctx",            "build_info",        "session_drop_below",
    "parse",
};
static_assert(sizeof kOperations / sizeof kOperations[0] == 21);

constexpr std::size_t kMaxResult = 1073741823;  // 1 GiB less one byte

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<VelmoSignal>& sharedSlot() {
  static std::unique_ptr<VelmoSignal> s;
  return s;
}
std::mutex& pathMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& openedSlot() {
  static std::optional<std::string> p;
  return p;
}

void putLen(Secret& out, std::size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  out.append(b, 4);
}

const Secret& fieldAt(const Fields& f, std::size_t i) {
  if (i >= f.size()) throw LsError(99);
  return f[i];
}
Secret take(Fields& f, std::size_t i) {
  if (i >= f.size()) throw LsError(99);
  return std::move(f[i]);
}
Bytes plain(const Secret& b) { return Bytes(b.data(), b.data() + b.size()); }

// The native input copy of one call: zero-filled and freed on every way out.
struct NativeInput {
  std::uint8_t* p = nullptr;
  std::size_t n = 0;
  explicit NativeInput(const Secret& frame) : n(frame.size()) {
    p = static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
    if (!p) throw std::bad_alloc();
    if (n) std::memcpy(p, frame.data(), n);
  }
  ~NativeInput() {
    rt::secureZero(p, n ? n : 1);
    std::free(p);
  }
};

}  // namespace

Secret lsFrame(const std::vector<LsField>& fields) {
  std::size_t total = 0;
  for (const auto& f : fields) {
    total += 4;
    if (const auto* b = std::get_if<ByteView>(&f.var())) total += b->size();
    if (std::holds_alternative<std::int64_t>(f.var())) total += 4;
    if (std::holds_alternative<U64>(f.var())) total += 8;
  }
  Secret out;
  out.resize(total);
  out.resize(0);
  for (const auto& f : fields) {
    const auto& v = f.var();
    if (std::holds_alternative<std::monostate>(v)) {
      putLen(out, 0);
    } else if (const auto* b = std::get_if<ByteView>(&v)) {
      if (b->size() > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("field too long");
      putLen(out, b->size());
      out.append(*b);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
      if (*i < 0 || *i > 4294967295LL) throw std::invalid_argument("u32");
      putLen(out, 4);
      const auto u = static_cast<std::uint32_t>(*i);
      for (int k = 0; k < 4; ++k) {
        const auto byte = static_cast<std::uint8_t>(u >> (8 * k));
        out.append(&byte, 1);
      }
    } else {
      const std::int64_t u = std::get<U64>(v).value;
      if (u < 0) throw std::invalid_argument("u64");
      putLen(out, 8);
      for (int k = 0; k < 8; ++k) {
        const auto byte = static_cast<std::uint8_t>(static_cast<std::uint64_t>(u) >> (8 * k));
        out.append(&byte, 1);
      }
    }
  }
  return out;
}

Fields lsUnframe(ByteView bytes) {
  Fields out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) throw LsError(99);
    const std::uint64_t n = static_cast<std::uint64_t>(bytes[pos]) | static_cast<std::uint64_t>(bytes[pos + 1]) << 8 |
                            static_cast<std::uint64_t>(bytes[pos + 2]) << 16 |
                            static_cast<std::uint64_t>(bytes[pos + 3]) << 24;
    pos += 4;
    if (n > bytes.size() - pos) throw LsError(99);
    out.emplace_back(bytes.data() + pos, static_cast<std::size_t>(n));
    pos += static_cast<std::size_t>(n);
  }
  return out;
}

std::uint32_t lsU32(const Secret& f) {
  if (f.size() < 4) throw std::out_of_range("a 32-bit field of " + std::to_string(f.size()) + " bytes");
  return static_cast<std::uint32_t>(f[0]) | static_cast<std::uint32_t>(f[1]) << 8 |
         static_cast<std::uint32_t>(f[2]) << 16 | static_cast<std::uint32_t>(f[3]) << 24;
}

std::int64_t lsU64(const Secret& f) {
  if (f.size() < 8) throw std::out_of_range("a 64-bit field of " + std::to_string(f.size()) + " bytes");
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | f[static_cast<std::size_t>(i)];
  if (v >> 63) throw LsError(99);
  return static_cast<std::int64_t>(v);
}

std::optional<Bytes> lsOpt(const Secret& f) {
  if (f.empty()) return std::nullopt;
  return plain(f);
}

std::optional<std::uint32_t> lsOptU32(const Secret& f) {
  if (f.empty()) return std::nullopt;
  return lsU32(f);
}

bool LsSessionInfo::holds(std::uint32_t version, ByteView baseKey) const {
  auto match = [&](const LsState& s) {
    return s.version == version && s.baseKey.size() == baseKey.size() &&
           std::equal(s.baseKey.begin(), s.baseKey.end(), baseKey.begin());
  };
  if (current && match(*current)) return true;
  for (const auto& s : previous) {
    if (match(s)) return true;
  }
  return false;
}

std::string_view labelOf(LsFormat f) {
  switch (f) {
    case LsFormat::hello: return "hello";
    case LsFormat::invite: return "invite";
    case LsFormat::heal: return "heal";
    case LsFormat::deviceList: return "device-list";
    case LsFormat::deviceBundle: return "device-bundle";
  }
  return "";
}

std::string_view labelOf(LsSigContext c) {
  switch (c) {
    case LsSigContext::hello: return "hello";
    case LsSigContext::invite: return "invite";
    case LsSigContext::heal: return "heal";
    case LsSigContext::deviceList: return "device-list";
  }
  return "";
}

std::string textOf(LsFormat f) {
  static const char* names[] = {"hello", "invite", "heal", "deviceList", "deviceBundle"};
  return std::string("LsFormat.") + names[static_cast<int>(f)];
}

std::string textOf(LsSigContext c) {
  static const char* names[] = {"hello", "invite", "heal", "deviceList"};
  return std::string("LsSigContext.") + names[static_cast<int>(c)];
}

void lsCheckAbi(std::optional<std::uint32_t> version) {
  if (!version || *version < kSignalAbi) {
    throw StateError("the signal library is older than the app (abi " +
                     (version ? std::to_string(*version) : std::string("none")) + ", the app wants " +
                     std::to_string(kSignalAbi) + "): rebuild it with native/velmo_signal/build-android");
  }
  if (*version > kSignalAbi) {
    throw StateError("the signal library is newer than the app (abi " + std::to_string(*version) +
                     ", the app wants " + std::to_string(kSignalAbi) + ")");
  }
}

void lsCheckBuild(const std::string& protocol, const std::string& spqr) {
  if (protocol != VELMO_SIGNAL_SOURCE_PROTOCOL || spqr != VELMO_SIGNAL_SOURCE_SPQR) throw LsBuildRefused();
}

VelmoSignal::VelmoSignal(void* handle, Release release, std::map<std::string, Op, std::less<>> ops)
    : handle_(handle), release_(release), ops_(std::move(ops)) {}

VelmoSignal::~VelmoSignal() {
  if (handle_) dlclose(handle_);
}

VelmoSignal& VelmoSignal::shared() {
  std::lock_guard<std::mutex> lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = open();
  return *slot;
}

std::optional<std::string> VelmoSignal::openedPath() {
  std::lock_guard<std::mutex> lock(pathMutex());
  return openedSlot();
}

std::unique_ptr<VelmoSignal> VelmoSignal::open() {
#ifdef VELMO_TEST_HOOKS
  // Test and development builds may name another library file; a release
  // build only ever opens the library beside the program.
  const char* env = std::getenv("VELMO_SIGNAL_LIB");
  if (env && *env) return at(env);
#endif
  return at("libvelmo_signal.so");
}

std::unique_ptr<VelmoSignal> VelmoSignal::at(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  struct Closer {
    void* h;
    ~Closer() {
      if (h) dlclose(h);
    }
  } closer{handle};
  std::optional<std::uint32_t> abi;
  dlerror();
  if (void* sym = dlsym(handle, "vs_abi_version")) abi = reinterpret_cast<std::uint32_t (*)()>(sym)();
  lsCheckAbi(abi);
  auto find = [&](const std::string& name) {
    dlerror();
    void* sym = dlsym(handle, name.c_str());
    if (!sym) {
      const char* err = dlerror();
      throw std::runtime_error(err ? err : ("undefined symbol: " + name));
    }
    return sym;
  };
  auto release = reinterpret_cast<Release>(find("vs_free"));
  std::map<std::string, Op, std::less<>> ops;
  for (const char* name : kOperations) ops.emplace(name, reinterpret_cast<Op>(find(std::string("vs_") + name)));
  std::unique_ptr<VelmoSignal> lib(new VelmoSignal(handle, release, std::move(ops)));
  closer.h = nullptr;  // the binding owns the handle now
  const auto [protocol, spqr] = lib->buildInfo();
  lsCheckBuild(protocol, spqr);
  {
    std::lock_guard<std::mutex> lock(pathMutex());
    openedSlot() = path;
  }
  return lib;
}

Fields VelmoSignal::call(std::string_view name, const std::vector<LsField>& fields) const {
  const Secret frame = lsFrame(fields);
  auto it = ops_.find(name);
  if (it == ops_.end()) throw std::logic_error("no such signal operation: " + std::string(name));
  NativeInput input(frame);
  std::uint8_t* out = nullptr;
  std::size_t outLen = 0;
  const std::int32_t status = it->second(input.p, frame.size(), &out, &outLen);
  if (status != 0) throw LsError(status);
  if (outLen != 0 && (reinterpret_cast<std::uintptr_t>(out) < 65536 || outLen > kMaxResult)) throw LsError(99);
  Secret copy(out, outLen);
  release_(out, outLen);
  return lsUnframe(copy.span());  // the copy is zero-filled when it goes, also on a throw
}

std::pair<std::string, std::string> VelmoSignal::buildInfo() const {
  Fields f = call("build_info", {});
  auto utf8 = [](const Secret& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); };
  return {utf8(fieldAt(f, 0)), utf8(fieldAt(f, 1))};
}

LsIdentity VelmoSignal::identityFromPrivate(ByteView privateKey) const {
  Fields f = call("identity_from_private", {privateKey});
  return {take(f, 0), plain(fieldAt(f, 1))};
}

LsPreKey VelmoSignal::preKey(std::uint32_t id) const {
  Fields f = call("prekey_generate", {id});
  return {id, take(f, 0), plain(fieldAt(f, 1)), {}};
}

LsPreKey VelmoSignal::signedPreKey(const LsIdentity& identity, std::uint32_t id, std::int64_t timeMs) const {
  Fields f = call("signed_prekey_generate", {identity.keyPair, id, U64{timeMs}});
  return {id, take(f, 0), plain(fieldAt(f, 1)), plain(fieldAt(f, 2))};
}

LsPreKey VelmoSignal::kyberPreKey(const LsIdentity& identity, std::uint32_t id, std::int64_t timeMs) const {
  Fields f = call("kyber_prekey_generate", {identity.keyPair, id, U64{timeMs}});
  return {id, take(f, 0), plain(fieldAt(f, 1)), plain(fieldAt(f, 2))};
}

LsPreKey VelmoSignal::preKeyPublic(std::uint32_t kind, ByteView record) const {
  Fields f = call("prekey_public", {kind, record});
  return {lsU32(fieldAt(f, 0)), Secret(record), plain(fieldAt(f, 1)), plain(fieldAt(f, 2))};
}

bool VelmoSignal::verify(ByteView publicKey, ByteView message, ByteView signature) const {
  try {
    call("verify", {publicKey, message, signature});
    return true;
  } catch (const LsError& e) {
    if (e.code() == 2 || e.code() == 3) return false;
    throw;
  }
}

Bytes VelmoSignal::sign(const LsIdentity& identity, LsSigContext context, ByteView message) const {
  const std::string_view label = labelOf(context);
  const ByteView lb(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  Fields f = call("sign", {identity.keyPair, lb, message});
  return plain(fieldAt(f, 0));
}

LsBundle VelmoSignal::bundleBuild(const BundleParts& p) const {
  Fields f = call("bundle_build", {p.registrationId, p.deviceId, p.preKeyId, p.preKeyPublic, p.signedPreKeyId,
                                   p.signedPreKeyPublic, p.signedPreKeySignature, p.kyberPreKeyId,
                                   p.kyberPreKeyPublic, p.kyberPreKeySignature, p.identityKey});
  return bundleParse(fieldAt(f, 0).span());
}

LsBundle VelmoSignal::bundleParse(ByteView bundle) const {
  Fields f = call("bundle_parse", {bundle});
  (void)lsU32(fieldAt(f, 0));
  (void)lsU32(fieldAt(f, 1));
  (void)lsOptU32(fieldAt(f, 2));
  (void)lsU32(fieldAt(f, 4));
  (void)lsU32(fieldAt(f, 7));
  return {plain(fieldAt(f, 10)), Bytes(bundle.begin(), bundle.end())};
}

std::pair<Secret, Bytes> VelmoSignal::sessionFromBundle(const LsIdentity& identity, std::uint32_t registrationId,
                                                        const Secret* record, const LsBundle& bundle,
                                                        std::int64_t timeMs,
                                                        const std::optional<Bytes>& expected) const {
  LsField rec = record ? LsField(*record) : LsField();
  Fields f = call("session_from_bundle", {identity.keyPair, registrationId, rec, bundle.bytes, U64{timeMs}, expected});
  return {take(f, 0), plain(fieldAt(f, 1))};
}

LsSealed VelmoSignal::encrypt(const LsIdentity& identity, std::uint32_t registrationId, const Secret& record,
                              ByteView plaintext, std::int64_t timeMs, const std::optional<Bytes>& expected) const {
  Fields f = call("encrypt", {identity.keyPair, registrationId, record, plaintext, U64{timeMs}, expected});
  return {lsU32(fieldAt(f, 0)), plain(fieldAt(f, 1)), take(f, 2)};
}

LsPreKeyMessageInfo VelmoSignal::preKeyMessageInfo(ByteView message) const {
  Fields f = call("prekey_message_info", {message});
  LsPreKeyMessageInfo i;
  i.version = lsU32(fieldAt(f, 0));
  i.registrationId = lsU32(fieldAt(f, 1));
  i.preKeyId = lsOptU32(fieldAt(f, 2));
  i.signedPreKeyId = lsU32(fieldAt(f, 3));
  i.kyberPreKeyId = lsOptU32(fieldAt(f, 4));
  i.baseKey = plain(fieldAt(f, 5));
  i.identityKey = plain(fieldAt(f, 6));
  return i;
}

LsOpened VelmoSignal::decryptPreKey(const LsIdentity& identity, std::uint32_t registrationId, const Secret* record,
                                    ByteView message, const Secret* oneTime, const Secret* signedPreKey,
                                    const Secret* kyber, const std::optional<Bytes>& expected) const {
  auto opt = [](const Secret* b) { return b ? LsField(*b) : LsField(); };
  Fields f = call("decrypt_prekey", {identity.keyPair, registrationId, opt(record), message, opt(oneTime),
                                     opt(signedPreKey), opt(kyber), expected});
  LsOpened o;
  o.plaintext = take(f, 0);
  o.record = take(f, 1);
  o.preKeyId = lsOptU32(fieldAt(f, 2));
  o.kyberPreKeyId = lsOptU32(fieldAt(f, 3));
  o.identityKey = plain(fieldAt(f, 4));
  return o;
}

LsOpened VelmoSignal::decryptSignal(const LsIdentity& identity, std::uint32_t registrationId, const Secret& record,
                                    ByteView message, const std::optional<Bytes>& expected) const {
  Fields f = call("decrypt_signal", {identity.keyPair, registrationId, record, message, expected});
  LsOpened o;
  o.plaintext = take(f, 0);
  o.record = take(f, 1);
  o.identityKey = plain(fieldAt(f, 2));
  return o;
}

LsSessionInfo VelmoSignal::sessionInfo(const Secret& record) const {
  Fields f = call("session_info", {record});
  LsSessionInfo i;
  if (lsU32(fieldAt(f, 0)) == 1) i.current = LsState{lsU32(fieldAt(f, 1)), plain(fieldAt(f, 3))};
  i.spqr = lsU32(fieldAt(f, 2)) == 1;
  i.remoteIdentity = lsOpt(fieldAt(f, 4));
  (void)lsU32(fieldAt(f, 5));
  (void)lsU32(fieldAt(f, 6));
  const std::uint32_t n = lsU32(fieldAt(f, 7));
  for (std::uint32_t k = 0; k < n; ++k) {
    i.previous.push_back(LsState{lsU32(fieldAt(f, 8 + 2 * std::size_t(k))), plain(fieldAt(f, 9 + 2 * std::size_t(k)))});
  }
  return i;
}

Secret VelmoSignal::sessionPromote(const Secret& record, const Secret& earlier) const {
  Fields f = call("session_promote", {record, earlier});
  return take(f, 0);
}

std::pair<Secret, std::uint32_t> VelmoSignal::sessionDropBelow(const Secret& record) const {
  Fields f = call("session_drop_below", {record, 4});
  const std::uint32_t count = lsU32(fieldAt(f, 1));
  return {take(f, 0), count};
}

Fields VelmoSignal::parse(LsFormat format, ByteView bytes, const std::optional<Bytes>& extra) const {
  const std::string_view label = labelOf(format);
  const ByteView lb(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  return call("parse", {lb, bytes, extra});
}

std::optional<LsBlock> VelmoSignal::block(const Fields& f, std::size_t i) const {
  if (fieldAt(f, i).empty()) return std::nullopt;
  LsBlock b;
  b.registrationId = lsU32(fieldAt(f, i));
  b.deviceId = lsU32(fieldAt(f, i + 1));
  b.deviceKey = lsOpt(fieldAt(f, i + 2));
  b.bundle = bundleParse(fieldAt(f, i + 11).span());
  return b;
}

LsHello VelmoSignal::parseHello(ByteView bytes) const {
  Fields f = parse(LsFormat::hello, bytes, std::nullopt);
  LsHello h;
  h.answers = plain(fieldAt(f, 0));
  h.to = plain(fieldAt(f, 1));
  h.inviteBytes = plain(fieldAt(f, 2));
  h.invite = parseInvite(h.inviteBytes);
  return h;
}

LsInvite VelmoSignal::parseInvite(ByteView bytes) const {
  Fields f = parse(LsFormat::invite, bytes, std::nullopt);
  LsInvite v;
  v.flags = lsU32(fieldAt(f, 0));
  v.validFrom = lsU32(fieldAt(f, 1));
  v.validUntil = lsU32(fieldAt(f, 2));
  v.inviteId = plain(fieldAt(f, 3));
  v.identityKey = plain(fieldAt(f, 4));
  v.firstContactKey = plain(fieldAt(f, 5));
  v.onionKey = lsOpt(fieldAt(f, 6));
  v.edPublic = lsOpt(fieldAt(f, 7));
  if (!fieldAt(f, 9).empty()) v.deviceList = parseDeviceList(fieldAt(f, 9).span());
  v.signer = plain(fieldAt(f, 10));
  v.block = block(f, 12);
  return v;
}

LsHeal VelmoSignal::parseHeal(ByteView bytes) const {
  Fields f = parse(LsFormat::heal, bytes, std::nullopt);
  LsHeal h;
  h.restored = lsU32(fieldAt(f, 0)) == 1;
  h.madeAt = lsU32(fieldAt(f, 1));
  h.nonce = plain(fieldAt(f, 2));
  h.from = plain(fieldAt(f, 3));
  h.to = plain(fieldAt(f, 4));
  h.since = lsU32(fieldAt(f, 5));
  h.signer = plain(fieldAt(f, 6));
  auto b = block(f, 8);
  if (!b) throw std::runtime_error("a heal without its block");
  h.block = std::move(*b);
  return h;
}

LsDeviceList VelmoSignal::parseDeviceList(ByteView bytes) const {
  Fields f = parse(LsFormat::deviceList, bytes, std::nullopt);
  (void)lsU64(fieldAt(f, 1));
  const std::uint32_t n = lsU32(fieldAt(f, 3));
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t base = 4 + 4 * std::size_t(k);
    (void)lsU32(fieldAt(f, base));
    (void)lsU32(fieldAt(f, base + 2));
    (void)lsU32(fieldAt(f, base + 3));
  }
  return {};
}

LsBlock VelmoSignal::parseDeviceBundle(ByteView bytes, ByteView expectedIdentity) const {
  std::optional<Bytes> extra;
  if (!expectedIdentity.empty()) extra = Bytes(expectedIdentity.begin(), expectedIdentity.end());
  Fields f = parse(LsFormat::deviceBundle, bytes, extra);
  auto b = block(f, 1);
  if (!b) throw std::runtime_error("a device bundle without its block");
  return std::move(*b);
}

}  // namespace velmo::signal
