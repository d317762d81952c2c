#pragma once
// SignalSession: the Signal state of one identity: its key pair and
// registration id, its stores in the container database, the pre-keys it
// offers, the per-peer chain on which all work on one peer's session runs, the
// sealing and opening of messages with their rules (openers until the peer
// answers, a post-quantum state never replaced by a classic one, duplicate
// openers refused), and the restore bookkeeping of sessions that came back
// with a restored backup.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/chain.h"
#include "runtime/native_text.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "signal/identity_rows.h"
#include "signal/stores.h"
#include "signal_ffi/velmo_signal.h"

namespace velmo::signal {

// The peer's changed key is held for the user's decision.
class KeyHeld : public std::runtime_error {
 public:
  KeyHeld() : std::runtime_error("KeyHeld: their key moved since it was verified") {}
};

struct SessionKeyIds {
  std::uint32_t kyberId = 0;
  std::uint32_t signedId = 0;
};

struct InviteKeys {
  std::optional<LsPreKey> ec;
  LsPreKey kyber;
  LsPreKey spk;
};

// The three byte strings a strict reading of an opener gives.
struct StrictOpenerParts {
  Bytes baseKey, identityKey, message;
};

// A database step run inside the transaction that stores a session.
using Also = std::function<Task<void>(db::Executor&)>;

struct EncryptOptions {
  std::function<Task<std::optional<LsBundle>>()> afresh;  // a fresh card of the peer, or none
  std::function<Task<bool>()> held;                       // true while the peer's messages are held
  std::function<void()> keyMoved;                         // the peer's key changed in a rebuild
  bool onlySettled = false;
  std::optional<std::size_t> size;  // a padded size asked for (device copies)
};

class SignalSession {
 public:
  explicit SignalSession(int ident = 0);
  SignalSession(const SignalSession&) = delete;
  SignalSession& operator=(const SignalSession&) = delete;

  // The process-wide session of identity 0 over the everyday database.
  static SignalSession& main();

  int ident() const { return ident_; }
  bool ready() const { return ready_; }
  const std::string& prefix() const { return prefix_; }
  const LsIdentity& identity() const { return identity_; }
  std::uint32_t registrationId() const { return registrationId_; }
  const VelmoSignal& lib();
  // Tests and the developers lane may bind another library before first use.
  void useLibrary(const VelmoSignal* lib) { lib_ = lib; }
  const db::Db& database() const { return db_; }

  // The stores exist once the session is open; before that each of them
  // refuses ("signal: not open") rather than being used unmade.
  LsIdentityStore& identityStore() { return opened(identityStore_); }
  LsPreKeyStore& preKeyStore() { return opened(preKeyStore_); }
  LsSessionStore& sessionStore() { return opened(sessionStore_); }
  LsSignedPreKeyStore& signedPreKeyStore() { return opened(signedPreKeyStore_); }
  LsKyberPreKeyStore& kyberPreKeyStore() { return opened(kyberPreKeyStore_); }

  // --- Set-up and pre-keys ---
  Task<void> bootstrap(db::Db db, Secret xPriv, Bytes xPub, bool restored = false,
                       std::optional<std::int64_t> restoredFrom = std::nullopt);
  Task<void> bootstrapIdentity(db::Db db);
  Task<void> bootstrapInitiator(db::Db db, Secret xPriv, Bytes xPub);
  Task<void> rekey(db::Db db, Secret xPriv, Bytes xPub);
  Task<void> keepSessionPreKeys(std::optional<std::int64_t> now = std::nullopt);
  Task<SessionKeyIds> sessionPreKeysForUse(std::optional<std::int64_t> now = std::nullopt);
  Task<void> newSessionPreKeys(std::int64_t now);
  Task<void> markRestored(std::optional<std::int64_t> restoredFrom = std::nullopt);
  void requirePq(const Secret& record);
  Task<void> newInviteKyber();

  // Runs work after every piece queued earlier for the peer; a failure does
  // not stop the pieces behind it.
  template <class F>
  auto serial(const std::string& peer, F work) {
    return chains_.run(peer, std::move(work));
  }

  // --- Bundles, invite and heal keys ---
  Task<std::string> makeBundleB64();
  static LsBundle lsBundleOf(const VelmoSignal& lib, const std::string& text);
  static LsBundle cardBundle(const std::string& text);
  static bool preKeySigned(const Bytes& identityKey, const Bytes& publicKey, const Bytes& signature);
  static Bytes xPublicOf(const Secret& xPriv);
  Task<void> processBundle(std::string peer, LsBundle bundle, Also also = nullptr);
  Task<InviteKeys> makeInviteKeys(std::string inviteId, bool withOneTime, std::int64_t nowMs);
  Task<void> dropInviteKeys(std::optional<std::uint32_t> ecId, std::optional<std::uint32_t> kyberId,
                            std::optional<std::uint32_t> spkId);
  Task<bool> dropLegacyInviteKeys();
  Task<bool> rotateInvitePreKey();
  Task<std::uint32_t> makeHealKyber(std::optional<std::int64_t> now = std::nullopt);
  Task<std::uint32_t> makePoolKyber(std::optional<std::int64_t> now = std::nullopt);

  // --- Sealing and opening ---
  Task<std::string> encryptTo(std::string peer, std::string text, EncryptOptions options = {});
  Task<std::optional<std::size_t>> sealSize(std::string peer, std::string text);
  using Check = std::function<void(const Secret& plaintext)>;
  using OnOpened = std::function<void(const Bytes& identityKey, const Secret& record)>;
  Task<Secret> open(std::string peer, int kind, Bytes ciphertext, Check check = nullptr,
                             std::function<void()> onKeyChanged = nullptr, OnOpened onOpened = nullptr);
  Task<bool> hasSession(std::string peer);
  Task<std::optional<LsSessionInfo>> sessionInfo(std::string peer);
  Task<std::optional<Bytes>> sessionIdentity(std::string peer);
  Task<std::optional<std::string>> peerXPubHex(std::string peer);
  std::optional<std::int64_t> answeredAt(const std::string& peer) const;
  bool awaitsAnswer(const std::string& peer) const { return waiting_.count(peer) != 0; }
  Task<IdentityMarks> marksOf(std::string peer);
  static StrictOpenerParts strictOpener(ByteView body);

  // Files an opened session under a peer (first contact reads under the placeholder).
  Task<void> keepOpenedSession(std::string peer, Secret record, Also also = nullptr);

  // --- Restore marks, asks and rebuilds ---
  Task<bool> sealsOnRestored(std::string peer);
  bool hasRestored() const { return !restoredBases_.empty(); }
  std::optional<std::int64_t> restoredFrom() const { return hasRestored() ? restoreTime_ : std::nullopt; }
  Task<void> noteAsked(std::string peer, std::int64_t now);
  Task<std::optional<std::int64_t>> askDueAt(std::string peer);
  Task<bool> askDue(std::string peer, std::int64_t now);
  static std::int64_t askWait(std::int64_t count);
  Task<bool> dropRestoredWhenDone(std::function<bool(const std::string&)> skip = nullptr);
  Task<void> rebuild(std::string peer, LsBundle bundle);
  Task<bool> restartFrom(std::string peer, LsBundle bundle, bool classicOnly = false);
  Task<std::optional<std::uint32_t>> dropClassic(std::string peer);

  // The hooks, installed on the main session only.
  std::function<void(const std::string&)> onStarterNeeded;
  std::function<void(const std::string&)> onNewSessionAnswered;
  std::function<void(const std::string&)> onAnswerCame;
  std::function<void(const std::string&)> onPqOver;
  std::function<Task<bool>(const std::string&)> openerWentRecently;

  // State seen by tests.
  const std::set<std::string>& restoredBases() const { return restoredBases_; }
  std::size_t answeredCount() const { return answered_.size(); }
  std::size_t reopenedCount() const { return reopened_.size(); }

 private:
  Task<void> open_(db::Db db, const Bytes& xPub, const Secret& xPriv, std::string prefix, bool restored,
                   std::optional<std::int64_t> restoredFrom);
  Task<std::uint32_t> loadOrGenRegId(const std::string& prefix);
  Task<std::uint32_t> identityRegId(const Secret& xPriv);
  Task<std::uint32_t> freeId(std::function<Task<bool>(std::uint32_t)> taken);
  Task<bool> legacyGone();
  std::string meta(const std::string& key) const;
  Task<std::optional<std::string>> metaGet(db::Executor& ex, const std::string& key);
  Task<void> metaPut(db::Executor& ex, const std::string& key, const std::string& value);
  Task<void> metaDrop(db::Executor& ex, const std::string& key);
  Task<void> loadRestored();
  struct KeyRow {
    std::uint32_t id;
    std::int64_t createdAt;
    std::optional<std::int64_t> retiredAt;
  };
  Task<std::vector<KeyRow>> keyRows(const std::string& table, const std::string& use);
  Task<std::uint32_t> oneTimeKyber(std::string use, std::optional<std::int64_t> now);
  Task<void> storeWith(const std::string& peer, const Secret& record, const Also& also);
  void makeStores(db::Executor& ex);

  Task<void> build(std::string peer, LsBundle bundle, Also also);
  Task<std::string> seal(std::string peer, std::string text, bool onlySettled, std::optional<std::size_t> size);
  Task<Secret> openNow(std::string peer, int kind, Bytes ciphertext, Check check,
                                std::function<void()> onKeyChanged, OnOpened onOpened);
  Task<Secret> openerAgain(std::string peer, LsPreKeyMessageInfo info, Bytes fp, Bytes body,
                                    std::optional<Bytes> pinned, Check check, std::optional<Bytes> expected,
                                    OnOpened onOpened, bool keep);
  Bytes fingerprint(const LsPreKeyMessageInfo& info, ByteView body);
  struct Holder {
    std::string peer;
    std::optional<Bytes> identity;
  };
  Task<std::optional<Holder>> holder(std::uint32_t version, const Bytes& baseKey);
  static std::string recordKey(const Secret& record);
  void answered(const std::string& peer);
  Secret pqFloor(const std::string& peer, const Secret* old, Secret fresh);
  Task<std::optional<std::string>> restoredBase(const std::string& peer);
  Task<void> saveAsks();
  void putReopened(const std::string& key, std::uint32_t kyberId, Bytes fp);

  int ident_;
  const VelmoSignal* lib_ = nullptr;
  bool ready_ = false;
  db::Db db_;
  std::string prefix_;
  LsIdentity identity_;
  std::uint32_t registrationId_ = 0;
  template <class Store>
  static Store& opened(const std::unique_ptr<Store>& store) {
    if (!store) throw StateError("signal: not open");
    return *store;
  }
  std::unique_ptr<LsIdentityStore> identityStore_;
  std::unique_ptr<LsPreKeyStore> preKeyStore_;
  std::unique_ptr<LsSessionStore> sessionStore_;
  std::unique_ptr<LsSignedPreKeyStore> signedPreKeyStore_;
  std::unique_ptr<LsKyberPreKeyStore> kyberPreKeyStore_;

  std::set<std::string> restoredBases_;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> asks_;
  std::optional<std::int64_t> restoreTime_;

  rt::SerialChains<std::string> chains_;
  std::set<std::string> waiting_;
  std::map<std::string, std::int64_t> answered_;
  std::map<std::string, std::string> openerBases_;
  // record key → (post-quantum pre-key id, opener fingerprint), oldest first
  std::vector<std::pair<std::string, std::pair<std::uint32_t, Bytes>>> reopened_;
};

}  // namespace velmo::signal
