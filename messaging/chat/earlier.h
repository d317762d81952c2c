#pragma once
// The earlier arrivals of one open conversation: incoming rows that were written
// long ago but arrived now, so that they landed above the bottom the reader is
// looking at. The screen adds their ids (each once), offers a jump to the first
// and forgets each one as soon as its row has been seen. Interface thread only.
#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/burns.h"

namespace velmo::messaging::chat {

class EarlierArrivals {
 public:
  // Adds an id at the end; an id already listed is left where it is.
  void add(const std::string& id);
  // A copy of the list; later changes of the list do not reach it.
  const std::vector<std::string> ids() const { return ids_; }
  std::optional<std::string> first() const;
  // Removes the id; true when it was listed.
  bool drop(const std::string& id);
  // Removes every id whose row is in view now (rowInView); true when any went.
  bool seenIn(const RowAnchors& anchors);

 private:
  std::vector<std::string> ids_;
};

}  // namespace velmo::messaging::chat
