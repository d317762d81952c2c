#pragma once
// VelmoSignal: the application's one way into libvelmo_signal. The library is
// opened at first use, its ABI version and the sources it was built from are
// checked, and every operation runs through one calling convention: a frame of
// u32-length-prefixed fields in, a frame of fields out, a 32-bit status back.
// Request and result bytes are zero-filled after every call, since they carry
// private keys, session records and plaintext.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/secure.h"
#include "signal_ffi/ls_error.h"
#include "signal_ffi/secret.h"

namespace velmo::signal {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A request field framed as an 8-byte value (times in milliseconds).
struct U64 {
  std::int64_t value;
};
// A request field: absent (frames as an empty byte string), bytes, an integer
// (framed as 4 bytes, 0 to 4294967295 only) or a U64.
class LsField {
 public:
  LsField() = default;
  LsField(std::nullopt_t) {}
  LsField(ByteView b) : v_(b) {}
  LsField(const Bytes& b) : v_(ByteView(b)) {}
  LsField(const Secret& b) : v_(b.span()) {}
  template <class T>
  LsField(const std::optional<T>& o) {
    if (o) *this = LsField(*o);
  }
  LsField(std::int64_t i) : v_(i) {}
  LsField(int i) : v_(std::int64_t(i)) {}
  LsField(std::uint32_t i) : v_(std::int64_t(i)) {}
  LsField(U64 u) : v_(u) {}
  const auto& var() const { return v_; }

 private:
  std::variant<std::monostate, ByteView, std::int64_t, U64> v_;
};
using Fields = std::vector<Secret>;

// Frames fields (argument errors "u32" and "u64" for values out of range).
Secret lsFrame(const std::vector<LsField>& fields);
// Splits a result frame; LsError 99 when it ends inside a length or a field.
Fields lsUnframe(ByteView bytes);

// Result readers.
std::uint32_t lsU32(const Secret& f);  // first 4 bytes; std::out_of_range when shorter
std::int64_t lsU64(const Secret& f);   // first 8 bytes, signed; negative: LsError 99
std::optional<Bytes> lsOpt(const Secret& f);
std::optional<std::uint32_t> lsOptU32(const Secret& f);

// --- Records -------------------------------------------------------------------

struct LsIdentity {
  Secret keyPair;
  Bytes publicKey;  // 33: type byte 5 and the X25519 key
};
struct LsPreKey {
  std::uint32_t id = 0;
  Secret record;
  Bytes publicKey;
  Bytes signature;
};
struct LsBundle {
  Bytes identityKey;
  Bytes bytes;
};
struct LsSealed {
  std::uint32_t kind = 0;
  Bytes ciphertext;
  Secret record;
};
struct LsOpened {
  Secret plaintext;
  Secret record;
  Bytes identityKey;
  std::optional<std::uint32_t> preKeyId;
  std::optional<std::uint32_t> kyberPreKeyId;
};
struct LsState {
  std::uint32_t version = 0;
  Bytes baseKey;
};
struct LsSessionInfo {
  std::optional<LsState> current;
  bool spqr = false;
  std::optional<Bytes> remoteIdentity;
  std::vector<LsState> previous;
  bool holds(std::uint32_t version, ByteView baseKey) const;
};
struct LsPreKeyMessageInfo {
  std::uint32_t version = 0;
  std::uint32_t registrationId = 0;
  std::optional<std::uint32_t> preKeyId;
  std::uint32_t signedPreKeyId = 0;
  std::optional<std::uint32_t> kyberPreKeyId;
  Bytes baseKey;
  Bytes identityKey;
};
struct LsDeviceList {};
struct LsDevice {};
struct LsBlock {
  std::uint32_t registrationId = 0;
  std::uint32_t deviceId = 0;
  std::optional<Bytes> deviceKey;
  LsBundle bundle;
};
struct LsInvite {
  std::uint32_t flags = 0;
  std::uint32_t validFrom = 0;
  std::uint32_t validUntil = 0;
  Bytes inviteId;
  Bytes identityKey;
  Bytes firstContactKey;
  std::optional<Bytes> onionKey;
  std::optional<Bytes> edPublic;
  std::optional<LsDeviceList> deviceList;
  Bytes signer;
  std::optional<LsBlock> block;
};
struct LsHello {
  Bytes answers;
  Bytes to;
  LsInvite invite;
  Bytes inviteBytes;
};
struct LsHeal {
  bool restored = false;
  std::uint32_t madeAt = 0;
  Bytes nonce;
  Bytes from;
  Bytes to;
  std::uint32_t since = 0;
  Bytes signer;
  LsBlock block;
};

enum class LsFormat { hello, invite, heal, deviceList, deviceBundle };
enum class LsSigContext { hello, invite, heal, deviceList };
std::string_view labelOf(LsFormat f);
std::string_view labelOf(LsSigContext c);
std::string textOf(LsFormat f);      // "LsFormat.hello"
std::string textOf(LsSigContext c);  // "LsSigContext.deviceList"

// The parts of a peer's card that bundleBuild frames.
struct BundleParts {
  std::uint32_t registrationId = 0;
  std::uint32_t deviceId = 1;
  std::optional<std::uint32_t> preKeyId;
  std::optional<Bytes> preKeyPublic;
  std::uint32_t signedPreKeyId = 0;
  Bytes signedPreKeyPublic;
  Bytes signedPreKeySignature;
  std::optional<std::uint32_t> kyberPreKeyId;
  std::optional<Bytes> kyberPreKeyPublic;
  std::optional<Bytes> kyberPreKeySignature;
  Bytes identityKey;
};

// --- The binding -------------------------------------------------------------------

inline constexpr std::uint32_t kSignalAbi = 4;

class VelmoSignal {
 public:
  using Op = std::int32_t (*)(const std::uint8_t*, std::size_t, std::uint8_t**, std::size_t*);
  using Release = void (*)(std::uint8_t*, std::size_t);

  // The process-wide binding, opened at first use and never closed; a failed
  // open keeps nothing, so the next use tries again.
  static VelmoSignal& shared();
  // The path or name by which the shared binding was opened; none before.
  static std::optional<std::string> openedPath();
  // Opens from "VELMO_SIGNAL_LIB" (honoured in test and development builds
  // only) or by the name "libvelmo_signal.so".
  static std::unique_ptr<VelmoSignal> open();
  // Opens a library file: ABI check, binding, build check, in this order.
  static std::unique_ptr<VelmoSignal> at(const std::string& path);

  ~VelmoSignal();
  VelmoSignal(const VelmoSignal&) = delete;
  VelmoSignal& operator=(const VelmoSignal&) = delete;

  // One library call (see the framing rules above).
  Fields call(std::string_view name, const std::vector<LsField>& fields) const;
  std::pair<std::string, std::string> buildInfo() const;

  LsIdentity identityFromPrivate(ByteView privateKey) const;
  LsPreKey preKey(std::uint32_t id) const;
  LsPreKey signedPreKey(const LsIdentity& identity, std::uint32_t id, std::int64_t timeMs) const;
  LsPreKey kyberPreKey(const LsIdentity& identity, std::uint32_t id, std::int64_t timeMs) const;
  // kind 0 one-time, 1 signed, 2 post-quantum; the id comes from the record.
  LsPreKey preKeyPublic(std::uint32_t kind, ByteView record) const;
  bool verify(ByteView publicKey, ByteView message, ByteView signature) const;
  Bytes sign(const LsIdentity& identity, LsSigContext context, ByteView message) const;
  LsBundle bundleBuild(const BundleParts& parts) const;
  LsBundle bundleParse(ByteView bundle) const;
  std::pair<Secret, Bytes> sessionFromBundle(const LsIdentity& identity, std::uint32_t registrationId,
                                                      const Secret* record, const LsBundle& bundle,
                                                      std::int64_t timeMs,
                                                      const std::optional<Bytes>& expected) const;
  LsSealed encrypt(const LsIdentity& identity, std::uint32_t registrationId, const Secret& record,
                   ByteView plaintext, std::int64_t timeMs, const std::optional<Bytes>& expected) const;
  LsPreKeyMessageInfo preKeyMessageInfo(ByteView message) const;
  LsOpened decryptPreKey(const LsIdentity& identity, std::uint32_t registrationId, const Secret* record,
                         ByteView message, const Secret* oneTime, const Secret* signedPreKey,
                         const Secret* kyber, const std::optional<Bytes>& expected) const;
  LsOpened decryptSignal(const LsIdentity& identity, std::uint32_t registrationId, const Secret& record,
                         ByteView message, const std::optional<Bytes>& expected) const;
  LsSessionInfo sessionInfo(const Secret& record) const;
  Secret sessionPromote(const Secret& record, const Secret& earlier) const;
  std::pair<Secret, std::uint32_t> sessionDropBelow(const Secret& record) const;

  LsHello parseHello(ByteView bytes) const;
  LsInvite parseInvite(ByteView bytes) const;
  LsHeal parseHeal(ByteView bytes) const;
  LsDeviceList parseDeviceList(ByteView bytes) const;
  LsBlock parseDeviceBundle(ByteView bytes, ByteView expectedIdentity) const;

 private:
  VelmoSignal(void* handle, Release release, std::map<std::string, Op, std::less<>> ops);
  Fields parse(LsFormat format, ByteView bytes, const std::optional<Bytes>& extra) const;
  std::optional<LsBlock> block(const Fields& fields, std::size_t i) const;

  void* handle_;
  Release release_;
  std::map<std::string, Op, std::less<>> ops_;
};

// The checks made when the binding is built (exposed for tests).
void lsCheckAbi(std::optional<std::uint32_t> version);
void lsCheckBuild(const std::string& protocol, const std::string& spqr);

}  // namespace velmo::signal
