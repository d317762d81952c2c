// Envelopes rebuilt from stored message rows for sends long after the chat
// screen built the first one, the openers sent again to peers that have not
// written back (10 min, 1 h, 6 h, 1 day after the last try, within 14 days of
// the send), and the answer to a peer whose session turned out new.
#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/json_read.h"
#include "messaging/wire/pow.h"
#include "runtime/error_type.h"

namespace velmo::messaging {

namespace redeliver {

constexpr std::int64_t kOpenerSpanMs = 1'209'600'000;  // 14 days
constexpr std::array<std::int64_t, 4> kOpenerStepsMs = {600'000, 3'600'000, 21'600'000, 86'400'000};
constexpr std::int64_t kNewSessionQuietMs = 29'999;
constexpr std::size_t kNewSessionKept = 500;
constexpr std::int64_t kNewSessionForgetMs = 300'000;

std::optional<std::string> nonEmptyText(const Row& row, std::string_view col) {
  auto v = row.textOf(col);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The stored link preview: a JSON object whose keys and values become texts.
std::optional<StringPairs> previewOf(const Row& row) {
  const auto text = nonEmptyText(row, "preview");
  if (!text) return std::nullopt;
  const auto json = readJson(*text);
  if (!json || !json->is_object()) return std::nullopt;
  StringPairs out;
  for (auto it = json->begin(); it != json->end(); ++it) out.emplace_back(it.key(), textForm(it.value()));
  return out;
}

}  // namespace redeliver

Task<std::string> wrapRedelivery(const Row& row, std::optional<std::string> badge, SenderInfo sender,
                                 GroupLanes& groups, MediaSender& media) {
  WrapArgs a;
  a.msgUid = row.textOf("msg_uid");
  a.replyTo = row.textOf("reply_to");
  a.preview = redeliver::previewOf(row);
  a.groupId = redeliver::nonEmptyText(row, "group_id");
  a.supporterBadge = std::move(badge);
  a.burnSeconds = row.intOf("burn_secs");
  a.powNonce = row.intOf("pow_nonce");
  if (a.powNonce) a.powBitsUsed = kPowBits;
  if (const auto sticker = row.textOf("sticker")) a.sticker = media.stickerWire(*sticker);
  if (const auto poll = row.textOf("poll")) a.poll = groups.pollWire(*poll);
  a.sender = std::move(sender);
  a.writtenAt = row.intOf("sent_at");
  a.secure = row.intOf("secure") == 1;
  co_return wrapMessage(row["plaintext"].text(), a);
}

bool redeliveryNeedsPow(const Row& row, bool backPaired) {
  if (backPaired || redeliver::nonEmptyText(row, "group_id")) return false;
  const auto nonce = row.intOf("pow_nonce");
  if (!nonce) return true;
  return !verifyPow(row["plaintext"].text(), *nonce);
}

Task<std::int64_t> Outbox::_outboxGrind(std::string text) { return grindPowOnWorker(std::move(text)); }

Task<Row> Outbox::_withFirstProof(Row row, std::string peer, bool backPaired, DbPtr db) {
  if (!redeliveryNeedsPow(row, backPaired)) co_return row;
  const std::string uid = row["msg_uid"].text();
  auto grinding = _outboxGrind(row["plaintext"].text());
  const std::int64_t nonce = co_await grinding;
  auto keeping = db->setPowNonce(uid, nonce, peer);
  co_await keeping;
  row.set("pow_nonce", nonce);
  co_return row;
}

Task<void> Outbox::sendOpenersAgain() {
  if (openersPass) return *openersPass;
  Task<void> pass = _openersAgain();
  if (pass.done()) return pass;
  openersPass = pass;
  const auto alive = alive_;
  pass.onDone([this, alive] {
    if (*alive) openersPass.reset();
  });
  return pass;
}

Task<void> Outbox::_openersAgain() {
  if (ports_.core->wipeBegun() || everydayHeld() || !ports_.route->linkUp()) co_return;
  const auto alive = alive_;
  std::vector<DbPtr> dbs;
  if (const DbPtr everyday = everydayDb()) dbs.push_back(everyday);
  if (const DbPtr vault = ports_.containers->openVault()) dbs.push_back(vault);
  for (const DbPtr& db : dbs) {
    bool goOn = true;
    std::exception_ptr err;
    try {
      goOn = co_await _openersIn(db);
    } catch (...) {
      err = std::current_exception();
    }
    if (!*alive) co_return;
    if (err) db::note("openers: not put out again (" + rt::errorTypeName(err) + ")");
    if (!goOn) co_return;
  }
}

Task<bool> Outbox::_openersIn(DbPtr db) {
  const auto alive = alive_;
  co_await db->forgetOpenersBefore(outboxClock() - redeliver::kOpenerSpanMs);
  const std::vector<std::string> peers = co_await db->notBackPaired();
  for (const std::string& peer : peers) {
    if (!*alive) co_return false;
    if (db::isDevId(peer)) continue;
    const bool blocked = co_await ports_.reach->blockedAnywhere(peer);
    if (!*alive) co_return false;
    if (blocked) continue;
    const bool held = co_await keyHeld(peer);
    if (held) continue;
    if (!*alive) co_return false;
    const db::Rows rows = co_await db->sentUnconfirmed(peer);
    std::optional<std::vector<std::string>> sentOrder;
    for (const Row& row : rows) {
      if (!*alive) co_return false;
      const std::string uid = row["msg_uid"].text();
      const std::int64_t sentAt = row["sent_at"].intOr(0);
      const std::int64_t now = outboxClock();
      if (now - sentAt >= redeliver::kOpenerSpanMs || sendClaims.count(uid)) continue;
      const std::optional<db::Opener> record = co_await db->openerAgain(uid);
      if (!*alive) co_return false;
      if (record && record->both) {
        // Both routes of the first send went: only the peer's oldest sent
        // message is sent again.
        if (!sentOrder) sentOrder = co_await db->sentUidsTo(peer);
        if (!*alive) co_return false;
        const auto at = std::find(sentOrder->begin(), sentOrder->end(), uid);
        if (at != sentOrder->end() && at != sentOrder->begin()) continue;
      }
      const std::int64_t tries = record ? record->tries : 0;
      if (tries < 0 || tries >= static_cast<std::int64_t>(redeliver::kOpenerStepsMs.size())) continue;
      const std::int64_t due =
          (tries > 0 ? record->lastAt : sentAt) + redeliver::kOpenerStepsMs[static_cast<std::size_t>(tries)];
      if (due >= sentAt + redeliver::kOpenerSpanMs) continue;
      const std::int64_t at = outboxClock();
      if (at < due) continue;
      if (ports_.containers->everydayQuiet() || decoyMark) co_return false;
      if (!claimSend(uid)) continue;
      std::exception_ptr err;
      try {
        std::map<std::string, db::Value> values;
        values["tries"] = tries + 1;
        values["last_at"] = at;
        co_await db->openerRow(uid, values);
        std::optional<std::string> wire;
        if (record) wire = record->wire;
        if (*alive) co_await _openerAgain(row, peer, db, tries == 3, std::move(wire));
      } catch (...) {
        err = std::current_exception();
      }
      if (!*alive) co_return false;
      releaseSend(uid);
      if (err) std::rethrow_exception(err);
    }
  }
  co_return true;
}

Task<void> Outbox::_openerAgain(Row row, std::string peer, DbPtr db, bool pairOnly, std::optional<std::string> wire) {
  const std::string uid = row["msg_uid"].text();
  const auto alive = alive_;
  std::exception_ptr err;
  try {
    if (!wire) {
      auto proving = _withFirstProof(row, peer, false, db);
      row = co_await proving;
      if (!*alive) co_return;
      const MessagingPorts p = ports_;
      const SenderInfo me = _mySender();
      auto badge = co_await p.core->sharedBadge();
      wire = co_await wrapRedelivery(row, std::move(badge), me, *p.groups, *p.media);
    }
    if (!*alive) co_return;
    SendOptions options;
    options.pairOnly = pairOnly;
    const bool went = co_await _sendOneEnvelope(peer, *wire, options);
    db::note("openers: " + uid + (went ? " went again" : " did not go again"));
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("openers: " + uid + " did not go again (" + rt::errorText(err) + ")");
}

Task<void> Outbox::_answerNewSession(std::string peer) {
  if (db::isDevId(peer)) co_return;
  const std::int64_t now = outboxClock();
  if (const auto it = newSessionAnsweredAt.find(peer); it != newSessionAnsweredAt.end()) {
    const std::int64_t age = now - it->second;
    // A clock set back does not keep the answer away for longer than the pause.
    if (age >= 0 && age <= redeliver::kNewSessionQuietMs) co_return;
  }
  newSessionAnsweredAt[peer] = now;
  if (newSessionAnsweredAt.size() > redeliver::kNewSessionKept) {
    std::erase_if(newSessionAnsweredAt,
                  [now](const auto& e) { return now - e.second > redeliver::kNewSessionForgetMs; });
  }
  const auto alive = alive_;
  std::exception_ptr err;
  try {
    const auto reach = co_await ports_.reach->reach(peer);
    if (!*alive || !reach || !reach->backPaired) co_return;
    const DbPtr on = reach->on ? reach->on : everydayDb();
    if (!on) co_return;
    const bool accepted = co_await on->isAccepted(peer);
    if (!accepted) co_return;
    if (!*alive) co_return;
    WrapArgs args;
    args.sender = _mySender();
    co_await _sendOneEnvelope(peer, wrapMessage("", args));
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("send: a new session not answered (" + rt::errorText(err) + ")");
}

}  // namespace velmo::messaging
