#include "messaging/chat/frames_out.h"

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/db/common.h"
#include "app/db/container.h"
#include "app/db/wrem_db.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/envelope.h"
#include "runtime/error_type.h"

namespace velmo::messaging {

namespace {

// A frame, pin or edit is retried by a drain only once it is this old.
constexpr std::int64_t kFrameRetryAgeMs = 45'000;

std::string framesErrorType(std::exception_ptr e) { return rt::errorTypeName(std::move(e)); }

// The envelope of a small frame: the empty text, the own sender block and the
// written time (the time of building when none is given).
WrapArgs frameArgs(const Outbox& outbox, std::optional<std::int64_t> writtenAt) {
  WrapArgs args;
  args.sender = outbox._mySender();
  args.writtenAt = writtenAt;
  return args;
}

// The block test of a drain for one row: none when the test could not be
// made (the row then waits for a later pass rather than being dropped).
Task<std::optional<bool>> framesBlocked(const FramesOut::BlockTest& blocked, std::string peer) {
  std::optional<bool> out;
  try {
    out = co_await blocked(peer);
  } catch (...) {
    db::note("block: not read (" + framesErrorType(std::current_exception()) + ")");
    out.reset();
  }
  co_return out;
}


// One queue of one database as a drain reads it: the held peers and the due rows.
struct QueueRead {
  std::set<std::string> held;
  db::Rows rows;
};

// Reads the held peers, then the rows select gives leaving out the peers
// named (the held ones, and those of extra); none when either read fails
// (the database is skipped for this pass).
Task<std::optional<QueueRead>> readQueue(Outbox& outbox, DbPtr db, std::string what, std::set<std::string> extra,
                                         std::function<Task<db::Rows>(std::set<std::string>)> select) {
  std::exception_ptr err;
  try {
    QueueRead read;
    read.held = co_await outbox._heldOf(db);
    std::set<std::string> leaveOut = std::move(extra);
    leaveOut.insert(read.held.begin(), read.held.end());
    read.rows = co_await select(std::move(leaveOut));
    co_return read;
  } catch (...) {
    err = std::current_exception();
  }
  db::note(what + ": not read (" + framesErrorType(err) + ")");
  co_return std::nullopt;
}

// The block step of a row: false when the peer is not blocked; true when it
// is (its row is then dropped, or the failed drop noted); none when the block
// test could not be made (the row waits for a later pass).
Task<std::optional<bool>> droppedIfBlocked(const FramesOut::BlockTest& blocked, std::string peer, std::string what,
                                           std::function<Task<void>()> drop) {
  const std::optional<bool> isBlocked = co_await framesBlocked(blocked, peer);
  if (!isBlocked || !*isBlocked) co_return isBlocked;
  std::exception_ptr err;
  try {
    co_await drop();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note(what + ": blocked row not dropped (" + framesErrorType(err) + ")");
  co_return true;
}

// Counts a try before the send; false when that could not be written (the
// row is then left for a later pass).
Task<bool> triedFirst(Task<void> mark) {
  try {
    co_await mark;
    co_return true;
  } catch (...) {
  }
  co_return false;
}
}  // namespace

std::string groupChatKey(const std::string& groupId) { return "group:" + groupId; }

FramesOut::FramesOut(Outbox& outbox) : outbox_(outbox) {}

FramesOut::~FramesOut() { *alive_ = false; }

// ---- where rows live --------------------------------------------------------------------------------

DbPtr FramesOut::_ownerOf(const std::string& peer) {
  const auto& containers = outbox_.ports().containers;
  if (DbPtr vault = containers->openVault(); vault && containers->isHidden(peer)) return vault;
  return outbox_.everydayDb();
}

Task<DbPtr> FramesOut::_messageDb(std::string peer, std::string uid) {
  if (DbPtr vault = outbox_.ports().containers->openVault()) {
    const bool there = co_await vault->messageExists(uid);
    if (there) co_return vault;
  }
  co_return _ownerOf(peer);
}

Task<bool> FramesOut::_heldRow(DbPtr db, std::string uid) {
  std::exception_ptr err;
  try {
    const bool held = co_await db->heldBack(uid);
    co_return held;
  } catch (...) {
    err = std::current_exception();
  }
  db::note("held row: not read (" + framesErrorType(err) + ")");
  co_return true;
}

bool FramesOut::_sendsHeld() const {
  if (outbox_.everydayHeld()) return true;
  DbPtr everyday = outbox_.everydayDb();
  if (!everyday) return true;
  const auto& c = everyday->container();
  return c == db::WremContainer::quiet() || c == db::WremContainer::decoyVault();
}

FramesOut::BlockTest FramesOut::_blockedInPass() {
  auto asked = std::make_shared<std::map<std::string, Task<bool>>>();
  auto reach = outbox_.ports().reach;
  return [asked, reach](std::string peer) -> Task<bool> {
    auto it = asked->find(peer);
    if (it == asked->end()) {
      Task<bool> test;
      try {
        test = reach->blockedAnywhere(peer);
      } catch (...) {
        test = rt::failedTask<bool>(std::current_exception());
      }
      it = asked->emplace(peer, std::move(test)).first;
    }
    return it->second;
  };
}

// ---- requests of the chat screens ---------------------------------------------------------------

Task<void> FramesOut::unsendInChat(std::string peer, std::string uid) {
  auto alive = alive_;
  DbPtr db = _ownerOf(peer);
  // Queuing the unsend first deletes the message's queued edit, pin and frames
  // to this peer, in the same transaction.
  co_await db->queueFrame(uid, "unsend", peer, "");
  if (!*alive) co_return;
  rt::detach(_frameNow(peer, uid, "unsend", ""), "unsend");
}

Task<void> FramesOut::reactInChat(std::string peer, std::string uid, std::string reaction) {
  auto alive = alive_;
  auto reach = outbox_.ports().reach;
  const bool blocked = co_await reach->blockedAnywhere(peer);
  if (blocked || !*alive) co_return;
  DbPtr db = co_await _messageDb(peer, uid);
  co_await db->queueFrame(uid, "reaction", peer, reaction);
  if (!*alive) co_return;
  const bool held = co_await _heldRow(db, uid);
  if (!*alive || held) co_return;
  rt::detach(_frameNow(peer, uid, "reaction", reaction), "reaction");
}

Task<void> FramesOut::editInChat(std::string peer, std::string uid, std::string newText) {
  auto alive = alive_;
  auto reach = outbox_.ports().reach;
  const bool blocked = co_await reach->blockedAnywhere(peer);
  if (blocked || !*alive) co_return;
  DbPtr db = co_await _messageDb(peer, uid);
  co_await db->queueEdit(uid, peer, newText);
  if (!*alive || outbox_.everydayHeld()) co_return;
  const bool held = co_await _heldRow(db, uid);
  if (!*alive || held || outbox_.everydayHeld()) co_return;
  _editGo(peer, uid, newText);
}

Task<void> FramesOut::pinInChat(std::string peer, std::string uid, bool pinned) {
  auto alive = alive_;
  auto core = outbox_.ports().core;
  auto reach = outbox_.ports().reach;
  DbPtr db = co_await _messageDb(peer, uid);
  co_await db->setPinned(uid, pinned);
  if (!*alive) co_return;
  const bool blocked = co_await reach->blockedAnywhere(peer);
  if (blocked) {
    if (*alive) core->notifyListeners();
    co_return;
  }
  if (!*alive) co_return;
  co_await db->queuePin(uid, peer, pinned);
  if (!*alive) co_return;
  core->notifyListeners();
  if (outbox_.everydayHeld()) co_return;
  const bool held = co_await _heldRow(db, uid);
  if (!*alive || held || outbox_.everydayHeld()) co_return;
  _pinsGoing.insert(uid);
  auto sending = _sendPin(peer, uid, pinned);
  sending.onDone([this, alive, uid] {
    if (*alive) _pinsGoing.erase(uid);
  });
  rt::detach(sending, "pin");
}

// ---- sends ------------------------------------------------------------------------------------------

Task<bool> FramesOut::_frameNow(std::string peer, std::string uid, std::string kind, std::string body) {
  if (outbox_.everydayHeld()) co_return false;
  const std::string key = kind + " " + uid;
  if (!_framesGoing.insert(key).second) co_return false;
  auto alive = alive_;
  const bool went = co_await _sendFrame(peer, uid, kind, body);
  if (*alive) _framesGoing.erase(key);
  co_return went;
}

Task<bool> FramesOut::_sendFrame(std::string peer, std::string uid, std::string kind, std::string body, DbPtr on,
                                 std::optional<std::int64_t> writtenAt) {
  auto alive = alive_;
  std::exception_ptr err;
  try {
    WrapArgs args = frameArgs(outbox_, writtenAt);
    if (kind == "unsend") {
      args.unsend = uid;
    } else if (kind == "receipt") {
      args.deliveredUid = uid;
    } else if (kind == "shots") {
      // The sealing adds the capability list and the chat's screenshot word.
    } else {
      args.reaction = ReactionFrame{uid, body};
    }
    const std::string envelope = wrapMessage("", args);
    SendOptions options;
    options.takeBack = kind == "unsend";
    const bool went = co_await outbox_._sendOneEnvelope(peer, envelope, options);
    if (!went || !*alive) co_return went;
    DbPtr db = on ? on : _ownerOf(peer);
    // Matching the body keeps a newer row queued under the same key.
    co_await db->dropFrame(uid, kind, peer, body);
    co_return true;
  } catch (...) {
    err = std::current_exception();
  }
  db::note(kind + ": " + uid + " still stuck (" + rt::errorText(err) + ")");
  co_return false;
}

Task<bool> FramesOut::_sendPin(std::string peer, std::string uid, bool pinned, DbPtr on,
                               std::optional<std::int64_t> writtenAt) {
  auto alive = alive_;
  std::exception_ptr err;
  try {
    WrapArgs args = frameArgs(outbox_, writtenAt);
    args.pin = PinFrame{uid, pinned};  // "p" goes as the integer 1 or 0
    const std::string envelope = wrapMessage("", args);
    const bool went = co_await outbox_._sendOneEnvelope(peer, envelope);
    if (!went || !*alive) co_return went;
    DbPtr db = on ? on : _ownerOf(peer);
    // Only the row of this state: a newer opposite request stays queued.
    co_await db->dropPin(uid, pinned);
    co_return true;
  } catch (...) {
    err = std::current_exception();
  }
  db::note("pin: " + uid + " still stuck (" + rt::errorText(err) + ")");
  co_return false;
}

Task<bool> FramesOut::sendEdit(std::string peer, std::string uid, std::string newText, DbPtr on,
                               std::optional<std::int64_t> writtenAt) {
  auto alive = alive_;
  std::exception_ptr err;
  try {
    WrapArgs args = frameArgs(outbox_, writtenAt);
    args.edit = EditFrame{uid, newText};
    const std::string envelope = wrapMessage("", args);
    const bool went = co_await outbox_._sendOneEnvelope(peer, envelope);
    if (!went || !*alive) co_return went;
    DbPtr db = on ? on : _ownerOf(peer);
    // Only the row of this text: a newer edit stays queued.
    co_await db->dropEdit(uid, std::string_view(newText));
    co_return true;
  } catch (...) {
    err = std::current_exception();
  }
  db::note("edit: " + uid + " still stuck (" + rt::errorText(err) + ")");
  co_return false;
}

void FramesOut::_editGo(std::string peer, std::string uid, std::string newText, DbPtr on,
                        std::optional<std::int64_t> writtenAt) {
  if (!_editsGoing.insert(uid).second) {
    // Sent once the edit going now is done (the newest queued text).
    _editsAgain.insert(uid);
    return;
  }
  rt::detach(_editRun(std::move(peer), std::move(uid), std::move(newText), std::move(on), writtenAt), "edit");
}

Task<void> FramesOut::_editRun(std::string peer, std::string uid, std::string newText, DbPtr on,
                               std::optional<std::int64_t> writtenAt) {
  auto alive = alive_;
  co_await sendEdit(peer, uid, newText, on, writtenAt);
  if (!*alive) co_return;
  _editsGoing.erase(uid);
  if (_editsAgain.erase(uid) == 0 || outbox_.everydayHeld()) co_return;
  auto reach = outbox_.ports().reach;
  std::exception_ptr err;
  try {
    DbPtr db = on ? on : _ownerOf(peer);
    auto next = co_await db->queuedEdit(uid, std::string_view(peer));
    if (!*alive || !next) co_return;
    const std::string text = (*next)["new_text"].text();
    if (text == newText) co_return;
    const bool blocked = co_await reach->blockedAnywhere(peer);
    if (blocked || !*alive) co_return;
    const bool heldBack = co_await _heldRow(db, uid);
    if (heldBack) co_return;
    if (!*alive || outbox_.everydayHeld()) co_return;
    _editGo(peer, uid, text, db, (*next)["at"].asInt());
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("edit: next one waits (" + framesErrorType(err) + ")");
}

// ---- the drains -------------------------------------------------------------------------------------

std::vector<DbPtr> FramesOut::_drainDbs() const {
  std::vector<DbPtr> dbs;
  if (DbPtr everyday = outbox_.everydayDb()) dbs.push_back(everyday);
  if (DbPtr vault = outbox_.ports().containers->openVault()) dbs.push_back(vault);
  return dbs;
}

Task<void> FramesOut::_drainFrames() {
  if (outbox_.everydayHeld()) co_return;
  auto alive = alive_;
  const BlockTest blocked = _blockedInPass();
  const std::vector<DbPtr> dbs = _drainDbs();
  for (const DbPtr& db : dbs) {
    // Peers waiting for a fresh card are left out as well as the held ones.
    auto reading = readQueue(outbox_, db, "frames", outbox_.cardWaits,
                             [db](std::set<std::string> leaveOut) -> Task<db::Rows> {
                               db::Rows rows = co_await db->unsentFrames(leaveOut);
                               co_return rows;
                             });
    auto read = co_await reading;
    if (!*alive) co_return;
    if (!read) continue;
    for (const Row& row : read->rows) {
      const std::string uid = row["msg_uid"].text();
      const std::string kind = row["kind"].text();
      const std::string peer = row["peer_id"].text();
      const std::string body = row["body"].text();
      const std::int64_t at = row["at"].intOr(0);
      const std::int64_t tries = row["tries"].intOr(0);
      // A take-back goes even to a blocked peer.
      if (kind != "unsend") {
        auto dropping = droppedIfBlocked(blocked, peer, kind,
                                                 [db, uid, kind, peer, body] { return db->dropFrame(uid, kind, peer, body); });
        auto dropped = co_await dropping;
        if (!*alive) co_return;
        if (!dropped || *dropped) continue;
      }
      if (kind == "receipt") {
        if (outbox_.cardWaits.count(peer)) continue;
      } else if (Outbox::outboxClock() - at < kFrameRetryAgeMs) {
        continue;
      }
      if (read->held.count(peer)) continue;
      if (kind == "reaction") {
        const bool heldBack = co_await _heldRow(db, uid);
        if (!*alive) co_return;
        if (heldBack) continue;
      }
      if (_sendsHeld()) co_return;
      const std::string key = kind + " " + uid;
      if (!_framesGoing.insert(key).second) continue;
      auto marking = triedFirst(db->triedFrame(uid, kind, peer, body, tries, Outbox::outboxClock()));
      const bool marked = co_await marking;
      if (!*alive) co_return;
      if (!marked) {
        _framesGoing.erase(key);
        continue;
      }
      auto sending = _sendFrame(peer, uid, kind, body, db, at);
      sending.onDone([this, alive, key] {
        if (*alive) _framesGoing.erase(key);
      });
      rt::detach(sending, "frame");
    }
  }
}

// The steps a queued pin or edit goes through before its send, in their
// order: the block test (a blocked peer's row is dropped), its age, a send of
// the same message already going, a held peer, a held-back message, and the
// everyday hold, which ends the pass.
Task<FramesOut::RowStep> FramesOut::_queuedRowStep(DbPtr db, const BlockTest& blocked, std::string peer,
                                                   std::string uid, std::int64_t at, const std::set<std::string>& held,
                                                   const std::set<std::string>& going, std::string what,
                                                   std::function<Task<void>()> drop) {
  auto alive = alive_;
  auto dropping = droppedIfBlocked(blocked, peer, std::move(what), std::move(drop));
  const std::optional<bool> dropped = co_await dropping;
  if (!*alive) co_return RowStep::stop;
  if (!dropped || *dropped) co_return RowStep::skip;
  if (Outbox::outboxClock() - at < kFrameRetryAgeMs) co_return RowStep::skip;
  if (going.count(uid) || held.count(peer)) co_return RowStep::skip;
  const bool heldBack = co_await _heldRow(db, uid);
  if (!*alive) co_return RowStep::stop;
  if (heldBack) co_return RowStep::skip;
  if (_sendsHeld()) co_return RowStep::stop;
  co_return RowStep::go;
}

Task<void> FramesOut::_drainPins() {
  if (outbox_.everydayHeld()) co_return;
  auto alive = alive_;
  const BlockTest blocked = _blockedInPass();
  const std::vector<DbPtr> dbs = _drainDbs();
  for (const DbPtr& db : dbs) {
    auto reading = readQueue(outbox_, db, "pins", {}, [db](std::set<std::string> leaveOut) -> Task<db::Rows> {
      db::Rows rows = co_await db->unsentPins(leaveOut);
      co_return rows;
    });
    auto read = co_await reading;
    if (!*alive) co_return;
    if (!read) continue;
    for (const Row& row : read->rows) {
      const std::string uid = row["msg_uid"].text();
      const std::string peer = row["peer_id"].text();
      const bool pinned = row["pinned"].intOr(0) == 1;
      const std::int64_t at = row["at"].intOr(0);
      const std::int64_t tries = row["tries"].intOr(0);
      auto stepping = _queuedRowStep(db, blocked, peer, uid, at, read->held, _pinsGoing, "pin",
                                     [db, uid, pinned] { return db->dropPin(uid, pinned); });
      const RowStep step = co_await stepping;
      if (!*alive || step == RowStep::stop) co_return;
      if (step == RowStep::skip) continue;
      if (!_pinsGoing.insert(uid).second) continue;
      auto marking = triedFirst(db->triedPin(uid, pinned, tries, Outbox::outboxClock()));
      const bool marked = co_await marking;
      if (!*alive) co_return;
      if (!marked) {
        _pinsGoing.erase(uid);
        continue;
      }
      auto sending = _sendPin(peer, uid, pinned, db, at);
      sending.onDone([this, alive, uid] {
        if (*alive) _pinsGoing.erase(uid);
      });
      rt::detach(sending, "pin");
    }
  }
}

Task<void> FramesOut::_drainEdits() {
  if (outbox_.everydayHeld()) co_return;
  auto alive = alive_;
  const BlockTest blocked = _blockedInPass();
  const std::vector<DbPtr> dbs = _drainDbs();
  for (const DbPtr& db : dbs) {
    auto reading = readQueue(outbox_, db, "edits", {}, [db](std::set<std::string> leaveOut) -> Task<db::Rows> {
      db::Rows rows = co_await db->unsentEdits(leaveOut);
      co_return rows;
    });
    auto read = co_await reading;
    if (!*alive) co_return;
    if (!read) continue;
    for (const Row& row : read->rows) {
      const std::string uid = row["msg_uid"].text();
      const std::string peer = row["peer_id"].text();
      const std::string text = row["new_text"].text();
      const std::int64_t at = row["at"].intOr(0);
      const std::int64_t tries = row["tries"].intOr(0);
      auto stepping = _queuedRowStep(db, blocked, peer, uid, at, read->held, _editsGoing, "edit",
                                     [db, uid, text] { return db->dropEdit(uid, std::string_view(text)); });
      const RowStep step = co_await stepping;
      if (!*alive || step == RowStep::stop) co_return;
      if (step == RowStep::skip) continue;
      if (_editsGoing.count(uid)) continue;
      auto marking = triedFirst(db->triedEdit(uid, text, tries, Outbox::outboxClock()));
      const bool marked = co_await marking;
      if (!*alive) co_return;
      if (!marked) continue;
      _editGo(peer, uid, text, db, at);
    }
  }
}

// ---- chat revisions -------------------------------------------------------------------------------

void FramesOut::_bumpChatRev(const std::string& chatKey) { _chatRevs[chatKey]++; }

void FramesOut::chatChanged(const std::string& chatKey) {
  _bumpChatRev(chatKey);
  outbox_.ports().core->notifyListeners();
}

std::int64_t FramesOut::chatRevOf(const std::string& chatKey) const {
  auto it = _chatRevs.find(chatKey);
  return it == _chatRevs.end() ? 0 : it->second;
}

}  // namespace velmo::messaging
