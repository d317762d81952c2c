#pragma once
// Outbox rows: the send and delivery marks of outgoing messages, the three
// queues of small frames (unsends, receipts, reactions and screenshot words;
// edits; pin changes) with their retry clocks, the order guard of arriving
// edits and reactions, the held peers, and the resends after a peer restored.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/db/message_rows.h"
#include "app/db/rows_base.h"

namespace velmo::db {

struct SendState {
  bool delivered = false;
  bool sent = false;
  bool operator==(const SendState&) const = default;
};

// The wait after a failed try of a small frame, edit or pin change.
std::int64_t outboxRetryDelay(std::int64_t formerTries);

class OutboxRows : protected RowsBase {
 public:
  Task<void> queueFrame(std::string_view uid, std::string_view kind, std::string_view peer, std::string_view body);
  Task<void> queueEdit(std::string_view uid, std::string_view peer, std::string_view newText);
  Task<void> queuePin(std::string_view uid, std::string_view peer, bool pinned);

  // Due rows (at most 40, oldest first), leaving out the given peers.
  Task<Rows> unsentFrames(const std::set<std::string>& leaveOut);
  Task<Rows> unsentEdits(const std::set<std::string>& leaveOut);
  Task<Rows> unsentPins(const std::set<std::string>& leaveOut);
  Task<Rows> unsentOutbox(const std::set<std::string>& leaveOut);
  // The heads of every row unsentOutbox selects (no limit), oldest first:
  // msg_uid, peer_id, group_id, sent_at, media_path, file_path and the
  // contact's back_paired (NULL without a contact). Handed over whole (the
  // rows are not copied on the way), for a caller that takes them.
  Task<std::shared_ptr<Rows>> unsentOutboxHeads(const std::set<std::string>& leaveOut);

  // A failed try of the row that was sent (counted before each send).
  Task<void> triedFrame(std::string_view uid, std::string_view kind, std::string_view peer, std::string_view body,
                        std::int64_t formerTries, std::int64_t now);
  Task<void> triedEdit(std::string_view uid, std::string_view newText, std::int64_t formerTries, std::int64_t now);
  Task<void> triedPin(std::string_view uid, bool pinned, std::int64_t formerTries, std::int64_t now);

  Task<void> dropFrame(std::string_view uid, std::string_view kind, std::string_view peer, std::string_view body);
  Task<void> dropEdit(std::string_view uid, std::optional<std::string_view> newText = std::nullopt);
  Task<void> dropPin(std::string_view uid, bool pinned);
  // With a peer, only the edit queued to that peer.
  Task<std::optional<Row>> queuedEdit(std::string_view uid, std::optional<std::string_view> peer = std::nullopt);

  // Row marks; a scope keeps them to the chat the caller knows.
  Task<void> markSent(std::string_view uid, const ChatScope& scope);
  Task<void> holdBack(std::string_view uid, const ChatScope& scope);
  Task<void> sendAgain(std::string_view uid, const ChatScope& scope);
  Task<bool> isSent(std::string_view uid, const ChatScope& scope);
  Task<bool> heldBack(std::string_view uid, const ChatScope& scope);
  Task<SendState> sendState(std::string_view uid, const ChatScope& scope);
  Task<void> markSent(std::string_view uid) { return markSent(uid, ChatScope{}); }
  Task<void> holdBack(std::string_view uid) { return holdBack(uid, ChatScope{}); }
  Task<void> sendAgain(std::string_view uid) { return sendAgain(uid, ChatScope{}); }
  Task<bool> isSent(std::string_view uid) { return isSent(uid, ChatScope{}); }
  Task<bool> heldBack(std::string_view uid) { return heldBack(uid, ChatScope{}); }
  Task<SendState> sendState(std::string_view uid) { return sendState(uid, ChatScope{}); }
  Task<void> markDelivered(std::string_view uid, std::string_view sender,
                           std::optional<std::int64_t> before = std::nullopt);

  Task<bool> takeFrameOrder(std::string_view uid, std::string_view sender, std::string_view kind,
                            std::int64_t writtenAt);
  Task<std::set<std::string>> heldPeers();
  Task<void> dropQueuedTo(std::string_view peer);
  Task<std::int64_t> resendUndelivered(std::string_view peer, std::int64_t floor);
  Task<std::int64_t> requeueTakenSince(std::string_view peer, std::int64_t since);

 protected:
  explicit OutboxRows(WremDb& db) : RowsBase(db) {}

 private:
  enum class Queue { frames, edits, pins };
  Task<void> tried(Queue table, std::string where, Args args, std::int64_t formerTries, std::int64_t now);
  Task<std::optional<Row>> sendRow(std::string_view uid, const ChatScope& scope);
};

// The peers whose heal is held ("heal_lines" with held = 1); empty when the read fails.
Task<std::set<std::string>> healHeldPeers(Executor& ex);

}  // namespace velmo::db
