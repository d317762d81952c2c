#pragma once
// The stand-ins of filing's neighbours that are not built yet. Each says so
// once. Neutral answers where nothing is decided (no device words, no
// capability change, no ended group, not developer mode, nothing passed on);
// refusals where an arrival would be stored or a gate decides: applying a
// group control, vote, poll close, introduction, profile photo or session
// restart, and sealing into the vault inbox, fail (the opener keeps the
// arrival and it comes again); the developers lane has no seat.
#include "messaging/filing/filing_ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

class NotYetDeviceWords final : public DeviceWords, public rt::NotYet {
 public:
  NotYetDeviceWords() : rt::NotYet("DeviceWords") {}
  bool hasDeviceWords(const std::string& wire) override;
  bool deviceWordsOnly(const std::string& wire) override;
  std::string withoutDeviceWords(const std::string& wire) override;
  Task<bool> devPhoneFrames(std::string peer, std::string wire, DbPtr db, bool held) override;
  DbPtr vaultDevicesDb() override;
};

class NotYetChatWords final : public ChatWords, public rt::NotYet {
 public:
  NotYetChatWords() : rt::NotYet("ChatWords") {}
  Task<void> takeShots(std::string peer, UnwrappedMessage message, DbPtr db) override;
  void shotsHeard(const std::string& peer, const db::ShotsWord& word) override;
  Task<bool> takeCaps(std::string peer, UnwrappedMessage message, DbPtr db) override;
  Task<void> memberCaps(std::string peer, UnwrappedMessage message, DbPtr db, bool changed) override;
  void typingAnswered(const std::string& peer, const UnwrappedMessage& message) override;
};

class NotYetPqUpkeep final : public PqUpkeep, public rt::NotYet {
 public:
  NotYetPqUpkeep() : rt::NotYet("PqUpkeep") {}
  void pqUpkeepOnly(const std::string& peer) override;
  Task<void> takePqRestart(std::string peer, std::string request, DbPtr db,
                           std::optional<std::int64_t> writtenAt) override;
};

class NotYetGroupArrivals final : public GroupArrivals, public rt::NotYet {
 public:
  NotYetGroupArrivals() : rt::NotYet("GroupArrivals") {}
  Task<bool> endRefuses(std::string peer, std::optional<std::string> group, UnwrappedMessage message,
                        DbPtr db) override;
  Task<void> applyGroupControl(std::string peer, UnwrappedMessage message, DbPtr db,
                               std::optional<std::int64_t> arrivedAt, bool fromBackPair) override;
  Task<void> applyVote(std::string peer, UnwrappedMessage message, DbPtr db) override;
  Task<void> applyPollClose(std::string peer, UnwrappedMessage message, DbPtr db) override;
};

class NotYetContactArrivals final : public ContactArrivals, public rt::NotYet {
 public:
  NotYetContactArrivals() : rt::NotYet("ContactArrivals") {}
  Task<void> applyIntro(std::string peer, IntroFrame intro, DbPtr db, std::optional<std::int64_t> arrivedAt) override;
  Task<void> forgetPeerFc(std::string peer) override;
  Task<void> resendTo(DbPtr db, std::string peer, std::int64_t floor) override;
};

class NotYetMediaArrivals final : public MediaArrivals, public rt::NotYet {
 public:
  NotYetMediaArrivals() : rt::NotYet("MediaArrivals") {}
  Task<void> takePhoto(std::string peer, UnwrappedMessage message, DbPtr db) override;
  Task<void> photoSweep() override;
  Task<void> dropFetchTakenBack(std::string peer, std::string uid, DbPtr db) override;
};

class NotYetSupportInbox final : public SupportInbox, public rt::NotYet {
 public:
  NotYetSupportInbox() : rt::NotYet("SupportInbox") {}
  bool devMode() override;
  Task<bool> file(std::string peer, bool reopen) override;
  Task<bool> has(std::string peer) override;
};

class NotYetVaultArrivals final : public VaultArrivals, public rt::NotYet {
 public:
  NotYetVaultArrivals() : rt::NotYet("VaultArrivals") {}
  Task<void> sealArrival(std::string peer, UnwrappedMessage message, std::string wire, bool fromBackPair,
                         bool fromDevice, std::optional<Reached> reached,
                         std::optional<std::int64_t> wrappedAt) override;
  Task<void> afterClose() override;
  Task<void> afterMove(std::string peer, std::optional<std::string> group) override;
};

class NotYetOwnPassOn final : public OwnPassOn, public rt::NotYet {
 public:
  NotYetOwnPassOn() : rt::NotYet("OwnPassOn") {}
  Task<void> ownPassOn(std::string peer, UnwrappedMessage message, std::string wire, RouteTo route) override;
};

class NotYetDevArrivals final : public DevArrivals, public rt::NotYet {
 public:
  NotYetDevArrivals() : rt::NotYet("DevArrivals") {}
  Task<bool> hasSeat(std::string peer) override;
  std::optional<std::string> inFrame(const std::string& peer, const std::string& wire) override;
};

class NotYetChatPreviews final : public ChatPreviews, public rt::NotYet {
 public:
  NotYetChatPreviews() : rt::NotYet("ChatPreviews") {}
  Task<void> refreshContacts() override;
  Task<void> refreshGroups() override;
};

}  // namespace velmo::messaging
