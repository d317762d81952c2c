#pragma once
// Keeping rows in view in a conversation list: a registry of the rows built
// now (RowAnchors, filled by the RowAnchor around each row), the list's
// controller whose position a correction moves without breaking a running
// fling (HoldScrollController), and two operations on them:
//   - holdRowsInView keeps the row the reader looks at in its place on screen
//     across one change of the rows;
//   - landOnRow brings a given row to the middle of the view over as many
//     frames as it takes, also when the row is far away and not built yet.
// Both work on scroll offsets, whatever the direction of the list.
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/element.h"
#include "ui/scheduler.h"
#include "ui/scroll.h"

namespace velmo::controls {

// The rows of one list that are built now, by row id, in the order in which
// they first entered. Only the anchors write it.
class RowAnchors {
 public:
  // The registered ids, oldest entry first.
  std::vector<std::string> built() const;
  // The mounted node registered under an id (null when none).
  ui::Node* nodeOf(const std::string& id) const;
  // The frame scheduler of the list (known once a row has entered).
  std::shared_ptr<ui::FrameScheduler> scheduler() const { return scheduler_.lock(); }

  // --- for RowAnchor
  // Enters (or overwrites, keeping its place) the entry of id.
  void enter(const std::string& id, ui::Node* node);
  // Removes the entry of id when it still points at node.
  void leave(const std::string& id, ui::Node* node);

 private:
  std::list<std::pair<std::string, ui::Node*>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, ui::Node*>>::iterator> index_;
  std::weak_ptr<ui::FrameScheduler> scheduler_;
};

// A transparent wrapper of one message row that registers it under its id
// while it is mounted.
class RowAnchor final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<RowAnchors> anchors;
    std::string id;  // unique within the list
    ui::El child;
  };
  explicit RowAnchor(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The scroll controller of a conversation list: its position can be shifted
// by a correction that keeps a running fling going.
class HoldScrollController final : public ui::ScrollController {
 public:
  using ui::ScrollController::ScrollController;
  // Moves the one attached position to offset (callers clamp). A running
  // fling goes on from there with the velocity it has now; a drag, a rest or
  // a driven animation is left as it is. The position's listeners hear of
  // it; no scroll notification is sent.
  void shiftTo(double offset);
};

// The offset at which the registered row sits at alignment (0: its leading
// edge on the viewport's leading edge, 0.5: centred), not clamped; none when
// the row is not registered, not mounted, not laid out or not in a list.
std::optional<double> rowRevealOffset(const RowAnchors& anchors, const std::string& id, double alignment);

// Call immediately before applying a change to the rows, in the same turn:
// measures the row nearest the offset now and, after the next frame, moves
// the offset so that row stays where it was on screen. alive answers true
// while the calling screen is mounted.
// With a HoldScrollController the correction keeps a running fling going;
// any other controller's position is corrected in place.
void holdRowsInView(std::function<bool()> alive, const std::shared_ptr<RowAnchors>& anchors,
                    ui::ScrollController& controller);
void holdRowsInView(std::function<bool()> alive, const std::shared_ptr<RowAnchors>& anchors,
                    HoldScrollController& controller);

struct LandOnRow {
  std::function<bool()> alive;
  std::shared_ptr<RowAnchors> anchors;
  ui::ScrollController* controller = nullptr;
  // Called once: true when the row was brought to the middle and stayed
  // there, false when the landing gave up. Never called once alive is false.
  std::function<void(bool)> done;
  std::string id;
  // The index of a row id in the screen's row list (none when not there).
  std::function<std::optional<int>(const std::string&)> indexOf;
  // An estimated scroll offset of the target row.
  std::function<double()> estimate;
};
// Starts a landing; it returns at once and works over the following frames.
void landOnRow(LandOnRow landing);

}  // namespace velmo::controls
