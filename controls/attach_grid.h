#pragma once
// The sheet the composer's attach button opens: round tiles, one per way of
// adding something to the message, in centred rows of three, with a one-line
// promise about metadata under them. The tiles pop in one after another as
// the sheet opens (at once where entrances are off). Tapping a tile closes the
// sheet and then runs its action; the grid sends and touches nothing itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/entrance.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

struct AttachItem {
  std::function<ui::El(ui::Color colour)> icon;  // the icon drawn in the choice's colour
  ui::Color colour;
  std::string label;
  std::function<void()> action;
};

class AttachGrid final : public ui::StatefulElement {
 public:
  struct Props {
    std::vector<AttachItem> items;  // in display order
    std::string note;               // the line under the tiles
  };
  explicit AttachGrid(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // Where item i of n (the note line is item n) stands at entrance value v:
  // its scale and its opacity.
  static double scaleAt(int i, double v);
  static double opacityAt(int i, double v);
};

class AttachGridState final : public ui::State<AttachGrid> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double entrance() const { return in_ ? in_->value() : 0; }

 private:
  ui::Controller in_;
  Entrance entrance_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a conversation screen offers, in display order: the camera (not on the
// desktop), pictures, a video, a poll (group chats only), a GIF and a file.
enum class AttachScreen { chat, notes, group };
struct AttachActions {
  std::function<void()> camera, pictures, video, poll, gif, file;
};
std::vector<AttachItem> attachChoices(AttachScreen screen, const AttachActions& actions);

// Shows the grid of the choices in the house sheet over ctx, with the note
// every screen passes; completes when the sheet has closed.
rt::Task<void> showAttachGrid(ui::BuildContext& ctx, std::vector<AttachItem> items);

}  // namespace velmo::controls
