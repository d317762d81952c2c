#pragma once
// The stand-ins of the Signal layer's neighbours that are not built yet. Each
// says so once per call; where the call decides safety it refuses: a peer's key
// counts as held (nothing is sealed to it), the decoy container counts as in use
// (nothing of the everyday identity runs or shows), a peer counts as blocked, an
// unknown developer card pins nothing, and the calls that would carry or keep
// something (a developers lane seal, a new identity, the vault's restore cut,
// the key-changed notice) fail with rt::NotYetError.
#include "runtime/not_yet.h"
#include "signal/ports.h"

namespace velmo::signal {

class NotYetDevLane final : public DevLane, public rt::NotYet {
 public:
  NotYetDevLane() : rt::NotYet("DevLane") {}
  Task<std::string> encrypt(const std::string&, const std::string&) override;
  SignalSession* store(const std::string&) override;
  std::optional<Bytes> pinnedIdentity(const std::string&) override;
  void subscribe() override;
  void myXPub(const std::string&) override;
  void added(const std::string&) override;
};

class NotYetSealFrames final : public SealFrames, public rt::NotYet {
 public:
  NotYetSealFrames() : rt::NotYet("SealFrames") {}
  std::string shotsOnWire(const std::string&, const std::string& text) override;
  Task<std::string> v4OpenerFields(const std::string&, const std::string& text) override;
  Task<std::pair<int, std::string>> doorFor(const std::string&, const std::string& text) override;
};

class NotYetIdentityStore final : public IdentityStore, public rt::NotYet {
 public:
  NotYetIdentityStore() : rt::NotYet("IdentityStore") {}
  Task<int> identOfPeer(const std::string&) override;
  Task<std::optional<db::Db>> everydayDb() override;
  Task<std::string> identityPut(int, const Secret&) override;
};

class NotYetDeviceCopies final : public DeviceCopies, public rt::NotYet {
 public:
  NotYetDeviceCopies() : rt::NotYet("DeviceCopies") {}
  bool linkedRole() override;
  Task<bool> sealHere(int, SignalSession&, const std::string&, const std::string&) override;
  Task<std::optional<std::string>> seal(int, SignalSession&, const std::string&, const std::string&, Sizer,
                                        Sealer) override;
  Task<void> opened(SignalSession&, const std::string&, const Bytes&, const Secret&) override;
};

class NotYetKeyHolds final : public KeyHolds, public rt::NotYet {
 public:
  NotYetKeyHolds() : rt::NotYet("KeyHolds") {}
  Task<bool> held(const std::string&, bool) override;
  Task<void> changed(const std::string&) override;
  void stored() override;
};

class NotYetPeerBundles final : public PeerBundles, public rt::NotYet {
 public:
  NotYetPeerBundles() : rt::NotYet("PeerBundles") {}
  Task<std::optional<LsBundle>> freshCard(const std::string&) override;
};

class NotYetRestoreCuts final : public RestoreCuts, public rt::NotYet {
 public:
  NotYetRestoreCuts() : rt::NotYet("RestoreCuts") {}
  Task<bool> cutVaultDevices(const db::Db&, std::int64_t) override;
};

class NotYetDecoySide final : public DecoySide, public rt::NotYet {
 public:
  NotYetDecoySide() : rt::NotYet("DecoySide") {}
  bool inUse() override;
  std::optional<QuietIdentity> quiet() override;
};

class NotYetCoreIdentity final : public CoreIdentity, public rt::NotYet {
 public:
  NotYetCoreIdentity() : rt::NotYet("CoreIdentity") {}
  Task<NewIdentity> generate() override;
  Task<void> save(const std::string&, const rt::SecureString&, const rt::SecureString&) override;
  std::string xPub() override;
  std::string edPub() override;
  std::string onion() override;
  Task<std::string> v4InviteQr() override;
  std::string sessionInvite() override;
  std::string pairBox() override;
};

class NotYetChatListens final : public ChatListens, public rt::NotYet {
 public:
  NotYetChatListens() : rt::NotYet("ChatListens") {}
  Task<std::optional<db::Db>> ownerOf(const std::string&) override;
  Task<bool> isBlocked(db::Executor&, const std::string&) override;
  Task<bool> blockedListens(db::Executor&, const std::string&) override;
  Task<std::optional<std::string>> contactXPub(db::Executor&, const std::string&) override;
  Task<std::optional<std::string>> peerXPubOf(const std::string&) override;
  Task<void> setContactXPub(db::Executor&, const std::string&, const std::string&) override;
  void mapKeyToPeer(const std::string&, const std::string&) override;
  void listen(int, const std::string&, bool) override;
  std::optional<std::string> chatInFront() override;
  void tellFirst() override;
  void retryFirsts() override;
  Task<void> forgetAllFirst() override;
  bool firstContactLoaded() override;
  Task<void> listenFirstContact() override;
  Task<void> forgetOnMove() override;
};

class NotYetIdentityNotices final : public IdentityNotices, public rt::NotYet {
 public:
  NotYetIdentityNotices() : rt::NotYet("IdentityNotices") {}
  Task<void> bootSignal() override;
  void notify() override;
  void report(const std::string&) override;
  void trace(const std::string&) override;
  Task<std::optional<std::string>> peekSharedTextId() override;
  void dropSharedText(const std::string&) override;
};

class NotYetRestartSides final : public RestartSides, public rt::NotYet {
 public:
  NotYetRestartSides() : rt::NotYet("RestartSides") {}
  Task<std::optional<db::Db>> openVault() override;
  Task<bool> hidden(const std::string&) override;
  bool everydayHeld() override;
  void bumpChatRev(const std::string&) override;
  void notify() override;
};

class NotYetEnvelopeSends final : public EnvelopeSends, public rt::NotYet {
 public:
  NotYetEnvelopeSends() : rt::NotYet("EnvelopeSends") {}
  std::string emptyEnvelope(std::int64_t) override;
  Task<bool> sendOne(const std::string&, const std::string&) override;
};

}  // namespace velmo::signal
