#pragma once
// Taken-back messages and frame order: a short memory of unsends that keeps a
// late message from being filed after its unsend, the order test that applies
// a reaction or an edit only when it is not older than the last one applied,
// and unsends from a blocked sender.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "messaging/inbound.h"

namespace velmo::messaging {

class TakenBack {
 public:
  static constexpr std::int64_t kKeptMs = 172'800'000;
  static constexpr std::size_t kMaxEntries = 1000;

  void noteTakenBack(const std::string& peer, const std::string& uid);
  bool wasTakenBack(const std::string& peer, const std::string& uid) const;
  std::size_t size() const { return order_.size(); }

 private:
  // key "peer uid" → when; order_ keeps insertion order, oldest first.
  std::list<std::pair<std::string, std::int64_t>> order_;
  std::map<std::string, std::list<std::pair<std::string, std::int64_t>>::iterator> byKey_;
};

// Whether a frame of this kind ("reaction" or "edit") may be applied: a frame
// without written time always; otherwise when no later one of this uid, sender
// and kind was applied (the row is then written). A failed read answers true.
Task<bool> inOrder(DbPtr db, std::string uid, std::string peer, std::string kind, const UnwrappedMessage& message);

// An unsend from a blocked sender: notes the uid as dropped while blocked,
// drops its media slices from this sender, and deletes the row when it is this
// sender's incoming row; answers whether a row was deleted.
Task<bool> takenBackWhileBlocked(std::string peer, std::string uid, DbPtr db);

}  // namespace velmo::messaging
