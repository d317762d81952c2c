#pragma once
// Frames out: the small frames a one-to-one chat sends about an earlier
// message (unsend, reaction, pin, edit), the delivery receipts that did not go
// at once and the screenshot-rule word. Each is queued in the chat's
// container database first and deleted only once its envelope went out; the
// first attempt starts at once and the drains of every outbox pass retry the
// rest with a back-off. Also here: the per-chat revision counters that open
// screens compare on every change notification.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/ports.h"

namespace velmo::messaging {

class Outbox;

// The chat key of a one-to-one chat is the peer id; that of a group or room
// is "group:" and the group id.
std::string groupChatKey(const std::string& groupId);

class FramesOut {
 public:
  explicit FramesOut(Outbox& outbox);
  ~FramesOut();
  FramesOut(const FramesOut&) = delete;
  FramesOut& operator=(const FramesOut&) = delete;

  // Requests of the chat screens: each completes once the frame is queued and
  // its first attempt has started.
  Task<void> unsendInChat(std::string peer, std::string uid);
  Task<void> reactInChat(std::string peer, std::string uid, std::string reaction);
  Task<void> editInChat(std::string peer, std::string uid, std::string newText);
  Task<void> pinInChat(std::string peer, std::string uid, bool pinned);

  // Sends (true when the envelope went out).
  Task<bool> _frameNow(std::string peer, std::string uid, std::string kind, std::string body);
  Task<bool> _sendFrame(std::string peer, std::string uid, std::string kind, std::string body, DbPtr on = nullptr,
                        std::optional<std::int64_t> writtenAt = std::nullopt);
  Task<bool> _sendPin(std::string peer, std::string uid, bool pinned, DbPtr on = nullptr,
                      std::optional<std::int64_t> writtenAt = std::nullopt);
  Task<bool> sendEdit(std::string peer, std::string uid, std::string newText, DbPtr on = nullptr,
                      std::optional<std::int64_t> writtenAt = std::nullopt);
  void _editGo(std::string peer, std::string uid, std::string newText, DbPtr on = nullptr,
               std::optional<std::int64_t> writtenAt = std::nullopt);

  // The drains of an outbox pass.
  Task<void> _drainEdits();
  Task<void> _drainPins();
  Task<void> _drainFrames();

  // A block test for one pass: blockedAnywhere asked once per peer.
  using BlockTest = std::function<Task<bool>(std::string peer)>;
  BlockTest _blockedInPass();
  // Whether the message is held back; a failed read counts as held.
  static Task<bool> _heldRow(DbPtr db, std::string uid);
  // The database that owns the peer's chat (the open vault's for a hidden chat).
  DbPtr _ownerOf(const std::string& peer);

  // Chat revisions.
  void _bumpChatRev(const std::string& chatKey);
  void chatChanged(const std::string& chatKey);
  std::int64_t chatRevOf(const std::string& chatKey) const;

  std::set<std::string> _framesGoing;
  std::set<std::string> _pinsGoing;
  std::set<std::string> _editsGoing;
  std::set<std::string> _editsAgain;

 private:
  // The database that holds the message: the open vault's when it has the
  // row, else the one that owns the peer's chat.
  Task<DbPtr> _messageDb(std::string peer, std::string uid);
  // The account in use is the quiet (decoy) container, or the everyday identity is held.
  bool _sendsHeld() const;
  // The databases a drain walks: the everyday one, then the open vault's.
  std::vector<DbPtr> _drainDbs() const;
  // What a drain does with one queued pin or edit.
  enum class RowStep { skip, stop, go };
  Task<RowStep> _queuedRowStep(DbPtr db, const BlockTest& blocked, std::string peer, std::string uid,
                               std::int64_t at, const std::set<std::string>& held, const std::set<std::string>& going,
                               std::string what, std::function<Task<void>()> drop);
  // One edit send, then the newest edit queued while it went.
  Task<void> _editRun(std::string peer, std::string uid, std::string newText, DbPtr on,
                      std::optional<std::int64_t> writtenAt);

  Outbox& outbox_;
  std::map<std::string, std::int64_t> _chatRevs;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::messaging
