#pragma once
// Not-them removal. When a contact's identity key changed and the user finds
// the new key is not the person, the contact goes with its whole history, the
// new key is blocked, a tomb is left on the id, and every hello, held relay
// event, notification, relay subscription and group seat of that person goes;
// a chat hidden in the vault keeps the vault router's marks and the session's
// hidden sets right. While a removal runs its id is "under removal", so a
// hello arriving meanwhile is not filed under it.
//
// Also the deferred tidy of a container database, run whenever the
// application leaves the front: a failed tidy waits 10 minutes, then twice
// the previous wait, at most a day. Interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;

inline constexpr std::int64_t kTidyFirstWaitMs = 600'000;
inline constexpr std::int64_t kTidyLongestWaitMs = 86'400'000;

// What the deferred tidy needs.
class TidyNeeds {
 public:
  virtual ~TidyNeeds() = default;
  virtual bool wipeUnderWay() = 0;
  // Merges the message search index and vacuums when the database owes a tidy.
  virtual Task<void> tidyIfOwed(std::shared_ptr<db::WremDb> database) = 0;
};

// The stand-in: a tidy is never run (the database keeps owing it).
class NotYetTidyNeeds final : public TidyNeeds, public rt::NotYet {
 public:
  NotYetTidyNeeds() : rt::NotYet("TidyNeeds") {}
  bool wipeUnderWay() override;
  Task<void> tidyIfOwed(std::shared_ptr<db::WremDb>) override;
};

// The tidy over the container databases themselves (db::tidyIfOwed), held
// off while a wipe of the vault layer is under way.
class DatabaseTidyNeeds final : public TidyNeeds {
 public:
  bool wipeUnderWay() override;
  Task<void> tidyIfOwed(std::shared_ptr<db::WremDb> database) override;
};

class DbTidy {
 public:
  struct Wait {
    std::int64_t failedAt = 0;
    std::int64_t waitMs = 0;
    bool operator==(const Wait&) const = default;
  };
  explicit DbTidy(std::shared_ptr<TidyNeeds> needs);
  // Tidies the database unless a wipe is under way or its last failure's wait
  // has not passed. Never fails.
  Task<void> tidy(std::shared_ptr<db::WremDb> database);
  // The wait of a database file name, when its last tidy failed.
  std::optional<Wait> waitOf(const std::string& file) const;

 private:
  std::shared_ptr<TidyNeeds> needs_;
  std::map<std::string, Wait> waits_;
};

// What the removal needs of its neighbours.
class NotThemNeeds {
 public:
  virtual ~NotThemNeeds() = default;
  virtual bool isDevId(const std::string& id) = 0;
  virtual bool decoy() = 0;
  // The main Signal session has started.
  virtual bool mainStarted() = 0;
  // The session in force, and making a rebuilt one the session in force.
  virtual db::SessionPtr session() = 0;
  virtual void makeCurrent(db::SessionPtr session) = 0;
  // The X25519 key (64 hex digits) of the peer's stored identity.
  virtual Task<std::optional<std::string>> peerXPubOf(std::string id) = 0;
  // The key the relays reach the peer under, from the contact's xpub.
  virtual Task<std::optional<std::string>> relayKeyOf(std::string id, std::string xpub) = 0;
  // Hello rows: the 66-digit keys of the contact, and letting their rows go.
  virtual Task<std::set<std::string>> hellosKeysOf(std::string id, std::set<std::string> keys) = 0;
  virtual Task<void> dropHellos(std::set<std::string> keys) = 0;
  // Runs the work in the peer's serial lane of the main Signal session, so it
  // cannot interleave with encrypting or decrypting for the peer.
  virtual Task<bool> inPeerLane(std::string id, std::function<Task<bool>()> work) = 0;
  // Forgets the peer's devices and their sessions.
  virtual Task<void> devForget(std::string id) = 0;
  // Deletes the peer's session and stored identity in its identity's store.
  virtual Task<void> forgetSignalPeer(std::string id) = 0;
  virtual Task<void> dropChatDraft(std::string id) = 0;
  // Tells the relay layer to drop what it holds from the key.
  virtual Task<void> letHeldDrop(std::string relayKey) = 0;
  // Clears the contact's notifications by their tags, then one message's.
  virtual Task<void> clearShade(std::string id, std::set<std::string> tags) = 0;
  virtual Task<void> clearMessageNotice(std::string id, std::string uid) = 0;
  // The relay subscription map (X25519 key → contact id).
  virtual std::optional<std::string> subscribedFor(const std::string& key) = 0;
  virtual void dropSubscribed(const std::string& key) = 0;
  virtual void unsubscribeBg(const std::string& key, int slot) = 0;
  // The vault forgets the peer.
  virtual Task<void> forgetPeers(std::string id) = 0;
  virtual bool vaultOpen() = 0;
  // A vault exists (the router knows its public key).
  virtual bool vaultExists() = 0;
  // In the vault's lane: the chat leaves the router's list, the key and the
  // tomb are marked.
  virtual Task<void> vaultForgetsChat(std::string id, std::string key) = 0;
  virtual Task<void> refreshVaultCards() = 0;
  // Queues the person's seats to go when the vault opens.
  virtual Task<void> queueSeatGone(std::string id, std::string key) = 0;
  virtual void bumpRevision(const std::string& id) = 0;
  virtual Task<void> refreshContacts() = 0;
  virtual Task<void> refreshGroups() = 0;
};

// The stand-in refuses the removal (its lane runs nothing), so no contact
// is removed through it.
class NotYetNotThemNeeds final : public NotThemNeeds, public rt::NotYet {
 public:
  NotYetNotThemNeeds() : rt::NotYet("NotThemNeeds") {}
  bool isDevId(const std::string&) override;
  bool decoy() override;
  bool mainStarted() override;
  db::SessionPtr session() override;
  void makeCurrent(db::SessionPtr) override;
  Task<std::optional<std::string>> peerXPubOf(std::string) override;
  Task<std::optional<std::string>> relayKeyOf(std::string, std::string) override;
  Task<std::set<std::string>> hellosKeysOf(std::string, std::set<std::string>) override;
  Task<void> dropHellos(std::set<std::string>) override;
  Task<bool> inPeerLane(std::string, std::function<Task<bool>()>) override;
  Task<void> devForget(std::string) override;
  Task<void> forgetSignalPeer(std::string) override;
  Task<void> dropChatDraft(std::string) override;
  Task<void> letHeldDrop(std::string) override;
  Task<void> clearShade(std::string, std::set<std::string>) override;
  Task<void> clearMessageNotice(std::string, std::string) override;
  std::optional<std::string> subscribedFor(const std::string&) override;
  void dropSubscribed(const std::string&) override;
  void unsubscribeBg(const std::string&, int) override;
  Task<void> forgetPeers(std::string) override;
  bool vaultOpen() override;
  bool vaultExists() override;
  Task<void> vaultForgetsChat(std::string, std::string) override;
  Task<void> refreshVaultCards() override;
  Task<void> queueSeatGone(std::string, std::string) override;
  void bumpRevision(const std::string&) override;
  Task<void> refreshContacts() override;
  Task<void> refreshGroups() override;
};

class NotThem {
 public:
  NotThem(std::shared_ptr<NotThemNeeds> needs, DbTidy& tidy);
  NotThem(const NotThem&) = delete;
  NotThem& operator=(const NotThem&) = delete;

  // Removes the contact held under the key (any case, surrounding blanks)
  // with its whole history and blocks the key. False when nothing was done:
  // the developers' chat, an empty key, or the chat is not (or no longer)
  // held under that key. Errors of the removal propagate after the id has
  // left the set under removal.
  Task<bool> notThem(std::string id, std::string keyText);
  // The id's removal is running (HelloReceiveNeeds::removalUnderWay).
  bool removalUnderWay(const std::string& id) const { return removing_.count(id) > 0; }
  // The person's seats in the session's other database go. Never fails.
  Task<void> seatsGoElsewhere(db::SessionPtr session, std::string id, std::string key, bool hidden);

 private:
  Task<bool> removeInLane(db::SessionPtr session, std::string id, std::string key, bool decoy,
                          std::shared_ptr<std::vector<std::string>> removed);
  Task<void> afterRemoval(db::SessionPtr session, std::string id, std::string key, bool hidden, bool decoy,
                          std::set<std::string> keys, std::set<std::string> helloKeys,
                          std::optional<std::string> relayKey, std::set<std::string> tags,
                          std::vector<std::string> removed, int slot);

  std::shared_ptr<NotThemNeeds> needs_;
  DbTidy& tidy_;
  std::multiset<std::string> removing_;
};

}  // namespace velmo::contacts
