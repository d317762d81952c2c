// Delivery receipts and need answers: what goes back to a peer for what
// arrived from it. A receipt tells the sender that its message was filed; a
// need answer sends again the slices of a media message the peer reported
// missing. Both are limited per message id, so the onion and relay copies of
// one arrival give one answer.
#include <exception>
#include <string>
#include <system_error>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "messaging/outbox/outbox.h"

#include "runtime/files.h"

namespace velmo::messaging {

namespace {

constexpr std::int64_t kReceiptEveryMs = 29'999;
constexpr std::size_t kReceiptsKept = 500;
constexpr std::int64_t kReceiptKeptMs = 300'000;
constexpr std::size_t kHeldReceiptsMax = 500;
constexpr std::size_t kNeedsKept = 200;
constexpr std::int64_t kNeedKeptMs = 86'400'000;
constexpr std::int64_t kNeedAnswersMax = 8;
constexpr std::int64_t kNeedEveryMs = 60'000;

std::string receiptText(const Row& row, std::string_view col) {
  const db::Value& v = row[col];
  return v.isText() ? v.text() : std::string();
}

}  // namespace

bool resendAllowed(const std::optional<Row>& row, const std::string& peer, std::int64_t answers,
                   std::optional<std::int64_t> lastAnsweredAt, std::int64_t now) {
  if (!row) return false;
  if ((*row)["sent"].intOr(0) == -1) return false;
  if (receiptText(*row, "direction") != "out") return false;
  if (!receiptText(*row, "group_id").empty()) return false;
  if (receiptText(*row, "peer_id") != peer || peer.empty()) return false;
  if (answers >= kNeedAnswersMax) return false;
  if (lastAnsweredAt && now - *lastAnsweredAt < kNeedEveryMs && now >= *lastAnsweredAt) return false;
  return true;
}

Task<void> Outbox::_sendDeliveryReceipt(std::string peer, std::string uid) {
  auto alive = alive_;
  const std::int64_t now = outboxClock();
  auto last = receiptSentAt.find(uid);
  // A time in the future (the clock was set back) does not hold the receipt.
  if (last != receiptSentAt.end() && now - last->second <= kReceiptEveryMs && now >= last->second) co_return;
  receiptSentAt[uid] = now;
  if (receiptSentAt.size() > kReceiptsKept) {
    std::erase_if(receiptSentAt, [now](const auto& e) { return now - e.second > kReceiptKeptMs; });
  }

  std::exception_ptr err;
  try {
    const bool held = everydayHeld();
    if (!held) {
      WrapArgs args;
      args.deliveredUid = uid;
      args.sender = _mySender();
      const std::string envelope = wrapMessage("", args);
      if (co_await _sendOneEnvelope(peer, envelope)) co_return;
      if (!*alive) co_return;
      // Only a peer in a state that clears gets the receipt later.
      bool clears = waitsForCard(peer);
      if (!clears) clears = co_await keyHeld(peer);
      if (!clears) co_return;
    }
    if (!*alive) co_return;

    std::optional<Reach> reach = co_await ports_.reach->reach(peer);
    if (reach && reach->on) {
      co_await reach->on->queueFrame(uid, "receipt", peer, "");
      co_return;
    }
    if (!*alive) co_return;
    bool toVault = false;
    if (!ports_.containers->openVault()) {
      std::optional<RouterCard> card = co_await ports_.containers->cardOf(peer);
      toVault = card.has_value();
    }
    if (toVault) {
      const std::string id = "rc:" + uid;
      const bool sealed = co_await ports_.containers->sealedHas(id);
      if (!sealed) {
        Unsealed note;
        note.peer = peer;
        note.envelope = "";
        note.backPair = false;
        note.at = outboxClock();
        note.resend = false;
        note.keyChanged = false;
        note.receiptUid = uid;
        note.fromDevice = false;
        co_await ports_.containers->seal(id, note);
      }
      if (!*alive) co_return;
      if (held) {
        const auto key = std::make_pair(peer, uid);
        if (!heldReceipts.count(key) && heldReceipts.size() < kHeldReceiptsMax) heldReceipts[key] = outboxClock();
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("receipt for " + uid + " failed: " + db::errorMessage(err));
}

Task<void> Outbox::_answerNeed(std::string peer, NeedFrame need, DbPtr db) {
  const std::string id = need.mediaId;
  if (everydayHeld()) {
    // A newer need for the same media replaces the kept one.
    heldMediaSends[id] = [this, peer, need, db]() { return _answerNeed(peer, need, db); };
    co_return;
  }
  if (!db) co_return;
  auto alive = alive_;
  std::optional<Row> row = co_await db->sentMediaRow(id);
  if (!*alive) co_return;
  const std::int64_t now = outboxClock();
  auto countIt = needAnswers.find(id);
  const std::int64_t answers = countIt == needAnswers.end() ? 0 : countIt->second;
  auto atIt = needAnsweredAt.find(id);
  std::optional<std::int64_t> lastAt;
  if (atIt != needAnsweredAt.end()) lastAt = atIt->second;
  if (!resendAllowed(row, peer, answers, lastAt, now)) {
    db::note("need " + id + ": not answered");
    co_return;
  }

  const std::string file = receiptText(*row, "file_path");
  const bool isFile = !file.empty();
  const std::optional<std::string> found =
      rowMediaFile(isFile ? file : receiptText(*row, "media_path"), db->container());
  if (!found) co_return;
  const std::string path = *found;
  if (rt::typeOf(path) != rt::EntityType::file) co_return;
  std::int64_t length = 0;
  try {
    length = rt::file(path)->length();
  } catch (const std::exception&) {
    co_return;
  }
  const std::int64_t total = mediaSliceCount(static_cast<std::int64_t>(length));
  std::set<std::int64_t> wanted = answerable(need.indexes, total);
  if (wanted.empty()) co_return;

  needAnsweredAt[id] = now;
  needAnswers[id] = answers + 1;
  if (needAnsweredAt.size() > kNeedsKept) {
    std::erase_if(needAnsweredAt, [now](const auto& e) { return now - e.second > kNeedKeptMs; });
  }
  db::note("need " + id + ": resending " + std::to_string(wanted.size()) + " of " + std::to_string(total));
  rt::detach(_drainMedia(*row, peer, id, path, isFile, db, std::move(wanted)), "need: resend");
}

}  // namespace velmo::messaging
