#pragma once
// One filing in progress, as it passes from the gates and frame kinds of
// filing to the message path that saves a new row and what follows the save.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messaging/inbound.h"

namespace velmo::messaging {

// The support inbox's answer for an arrival (developer mode only): fresh when
// the support chat was newly filed or reopened by it, on when it belongs there.
struct SupportAnswer {
  bool fresh = false;
  bool on = false;
};

struct FilingContext {
  Incoming in;
  Marks* marks = nullptr;  // none when the caller gave no marks
  DbPtr db;                // the database the arrival is filed into
  RouteTo route = RouteTo::everyday;
  std::vector<std::string> claims;  // ids this filing added to the claimed set
  SupportAnswer support;
  std::int64_t openedGen = 0;  // the opened generation read when the filing began
  // Whether what is filed is answered with delivery receipts. A message
  // request is not: the stranger's session would then seal no more pre-key
  // messages, and the invite address it writes to until it is accepted takes
  // only those. Its rows turn delivered when it sends them again after the accept.
  bool receipts = true;

  // The chat key: the peer id, or "group:" + the group id.
  std::string chatKey() const {
    return in.message.groupId ? "group:" + *in.message.groupId : in.peer;
  }
  // Notes that rows of this chat changed (the peer, and the group for a group message).
  void changed() {
    if (!marks) return;
    marks->insert(in.peer);
    if (in.message.groupId) marks->insert("group:" + *in.message.groupId);
  }
};

// The message path: a filing that passed every gate and is no frame becomes a
// row (or is held, ignored or joined to a slice set); answers the route.
class MessagePath {
 public:
  virtual ~MessagePath() = default;
  virtual Task<RouteTo> fileMessage(FilingContext& ctx) = 0;
};

}  // namespace velmo::messaging
