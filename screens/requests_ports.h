#pragma once
// What the requests page takes from its neighbours: the application state's
// change notices and its chat-list reload, the database session's request
// rows, vouches, messages and stored findings, the contact logic's answers
// (accept and what follows it, decline, block), its titles, voucher names and
// timed traces, the lock guard's quiet test, the chat page of a request, and
// the toast and confirmation sheets. NeutralRequestsNeighbours is what stands
// until each neighbour lands: no requests, and every answer refused (so a
// person is never taken for accepted or blocked by a stand-in).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

// One request as the page reads it from its stored row.
struct RequestRow {
  std::string id;                      // "wrem_id"
  std::optional<std::int64_t> avatar;  // the avatar choice
  std::string onion, xpub;             // empty when absent
  std::optional<std::string> nickname;
  bool operator==(const RequestRow&) const = default;
};
RequestRow requestRowOf(const db::Row& row);

// The introduction line of a request: the whole line, the first voucher and
// its avatar, and whether exactly one verified contact vouched.
struct RequestIntroducer {
  std::string text, voucherId;
  std::optional<std::int64_t> avatar;
  bool verified = false;
  bool operator==(const RequestIntroducer&) const = default;
};

// The words of a confirmation sheet.
struct RequestConfirm {
  std::string title, line, confirm;
  bool destructive = true;
  bool operator==(const RequestConfirm&) const = default;
};

class RequestsNeighbours {
 public:
  virtual ~RequestsNeighbours() = default;

  // ---- the application state
  [[nodiscard]] virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  virtual rt::Task<void> refreshContacts() = 0;
  // The lock guard: true while the lock state has not loaded or the application is locked.
  virtual bool quiet() = 0;

  // ---- the database session
  // Newest first by the time the person was last heard from.
  virtual rt::Task<db::Rows> requestsInbox() = 0;
  // The line of the scam-shield finding shown for the id; none while the
  // shield is off, when it was dismissed, nothing was noticed or the stored
  // finding does not read.
  virtual rt::Task<std::optional<std::string>> shieldLine(std::string id) = 0;
  // One row per contact who vouched, oldest first ("voucher_id", "nickname", "verified", "avatar").
  virtual rt::Task<db::Rows> vouchesFor(std::string id) = 0;
  // The one-to-one messages, oldest first.
  virtual rt::Task<db::Rows> messagesFor(std::string id) = 0;
  virtual rt::Task<void> acceptRequest(std::string id) = 0;
  virtual rt::Task<void> declineRequest(std::string id) = 0;
  virtual rt::Task<void> clearUnread(std::string id) = 0;
  virtual rt::Task<void> dismissShield(std::string id) = 0;

  // ---- the contact logic
  // Answers the hello, sends the acknowledgement, lets held frames in.
  virtual rt::Task<void> afterAccept(std::string id) = 0;
  virtual rt::Task<void> block(std::string id) = 0;
  // "Someone new" for a generated id, else the id itself.
  virtual std::string requestTitle(const std::string& id) = 0;
  // Voucher names joined for a sentence.
  virtual std::string vouchNames(const std::vector<std::string>& names) = 0;
  // A timed record under a label: each call writes one step (while the trace is on).
  virtual std::function<void(const std::string&)> traceSteps(const std::string& label) = 0;
  virtual void trace(const std::string& line) = 0;

  // ---- pages and sheets
  // The chat page of a request (an ordinary chat, not the developers chat).
  virtual ui::El chatPage(const RequestRow& row) = 0;
  virtual void toast(ui::BuildContext& ctx, const std::string& text) = 0;
  // True only when confirmed.
  virtual rt::Task<bool> confirm(ui::BuildContext& ctx, RequestConfirm words) = 0;
};

// The stand-ins: no requests and no findings; the answers refuse; the title
// is the id; names are joined with commas; the chat is a plain page; the
// sheets are the design system's own. Each call traces once.
class NeutralRequestsNeighbours : public RequestsNeighbours, public rt::NotYet {
 public:
  NeutralRequestsNeighbours() : rt::NotYet("RequestsNeighbours") {}
  rt::Subscription listenState(std::function<void()> changed) override;
  rt::Task<void> refreshContacts() override;
  bool quiet() override;
  rt::Task<db::Rows> requestsInbox() override;
  rt::Task<std::optional<std::string>> shieldLine(std::string id) override;
  rt::Task<db::Rows> vouchesFor(std::string id) override;
  rt::Task<db::Rows> messagesFor(std::string id) override;
  rt::Task<void> acceptRequest(std::string id) override;
  rt::Task<void> declineRequest(std::string id) override;
  rt::Task<void> clearUnread(std::string id) override;
  rt::Task<void> dismissShield(std::string id) override;
  rt::Task<void> afterAccept(std::string id) override;
  rt::Task<void> block(std::string id) override;
  std::string requestTitle(const std::string& id) override;
  std::string vouchNames(const std::vector<std::string>& names) override;
  std::function<void(const std::string&)> traceSteps(const std::string& label) override;
  void trace(const std::string& line) override;
  ui::El chatPage(const RequestRow& row) override;
  void toast(ui::BuildContext& ctx, const std::string& text) override;
  rt::Task<bool> confirm(ui::BuildContext& ctx, RequestConfirm words) override;
};

}  // namespace velmo::screens
