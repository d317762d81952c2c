#pragma once
// The earlier-messages chip: when messages arrive that sort in above the rows
// the reader looks at, the conversation screens show a small chip at the
// bottom of the list that says how many arrived; a tap takes the reader to
// them. EarlierChip draws it and moves it in and out; EarlierRoom wraps the
// message list and keeps room for the chip at the list's newest end, growing
// and shrinking it smoothly without moving the rows the reader looks at.
#include <functional>
#include <memory>

#include "controls/row_anchor.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

// The room the chip needs at ctx's text scale, in logical pixels (38 at a
// text scale of 1, never below 36).
double earlierRoom(ui::BuildContext& ctx);
double earlierRoomAt(double textScale);

class EarlierChip final : public ui::StatefulElement {
 public:
  struct Props {
    int count = 0;        // earlier arrivals; 0 hides the chip
    bool raised = false;  // the jump-down button shows: the chip sits higher
    std::function<void()> onTap;
  };
  explicit EarlierChip(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class EarlierRoom final : public ui::StatefulElement {
 public:
  struct Props {
    bool show = false;  // keep room for the chip
    ui::ScrollController* controller = nullptr;
    // The list is built newest first from offset 0 (the one-to-one list);
    // false for a list in reading order (the group list).
    bool reversed = true;
    // Makes the list with the room now; the list's inset on its newest side
    // is the room plus chat::earlierListGap.
    std::function<ui::El(ui::BuildContext&, double room)> builder;
  };
  explicit EarlierRoom(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class EarlierRoomState final : public ui::State<EarlierRoom> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void didUpdateElement(const EarlierRoom& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double room() const { return room_; }

 private:
  void aim();
  void step();
  void move(double value);
  std::shared_ptr<ui::AnimationController> t_;
  rt::ListenerHandle tick_;
  double from_ = 0, to_ = 0, room_ = 0;
  double target_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls
