#pragma once
// What filing asks of the neighbours that act on an arrival: device words,
// screenshot words, capabilities, post-quantum upkeep, group controls and
// ended groups, introductions, profile photos and file fetches, the support
// inbox, the sealed vault inbox, passing arrivals on to the user's own
// devices, typing, first-contact upkeep, the developers lane, chat list
// previews and the vault's waits. Until a neighbour exists its port is a NotYet
// stand-in (filing_not_yet.h): a call that decides nothing answers neutrally;
// a call that would store an arrival refuses (the arrival is then kept by its
// opener and comes again); a gate answers closed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/inbound.h"

namespace velmo::messaging {

// The phone's device words carried inside an envelope.
class DeviceWords {
 public:
  virtual ~DeviceWords() = default;
  virtual bool hasDeviceWords(const std::string& wire) = 0;
  virtual bool deviceWordsOnly(const std::string& wire) = 0;
  virtual std::string withoutDeviceWords(const std::string& wire) = 0;
  // Applies the phone's device words to the device sessions of db (held: the
  // arrival was filed into a given database); answers whether the envelope
  // carried only device words.
  virtual Task<bool> devPhoneFrames(std::string peer, std::string wire, DbPtr db, bool held) = 0;
  // The database of the vault's device sessions, none when there is none.
  virtual DbPtr vaultDevicesDb() = 0;
};

// Screenshot words of one-to-one chats and capability words.
class ChatWords {
 public:
  virtual ~ChatWords() = default;
  // Takes the peer's screenshot rule from the message; errors are dropped.
  virtual Task<void> takeShots(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
  // A screenshot word heard for a chat sealed in the shut vault.
  virtual void shotsHeard(const std::string& peer, const db::ShotsWord& word) = 0;
  // Takes the peer's capability words; answers whether they changed.
  virtual Task<bool> takeCaps(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
  // Takes a group member's capability words; errors are dropped.
  virtual Task<void> memberCaps(std::string peer, UnwrappedMessage message, DbPtr db, bool changed) = 0;
  // Answers the typing indicator of a sender whose arrival was filed (an
  // ordinary one-to-one message raises the chat's floor and turns it off).
  virtual void typingAnswered(const std::string& peer, const UnwrappedMessage& message) = 0;
};

// Post-quantum upkeep and session restarts.
class PqUpkeep {
 public:
  virtual ~PqUpkeep() = default;
  virtual void pqUpkeepOnly(const std::string& peer) = 0;
  virtual Task<void> takePqRestart(std::string peer, std::string request, DbPtr db,
                                   std::optional<std::int64_t> writtenAt) = 0;
};

// Groups, rooms and polls.
class GroupArrivals {
 public:
  virtual ~GroupArrivals() = default;
  // True when the message's group has ended (the end then goes to the sender
  // again, or the group is wiped again); false without group.
  virtual Task<bool> endRefuses(std::string peer, std::optional<std::string> group, UnwrappedMessage message,
                                DbPtr db) = 0;
  virtual Task<void> applyGroupControl(std::string peer, UnwrappedMessage message, DbPtr db,
                                       std::optional<std::int64_t> arrivedAt, bool fromBackPair) = 0;
  virtual Task<void> applyVote(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
  virtual Task<void> applyPollClose(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
};

// Contacts: introductions and the first-contact upkeep after pairing.
class ContactArrivals {
 public:
  virtual ~ContactArrivals() = default;
  virtual Task<void> applyIntro(std::string peer, IntroFrame intro, DbPtr db,
                                std::optional<std::int64_t> arrivedAt) = 0;
  // Forgets the peer's first-contact address and its pair-seen mark.
  virtual Task<void> forgetPeerFc(std::string peer) = 0;
  // Sends the undelivered outgoing messages written since floor again.
  virtual Task<void> resendTo(DbPtr db, std::string peer, std::int64_t floor) = 0;
};

// Profile photos and file fetches.
class MediaArrivals {
 public:
  virtual ~MediaArrivals() = default;
  virtual Task<void> takePhoto(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
  virtual Task<void> photoSweep() = 0;
  // Cancels a file fetch its sender took back.
  virtual Task<void> dropFetchTakenBack(std::string peer, std::string uid, DbPtr db) = 0;
};

// The support inbox of developer mode over the everyday database.
class SupportInbox {
 public:
  virtual ~SupportInbox() = default;
  virtual bool devMode() = 0;
  // Files the peer's chat in the inbox (reopening a finished one when asked);
  // answers whether it was newly filed.
  virtual Task<bool> file(std::string peer, bool reopen) = 0;
  virtual Task<bool> has(std::string peer) = 0;
};

// The vault: the sealed inbox and the waits for its work.
class VaultArrivals {
 public:
  virtual ~VaultArrivals() = default;
  // Keeps the arrival sealed in the vault inbox until the vault opens.
  virtual Task<void> sealArrival(std::string peer, UnwrappedMessage message, std::string wire, bool fromBackPair,
                                 bool fromDevice, std::optional<Reached> reached,
                                 std::optional<std::int64_t> wrappedAt) = 0;
  // Completes when a vault close under way has finished (at once when none).
  virtual Task<void> afterClose() = 0;
  // Completes when a vault move of this chat under way has finished.
  virtual Task<void> afterMove(std::string peer, std::optional<std::string> group) = 0;
};

// The user's own devices.
class OwnPassOn {
 public:
  virtual ~OwnPassOn() = default;
  virtual Task<void> ownPassOn(std::string peer, UnwrappedMessage message, std::string wire, RouteTo route) = 0;
};

// The developers lane.
class DevArrivals {
 public:
  virtual ~DevArrivals() = default;
  // Whether the lane has a seat for the developers id.
  virtual Task<bool> hasSeat(std::string peer) = 0;
  // The envelope as the lane's frame filter lets it in; none when rejected.
  virtual std::optional<std::string> inFrame(const std::string& peer, const std::string& wire) = 0;
};

// The chat list previews.
class ChatPreviews {
 public:
  virtual ~ChatPreviews() = default;
  virtual Task<void> refreshContacts() = 0;
  virtual Task<void> refreshGroups() = 0;
};

struct FilingPorts {
  std::shared_ptr<DeviceWords> devices;
  std::shared_ptr<ChatWords> words;
  std::shared_ptr<PqUpkeep> pq;
  std::shared_ptr<GroupArrivals> groups;
  std::shared_ptr<ContactArrivals> contacts;
  std::shared_ptr<MediaArrivals> media;
  std::shared_ptr<SupportInbox> support;
  std::shared_ptr<VaultArrivals> vault;
  std::shared_ptr<OwnPassOn> own;
  std::shared_ptr<DevArrivals> dev;
  std::shared_ptr<ChatPreviews> previews;
};

// Fills every empty member with its NotYet stand-in.
void fillNotYet(FilingPorts& ports);
// The names of the members still at NotYet ("filing.devices").
void listNotYet(const FilingPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::messaging
