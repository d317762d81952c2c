#include "messaging/chat/earlier.h"

#include <algorithm>

namespace velmo::messaging::chat {

void EarlierArrivals::add(const std::string& id) {
  if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

std::optional<std::string> EarlierArrivals::first() const {
  if (ids_.empty()) return std::nullopt;
  return ids_.front();
}

bool EarlierArrivals::drop(const std::string& id) {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return false;
  ids_.erase(it);
  return true;
}

bool EarlierArrivals::seenIn(const RowAnchors& anchors) {
  const std::size_t before = ids_.size();
  std::erase_if(ids_, [&](const std::string& id) {
    ui::BuildContext* row = anchors ? anchors(id) : nullptr;
    if (!row || !row->mounted()) return false;  // no laid-out row: it stays
    return rowInView(row->renderObject());
  });
  return ids_.size() != before;
}

}  // namespace velmo::messaging::chat
