#pragma once
// Frames that overtook their message (a pin, a reaction, an edit): parked in
// memory with their whole envelope and the context of their arrival, and filed
// again when the message is filed or a copy of the history lands. Bounded:
// 48 hours, 32 per message, 64 per sender, 1,048,576 characters in all.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messaging/inbound.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

// The user's own devices' record of deletions: whether a message is gone from
// a chat there (a frame for it is then not kept waiting).
class OwnGoneView {
 public:
  virtual ~OwnGoneView() = default;
  // db: the database of the chat; group: the group of a group chat. Errors answer false.
  virtual Task<bool> ownGoneFrom(DbPtr db, std::string peer, std::optional<std::string> group, std::string uid) = 0;
};

// Until the own-device sync keeps its record: nothing is gone.
class NotYetOwnGone final : public OwnGoneView, public rt::NotYet {
 public:
  NotYetOwnGone() : rt::NotYet("OwnGoneView") {}
  Task<bool> ownGoneFrom(DbPtr db, std::string peer, std::optional<std::string> group, std::string uid) override;
};

struct ParkedEarly {
  std::optional<std::int64_t> arrivedAt;
  std::int64_t parkedAt = 0;
  DbPtr db;
  DbPtr into;
  std::optional<Reached> reached;
  std::string peer;
  std::string target;
  std::string wire;
  std::optional<std::int64_t> wrappedAt;
};

class EarlyFrames {
 public:
  static constexpr std::int64_t kKeptMs = 172'800'000;
  static constexpr std::size_t kPerTarget = 32;
  static constexpr std::size_t kPerPeer = 64;
  static constexpr std::int64_t kMaxChars = 1'048'576;

  // filing: where parked frames are filed again; everyday: the everyday database now;
  // refreshContacts: reloads the chat list previews; notify: makes open screens reload;
  // ownGone: the own devices' record of deletions (none: its stand-in).
  EarlyFrames(ArrivalState& state, ArrivalFiling& filing, std::function<DbPtr()> everyday,
              std::function<Task<void>()> refreshContacts, std::function<void()> notify,
              std::shared_ptr<OwnGoneView> ownGone = nullptr);

  // Parks the frame of a filing that found no row for its target (the sender
  // must belong to the chat, the opened generation must be the filing's own,
  // and the target must not be gone in the own devices' view).
  Task<void> early(const Incoming& in, DbPtr db, std::int64_t openedGen, std::string target);
  void parkEarly(ParkedEarly record);
  void trimEarly(const std::function<bool(const ParkedEarly&)>& test, std::size_t maximum);
  void unparkWhere(const std::function<bool(const ParkedEarly&)>& test);
  // Files the frames parked for a message just filed into db; answers the
  // newest edit text of that peer among them, or none.
  Task<std::optional<std::string>> applyEarly(std::string target, std::string peer, DbPtr db, Marks* marks);
  // After a history copy landed: files the frames whose target now exists in the everyday database.
  Task<void> applyEarlyCopied();
  void dropEarly();

  const std::deque<ParkedEarly>& parked() const { return parked_; }
  std::int64_t earlyChars() const { return earlyChars_; }

 private:
  ArrivalState& state_;
  ArrivalFiling& filing_;
  std::function<DbPtr()> everyday_;
  std::function<Task<void>()> refreshContacts_;
  std::function<void()> notify_;
  std::shared_ptr<OwnGoneView> ownGone_;
  std::deque<ParkedEarly> parked_;  // oldest first
  std::int64_t earlyChars_ = 0;
};

}  // namespace velmo::messaging
