#pragma once
// The stand-ins for the neighbours of relay and onion receive that are not
// built yet. Each says so once. A path that would file an arrival fails (the
// relay event comes again, the onion frame stays in the retry list); a test
// that decides safety refuses: a developers' card is claimed, a removal is
// under way, the vault router keeps the peer, the kept chats cannot be read.
#include "messaging/receive/receive_ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

class NotYetOpener final : public Opener, public rt::NotYet {
 public:
  NotYetOpener() : rt::NotYet("Opener") {}
  Task<std::optional<std::string>> open(std::string peer, std::string cipher, bool flagKeyChange,
                                        std::function<bool(const std::string&)> keep) override;
  Task<std::vector<std::string>> mayOpen(std::vector<std::string> peers, std::string cipher) override;
  Task<std::vector<std::string>> sessionAddresses() override;
  Task<std::optional<std::string>> sessionXPub(std::string peer) override;
  bool takeOpenedBefore(const std::string& cipher) override;
};

class NotYetDevLaneIn final : public DevLaneIn, public rt::NotYet {
 public:
  NotYetDevLaneIn() : rt::NotYet("DevLaneIn") {}
  bool isDevKey(const std::string& key) override;
  Task<bool> receiveDev(std::string tag, std::string cipher, std::string hash, std::int64_t generation,
                        std::optional<Reached> reached) override;
  bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) override;
};

class NotYetDeviceCopiesIn final : public DeviceCopiesIn, public rt::NotYet {
 public:
  NotYetDeviceCopiesIn() : rt::NotYet("DeviceCopiesIn") {}
  bool isDeviceTag(const std::string& tag) override;
  Task<void> receiveDeviceCopy(RelayEvent event, std::string hash, std::int64_t generation, Arrived arrived,
                               std::optional<Reached> reached, std::optional<std::int64_t> writtenAt) override;
  bool linkedComputer() override;
};

class NotYetRoomsIn final : public RoomsIn, public rt::NotYet {
 public:
  NotYetRoomsIn() : rt::NotYet("RoomsIn") {}
  RoomPlace placeOf(const std::string& text) override;
  bool roomBusy(const std::string& text) override;
  Task<void> handleRoomFrame(std::string tag, std::string text, std::optional<Reached> reached) override;
  void knockLater(std::string tag, std::string text, std::string hash, std::optional<Reached> reached) override;
};

class NotYetFirstContactIn final : public FirstContactIn, public rt::NotYet {
 public:
  NotYetFirstContactIn() : rt::NotYet("FirstContactIn") {}
  std::optional<HelloWire> helloOfWire(const std::string& text) override;
  Task<void> receiveHello(int ident, std::string key, HelloWire hello, std::string hash, Arrived arrived) override;
  Task<void> receiveAtInvite(int ident, std::string inviteId, std::string cipher, std::string hash, Arrived arrived,
                             std::optional<Reached> reached) override;
  Task<void> handleBundleCtl(std::string tag, std::string text, std::string hash) override;
  Task<std::optional<BackPaired>> backPairFromCipher(std::string cipher, std::optional<Reached> reached) override;
  Task<bool> keepFirst(std::string hash, std::string cipher, std::optional<Reached> reached) override;
  void healSoon(std::string peer) override;
  bool removalUnderWay(const std::string& peer) override;
  Task<void> refreshContacts() override;
};

class NotYetTypingIn final : public TypingIn, public rt::NotYet {
 public:
  NotYetTypingIn() : rt::NotYet("TypingIn") {}
  void typingCame(const std::string& peer, const UnwrappedMessage& message) override;
  void typingClear() override;
};

class NotYetKeptChats final : public KeptChats, public rt::NotYet {
 public:
  NotYetKeptChats() : rt::NotYet("KeptChats") {}
  Task<std::set<std::string>> keptIds() override;
  bool routerKeeps(const std::string& peer) override;
  Task<void> afterClose() override;
};

// Fills every empty member (strikes excepted: Receive builds their least form).
void fillNotYet(ReceivePorts& ports);

}  // namespace velmo::messaging
