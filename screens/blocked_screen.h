#pragma once
// The blocked page ("Blocked"): the blocked contacts, then the blocked keys
// with their key numbers, each row with "Unblock", which folds the row at
// once and lifts the block; the row leaves when the reload after the settle
// no longer lists it, and unfolds again when the unblock failed. With nothing
// blocked the page shows its empty state. Its decisions are the BlockedFlow's
// (blocked_screen_model.h); it does not follow blocks made elsewhere while it
// is open.
#include <memory>

#include "screens/blocked_screen_model.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

struct BlockedScreenMetrics {
  static constexpr double face = 38, side = 16, rowGap = 10, nameGap = 12, ring = 98, badge = 66, emptyGap = 18;
  static constexpr double unblockPress = 0.94, keyIcon = 18, emptyIcon = 28, name = 14.5, detail = 11;
};

class BlockedScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<BlockedNeighbours> n;
  };
  explicit BlockedScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

ui::RoutePtr blockedRoute(std::shared_ptr<BlockedNeighbours> n);

// What a screen reader hears for a key row: "Blocked key", the date, "Key
// number" and the number (or the key text when it has no number).
std::string blockedKeyLabel(const std::string& date, const std::string& number, bool isNumber);

}  // namespace velmo::screens
