#pragma once
// Message rows: saving, changing and reading the messages of one container
// database, finding one by uid, reactions and the seen list of arrived frames.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

struct AlbumTag {
  std::string id;
  std::int64_t n = 0;
  std::int64_t i = 0;
};

struct SaveMessage {
  std::optional<AlbumTag> album;
  std::optional<std::int64_t> burnAt;
  std::optional<std::int64_t> burnSecs;
  std::optional<std::string> fileName;
  std::optional<std::string> filePath;
  std::optional<std::string> groupId;
  std::optional<std::string> mediaPath;
  std::optional<std::string> poll;
  std::optional<std::string> preview;
  std::optional<std::string> replyTo;
  bool secure = false;
  std::int64_t sent = 1;
  std::optional<std::int64_t> sentAt;
  std::optional<std::string> sticker;
  bool viaDev = false;
  bool voiceDisguised = false;
};

struct SaveInChat {
  std::optional<std::int64_t> burnAt;
  std::optional<std::int64_t> burnSecs;
  std::optional<std::string> fileName;
  std::optional<std::string> filePath;
  std::optional<std::string> msgUid;
  std::optional<std::string> replyTo;
  bool voiceDisguised = false;
  bool wasAccepted = true;
  std::optional<std::int64_t> writtenAt;
};

struct SaveInGroup {
  std::optional<std::int64_t> burnSecs;
  std::optional<std::string> msgUid;
  std::optional<std::string> replyTo;
  std::optional<AlbumTag> album;
  std::optional<std::string> fileName;
  std::optional<std::string> filePath;
  std::optional<std::string> mediaPath;
  std::optional<std::string> poll;
  std::optional<std::string> preview;
  std::optional<std::string> sticker;
  bool voiceDisguised = false;
  std::optional<std::int64_t> writtenAt;
};

// Where a uid operation may act: the chat the caller knows (a peer's
// one-to-one chat, or a group); empty reaches every row of the uid.
struct ChatScope {
  std::optional<std::string> peer;
  std::optional<std::string> group;
  bool empty() const { return !peer && !group; }
};

struct AlbumHeld {
  std::int64_t came = 0;
  std::int64_t first = 0;
  std::int64_t n = 0;
  std::set<std::int64_t> taken;
};

struct Reaction {
  std::string reactor;
  std::string emoji;
};

class MessageRows : protected RowsBase {
 public:
  // Saving.
  Task<std::int64_t> saveMessage(std::string_view peer, std::string_view direction, std::string_view text,
                                 std::optional<std::string_view> uid, std::optional<std::int64_t> writtenAt,
                                 const SaveMessage& opts);
  Task<bool> saveInChat(std::string_view peer, const SaveInChat& opts);
  Task<bool> saveInGroup(std::string_view ownId, std::string_view text, std::string_view group,
                         const SaveInGroup& opts);
  Task<void> assignUidIfMissing(std::string_view peer, std::int64_t sentAt, std::string_view uid);

  // Changing (a scope keeps the change to that chat's rows).
  Task<void> editMessage(std::string_view uid, std::string_view text, std::optional<std::string_view> from,
                         const ChatScope& scope);
  Task<void> editMessage(std::string_view uid, std::string_view text) {
    return editMessage(uid, text, std::nullopt, ChatScope{});
  }
  Task<void> addReaction(std::string_view uid, std::string_view reactor, std::string_view emoji,
                         std::optional<std::int64_t> at = std::nullopt);
  Task<void> removeReaction(std::string_view uid, std::string_view reactor);
  Task<void> setPinned(std::string_view uid, bool pinned, std::optional<std::int64_t> at, const ChatScope& scope);
  Task<void> setPinned(std::string_view uid, bool pinned) { return setPinned(uid, pinned, std::nullopt, ChatScope{}); }
  Task<void> setSaved(std::string_view uid, bool saved, const ChatScope& scope);
  Task<void> setSaved(std::string_view uid, bool saved) { return setSaved(uid, saved, ChatScope{}); }

  // Reading a chat.
  Task<Rows> messagesPage(std::string_view peer, std::optional<std::int64_t> beforeAt = std::nullopt,
                          std::optional<std::int64_t> beforeRowid = std::nullopt, std::int64_t limit = 60);
  Task<Rows> groupMessagesPage(std::string_view group, std::optional<std::int64_t> beforeAt,
                               std::optional<std::int64_t> beforeRowid, std::int64_t limit = 60);
  Task<Rows> messagesFrom(std::string_view peer, std::int64_t at, std::int64_t rowid);
  Task<Rows> messagesFor(std::string_view peer);
  // The same rows as messagesFor, handed over as one shared answer (the whole
  // history of a long chat without a copy on the way).
  Task<std::shared_ptr<const Rows>> wholeChat(std::string_view peer);
  // The same rows handed to each one by one on the database worker, as they are read.
  Task<void> wholeChatEach(std::string_view peer, std::function<void(Row&&)> each);
  Task<Rows> loadGroupMessages(std::string_view group);
  Task<Rows> messagesAfter(std::string_view peer, std::int64_t rowid);
  Task<Rows> groupMessagesAfter(std::string_view group, std::int64_t rowid);
  Task<std::map<std::string, Row>> lastMessages();
  Task<Rows> pinnedIn(std::optional<std::string_view> group, std::optional<std::string_view> peer);
  Task<Rows> savedMessages();
  Task<Rows> mediaFor(std::string_view peer);

  // Finding by uid.
  Task<bool> messageExists(std::string_view uid);
  Task<std::optional<Row>> messageIn(std::string_view peer, std::string_view uid);
  Task<std::optional<Row>> groupMessageIn(std::string_view group, std::string_view uid);
  Task<std::optional<std::pair<std::string, std::optional<std::string>>>> chatOf(std::string_view uid);
  Task<bool> messageFrom(std::string_view uid, std::string_view peer, std::optional<std::string_view> group);
  Task<bool> isTheirs(std::string_view uid, std::string_view peer);
  Task<std::optional<std::string>> stickerOf(std::string_view uid);
  Task<std::optional<std::int64_t>> firstMessageAt(std::string_view peer);
  Task<std::optional<std::int64_t>> lastHeardAt(std::string_view peer);
  Task<std::optional<AlbumHeld>> albumHeld(std::string_view album, std::string_view peer,
                                           std::optional<std::string_view> group);
  Task<std::map<std::string, std::vector<Reaction>>> loadReactionsFor(const std::vector<std::string>& uids);

  // Seen list.
  Task<void> markSeen(std::string_view hash);
  Task<void> markSeenLong(std::string_view hash);
  Task<bool> alreadySeen(std::string_view hash);

 protected:
  explicit MessageRows(WremDb& db) : RowsBase(db) {}
};

// The condition (with its values) that keeps a uid operation to one chat.
std::string scopeWhere(const ChatScope& scope, Args& args);

}  // namespace velmo::db
