#pragma once
// Session: the database facade of the running account. It routes every chat,
// peer, group and message to the database that serves it (the primary one, or
// the vault one while the vault is open) and merges reads of both. An instance
// never changes: a change of vault state makes a new one (held through
// std::shared_ptr<const Session>); currentSession() is the one in force.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/gone_rows.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

class Session;
using SessionPtr = std::shared_ptr<const Session>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  using DbPtr = std::shared_ptr<WremDb>;

  // A plain instance: no vault, empty hidden sets.
  static SessionPtr plain(DbPtr primary);
  // An instance over the primary and the open vault, with the hidden sets read
  // from the vault (and from the primary when the vault holds strangers).
  static Task<SessionPtr> withVault(DbPtr primary, DbPtr vault);

  const DbPtr& primary() const { return primary_; }
  const DbPtr& vault() const { return vault_; }
  const std::set<std::string>& hiddenPeers() const { return *hiddenPeers_; }
  const std::set<std::string>& hiddenGroups() const { return *hiddenGroups_; }

  // Routing (public so that the row forwards of other files can use them).
  WremDb& ofPeer(std::string_view peer) const;
  WremDb& ofGroup(std::string_view group) const;
  WremDb& ofChat(std::string_view chat) const;
  WremDb& ofEither(std::optional<std::string_view> peer, std::optional<std::string_view> group) const;
  WremDb& ofMessage(const Row& row) const;
  WremDb& personRow(const Row& row) const { return ofPeer(row["wrem_id"].text()); }
  WremDb& groupRow(const Row& row) const { return ofGroup(row["group_id"].text()); }
  Task<WremDb*> ofUid(std::string_view uid, std::optional<std::string_view> group = std::nullopt,
                      std::optional<std::string_view> peer = std::nullopt) const;

  bool isHidden(std::string_view chat) const;
  std::string chatKey(std::string_view chat) const;
  std::string folderOf(std::string_view chat) const;
  Task<Db> chatDb(std::string_view chat) const;
  Task<Db> settingsDb() const;
  Task<std::vector<Db>> openDbs() const;

  // Contact rows.
  Task<std::optional<Row>> getContact(std::string_view id) const { return ofPeer(id).getContact(id); }
  Task<void> upsertContact(std::string_view id, std::string_view onion, std::string_view xpub, bool owe) const {
    return ofPeer(id).upsertContact(id, onion, xpub, 1, owe);
  }
  Task<void> acceptNewKey(std::string_view id) const { return ofPeer(id).acceptNewKey(id); }
  Task<void> acceptRequest(std::string_view id) const { return ofPeer(id).acceptRequest(id); }
  Task<bool> ackLost(std::string_view id) const { return ofPeer(id).ackLost(id); }
  Task<bool> askedBefore(std::string_view id) const { return ofPeer(id).askedBefore(id); }
  Task<std::int64_t> countMessagesFrom(std::string_view id) const { return ofPeer(id).countMessagesFrom(id); }
  Task<std::int64_t> countMessagesTo(std::string_view id) const { return ofPeer(id).countMessagesTo(id); }
  Task<void> declineRequest(std::string_view id) const { return ofPeer(id).declineRequest(id); }
  Task<void> deleteConversation(std::string_view id) const;
  Task<void> dismissShield(std::string_view id) const { return ofPeer(id).dismissShield(id); }
  Task<std::optional<std::int64_t>> healHold(std::string_view id) const { return ofPeer(id).healHold(id); }
  Task<std::vector<HealLine>> healLines(std::string_view id) const { return ofPeer(id).healLines(id); }
  Task<std::optional<std::string>> heldKey(std::string_view id) const { return ofPeer(id).heldKey(id); }
  Task<bool> isAccepted(std::string_view id) const { return ofPeer(id).isAccepted(id); }
  Task<bool> isBackPaired(std::string_view id) const { return ofPeer(id).isBackPaired(id); }
  Task<bool> isMuted(std::string_view id) const { return ofPeer(id).isMuted(id); }
  Task<bool> isVerified(std::string_view id) const { return ofPeer(id).isVerified(id); }
  Task<bool> keyChanged(std::string_view id) const { return ofPeer(id).keyChanged(id); }
  Task<bool> keyHeld(std::string_view id) const { return ofPeer(id).keyHeld(id); }
  Task<void> releaseHealHold(std::string_view id) const { return ofPeer(id).releaseHealHold(id); }
  Task<void> setAckOwed(std::string_view id) const { return ofPeer(id).setAckOwed(id, true); }
  Task<void> setArchived(std::string_view id, bool on) const { return ofPeer(id).setArchived(id, on); }
  Task<void> setContactPinned(std::string_view id, bool on) const { return ofPeer(id).setContactPinned(id, on); }
  Task<void> setKeyChanged(std::string_view id) const { return ofPeer(id).setKeyChanged(id, false); }
  Task<void> setMuted(std::string_view id, bool on) const { return ofPeer(id).setMuted(id, on); }
  Task<void> setNameCheck(std::string_view id, std::int64_t v) const { return ofPeer(id).setNameCheck(id, v); }
  Task<void> setNickname(std::string_view id, std::optional<std::string_view> n) const {
    return ofPeer(id).setNickname(id, n);
  }
  Task<void> setNote(std::string_view id, std::optional<std::string_view> n) const { return ofPeer(id).setNote(id, n); }
  Task<void> setPeerBundle(std::string_view id, std::string_view b) const { return ofPeer(id).setPeerBundle(id, b); }
  Task<bool> setVerified(std::string_view id, bool on, std::string_view key) const {
    return ofPeer(id).setVerified(id, on, key);
  }
  Task<std::optional<Row>> shieldFor(std::string_view id) const { return ofPeer(id).shieldFor(id); }
  Task<std::optional<Row>> shownShieldFor(std::string_view id) const;

  // Message rows.
  Task<void> assignUidIfMissing(std::string_view peer, std::int64_t sentAt, std::string_view uid) const {
    return ofPeer(peer).assignUidIfMissing(peer, sentAt, uid);
  }
  Task<std::optional<std::int64_t>> firstMessageAt(std::string_view p) const { return ofPeer(p).firstMessageAt(p); }
  Task<std::optional<std::int64_t>> lastHeardAt(std::string_view p) const { return ofPeer(p).lastHeardAt(p); }
  Task<Rows> mediaFor(std::string_view p) const { return ofPeer(p).mediaFor(p); }
  Task<std::optional<Row>> messageIn(std::string_view p, std::string_view uid) const {
    return ofPeer(p).messageIn(p, uid);
  }
  Task<Rows> messagesAfter(std::string_view p, std::int64_t rowid) const { return ofPeer(p).messagesAfter(p, rowid); }
  Task<Rows> messagesFor(std::string_view p) const { return ofPeer(p).messagesFor(p); }
  Task<std::shared_ptr<const Rows>> wholeChat(std::string_view p) const { return ofPeer(p).wholeChat(p); }
  Task<void> wholeChatEach(std::string_view p, std::function<void(Row&&)> each) const {
    return ofPeer(p).wholeChatEach(p, std::move(each));
  }
  Task<Rows> messagesFrom(std::string_view p, std::int64_t at, std::int64_t rowid) const {
    return ofPeer(p).messagesFrom(p, at, rowid);
  }
  Task<Rows> messagesPage(std::string_view p, std::optional<std::int64_t> beforeAt = std::nullopt,
                          std::optional<std::int64_t> beforeRowid = std::nullopt, std::int64_t limit = 60) const {
    return ofPeer(p).messagesPage(p, beforeAt, beforeRowid, limit);
  }
  Task<std::int64_t> saveMessage(std::string_view peer, std::string_view direction, std::string_view text,
                                 std::optional<std::string_view> uid, std::optional<std::int64_t> writtenAt,
                                 const SaveMessage& opts) const;
  // Saves only while the chat still lives where the caller's chat key says.
  Task<bool> saveInChat(std::string_view peer, std::string_view expectedChatKey, const SaveInChat& opts) const;
  Task<bool> saveInGroup(std::string_view own, std::string_view text, std::string_view group, const SaveInGroup& opts,
                         std::optional<std::string_view> home = std::nullopt) const;
  Task<std::optional<Row>> groupMessageIn(std::string_view g, std::string_view uid) const {
    return ofGroup(g).groupMessageIn(g, uid);
  }
  Task<Rows> groupMessagesAfter(std::string_view g, std::int64_t rowid) const {
    return ofGroup(g).groupMessagesAfter(g, rowid);
  }
  Task<Rows> groupMessagesPage(std::string_view g, std::optional<std::int64_t> at, std::optional<std::int64_t> rowid,
                               std::int64_t limit = 60) const {
    return ofGroup(g).groupMessagesPage(g, at, rowid, limit);
  }
  Task<Rows> loadGroupMessages(std::string_view g) const { return ofGroup(g).loadGroupMessages(g); }
  Task<Rows> pinnedIn(std::optional<std::string_view> groupId, std::optional<std::string_view> peerId) const {
    return ofEither(peerId, groupId).pinnedIn(groupId, peerId);
  }

  // By message uid (the scope keeps a change to the chat the caller knows).
  Task<void> addReaction(std::string_view uid, std::string_view emoji) const;
  Task<void> removeReaction(std::string_view uid) const;
  Task<void> editMessage(std::string_view uid, std::string_view text, std::optional<std::string_view> from,
                         ChatScope scope = {}) const;
  Task<void> setPinned(std::string_view uid, bool pinned, std::optional<std::int64_t> at = std::nullopt,
                       ChatScope scope = {}) const;
  Task<void> setSaved(std::string_view uid, bool saved, ChatScope scope = {}) const;
  Task<std::optional<std::string>> stickerOf(std::string_view uid) const;
  Task<void> setPowNonce(std::string_view uid, std::int64_t nonce, std::optional<std::string_view> peer = {}) const;
  Task<std::optional<std::int64_t>> powNonceOf(std::string_view uid, std::optional<std::string_view> peer = {}) const;
  Task<std::optional<std::int64_t>> lightBurn(std::string_view uid) const;
  Task<std::int64_t> setMsgBurnAt(std::string_view uid, std::int64_t at) const;
  Task<void> deleteMessage(std::string_view uid, ChatScope scope = {}) const;

  // Deletions by chat.
  Task<void> clearConversation(std::string_view peer) const;
  Task<void> clearGroupConversation(std::string_view group, bool noteGone = true) const;
  Task<std::int64_t> deleteAllNotes() const;
  Task<std::map<std::string, std::int64_t>> lightReadBurns(std::string_view chat,
                                                           const std::vector<std::string>& uids) const;

  // Over both databases.
  Task<Rows> contacts() const;
  Task<Rows> requestsInbox() const;
  Task<std::int64_t> pendingRequestCount() const;
  Task<Rows> savedMessages() const;
  Task<Rows> searchMessages(std::optional<std::string> match, SearchKind kind) const;
  Task<Rows> vouchesFor(std::string_view peer) const;
  Task<std::map<std::string, Row>> lastMessages() const;
  Task<bool> messageExists(std::string_view uid) const;
  Task<std::map<std::string, std::vector<Reaction>>> loadReactionsFor(const std::vector<std::string>& uids) const;
  Task<void> purgeExpiredBurns() const;
  Task<std::set<std::string>> blockedIds() const;

  // Block rows.
  Task<bool> isBlocked(std::string_view id) const { return ofPeer(id).isBlocked(id); }
  Task<std::vector<std::string>> removeAndBlockKey(std::string_view id, std::string_view key) const {
    return ofPeer(id).removeAndBlockKey(id, key);
  }
  // Blocks on the peer's database; a block also lights the peer's burns and
  // drops what is queued to it in the session's other database.
  Task<void> setBlocked(std::string_view id, bool on) const;
  Task<std::vector<BlockedKey>> blockedKeys() const;
  Task<bool> keyBlocked(std::string_view key) const;
  Task<void> unblockKey(std::string_view key) const;

  // Chat settings (the flag says whether the id is a group's).
  Task<void> clearUnread(std::string_view id) const;
  Task<void> clearGroupUnread(std::string_view group) const;
  Task<std::optional<std::string>> getAtmosphere(std::string_view id) const { return ofPeer(id).getAtmosphere(id); }
  Task<std::optional<std::string>> getGroupAtmosphere(std::string_view g) const {
    return ofGroup(g).getGroupAtmosphere(g);
  }
  Task<std::optional<Blob>> chatPhotoOf(std::string_view chat, bool group) const;
  Task<void> setChatAtmosphere(std::string_view chat, std::optional<std::string_view> name, bool group = false) const {
    return (group ? ofGroup(chat) : ofPeer(chat)).setChatAtmosphere(chat, name, group);
  }
  Task<bool> setChatPhoto(std::string_view chat, const Blob& photo, bool group = false) const {
    return (group ? ofGroup(chat) : ofPeer(chat)).setChatPhoto(chat, photo, group);
  }
  Task<void> setVoiceDisguise(std::string_view chat, bool on, bool group) const {
    return (group ? ofGroup(chat) : ofPeer(chat)).setVoiceDisguise(chat, on, group);
  }
  Task<std::optional<bool>> voiceDisguiseOf(std::string_view chat, bool group) const {
    return (group ? ofGroup(chat) : ofPeer(chat)).voiceDisguiseOf(chat, group);
  }
  Task<std::optional<WallpaperRow>> defaultWallpaper() const { return primary_->wallpaperRow(""); }
  Task<void> setDefaultWallpaper(std::string_view name, const std::optional<Blob>& photo) const {
    return primary_->setDefaultWallpaper(name, photo);
  }

  // First contact.
  Task<void> dropHeld(std::string_view id) const { return ofPeer(id).dropHeld(id); }
  Task<void> forgetHeld(std::string_view id, std::int64_t rowId) const { return ofPeer(id).forgetHeld(rowId); }
  Task<std::vector<HeldFrame>> heldOf(std::string_view id) const { return ofPeer(id).heldOf(id); }
  Task<bool> theyAsked(std::string_view id) const { return ofPeer(id).theyAsked(id); }
  Task<void> keepOpenerWire(std::string_view uid, std::string_view wire) const;
  Task<void> noteOpenerBoth(std::string_view uid) const;

  // Outbox (by message uid; a scope keeps a mark to the chat the caller knows).
  Task<void> queueUnsend(std::string_view uid, std::string_view peer) const {
    return ofPeer(peer).queueFrame(uid, "unsend", peer, "");
  }
  Task<void> queueReaction(std::string_view uid, std::string_view peer, std::string_view emoji) const;
  Task<void> queueEdit(std::string_view uid, std::string_view peer, std::string_view text) const;
  Task<void> queuePin(std::string_view uid, std::string_view peer, bool pinned) const;
  Task<void> markSent(std::string_view uid, const ChatScope& scope) const;
  Task<void> holdBack(std::string_view uid, const ChatScope& scope) const;
  Task<void> sendAgain(std::string_view uid, const ChatScope& scope) const;
  Task<bool> isSent(std::string_view uid, const ChatScope& scope) const;
  Task<bool> heldBack(std::string_view uid, const ChatScope& scope) const;
  Task<SendState> sendState(std::string_view uid, const ChatScope& scope) const;
  Task<void> markSent(std::string_view uid) const { return markSent(uid, ChatScope{}); }
  Task<void> holdBack(std::string_view uid) const { return holdBack(uid, ChatScope{}); }
  Task<void> sendAgain(std::string_view uid) const { return sendAgain(uid, ChatScope{}); }
  Task<bool> isSent(std::string_view uid) const { return isSent(uid, ChatScope{}); }
  Task<bool> heldBack(std::string_view uid) const { return heldBack(uid, ChatScope{}); }
  Task<SendState> sendState(std::string_view uid) const { return sendState(uid, ChatScope{}); }
  Task<std::set<std::string>> heldPeers() const;

  // Groups, rooms and polls.
  Task<void> createGroup(std::string_view group, std::string_view name, const std::vector<std::string>& members,
                         std::optional<std::string_view> adminId) const {
    return primary_->createGroup(group, name, members, adminId, true);
  }
  Task<void> createRoom(const NewRoom& room) const { return primary_->createRoom(room); }
  Task<Rows> loadGroups() const;
  Task<std::optional<Row>> getGroup(std::string_view g) const { return ofGroup(g).getGroup(g); }
  Task<std::vector<std::string>> getGroupMembers(std::string_view g) const { return ofGroup(g).getGroupMembers(g); }
  Task<bool> groupExists(std::string_view g) const { return ofGroup(g).groupExists(g); }
  Task<std::optional<std::string>> groupAdminId(std::string_view g) const { return ofGroup(g).groupAdminId(g); }
  Task<std::map<std::string, FileReach>> groupFileReach(std::string_view g) const {
    return ofGroup(g).groupFileReach(g);
  }
  Task<void> deleteGroup(std::string_view g) const { return ofGroup(g).deleteGroup(g); }
  Task<void> renameGroup(std::string_view g, std::string_view name) const { return ofGroup(g).renameGroup(g, name); }
  Task<void> markRoomSeen(std::string_view g) const { return ofGroup(g).markRoomSeen(g); }
  Task<bool> restartRoomJoining(std::string_view g, std::int64_t at) const {
    return ofGroup(g).restartRoomJoining(g, at);
  }
  Task<void> setRoomFc(std::string_view g, std::string_view fc) const { return ofGroup(g).setRoomFc(g, fc); }
  Task<bool> resetRoomDoor(std::string_view g, std::string_view fc, std::int64_t at, std::string_view doorPriv,
                           std::string_view doorPub, bool announce, std::optional<std::string_view> former) const {
    return ofGroup(g).resetRoomDoor(g, fc, at, doorPriv, doorPub, announce, former);
  }
  Task<std::optional<PollRow>> pollRow(std::string_view uid) const;
  Task<std::optional<std::int64_t>> pollVoteSeq(std::string_view uid, std::string_view voter) const;
  Task<bool> putPollVote(std::string_view uid, std::string_view voter, std::optional<std::string_view> group,
                         const std::vector<std::int64_t>& choices, std::int64_t seq) const;
  Task<void> closePollRow(std::string_view uid, const PollSpec& spec,
                          const std::map<std::string, std::vector<std::int64_t>>& finalVotes,
                          std::optional<std::string_view> group) const;
  Task<std::map<std::string, std::map<std::string, PollVote>>> pollVotesFor(const std::vector<std::string>& uids) const;

  // Notifications over both databases (the vault only while its handle is open).
  Task<std::set<std::string>> notifTagsOf(std::string_view chat) const;
  Task<std::optional<std::string>> ringOf(std::int64_t id, std::string_view chat) const;
  Task<std::optional<std::string>> chatOfNotifTag(std::string_view tag) const;
  Task<void> forgetRings(std::optional<std::string_view> chat, std::optional<std::string_view> uid) const;

  // Merges two ordered lists (the primary's first on equal keys).
  static Rows merge(const Rows& first, const Rows& second, const std::string& key, std::optional<std::size_t> limit,
                    bool newestFirst = true);

  Session(DbPtr primary, DbPtr vault, std::shared_ptr<const std::set<std::string>> peers,
          std::shared_ptr<const std::set<std::string>> groups);

 private:
  Rows own(const WremDb& db, Rows rows, WremDb& (Session::*test)(const Row&) const) const;
  bool tellsFrom(const WremDb& db) const;
  void ownTell(const WremDb& db, const std::string& kind, bool group, const std::string& id,
               const nlohmann::json& body) const;

  DbPtr primary_;
  DbPtr vault_;
  std::shared_ptr<const std::set<std::string>> hiddenPeers_;
  std::shared_ptr<const std::set<std::string>> hiddenGroups_;
};

// The current session (the everyday one at first use).
SessionPtr currentSession();
void setCurrentSession(SessionPtr s);

}  // namespace velmo::db
