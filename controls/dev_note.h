#pragma once
// The developers chat's parts before its first message:
// - DevNote: the bar above the composer where the user chooses to write under
//   their everyday identity ("three words") or under a new anonymous name,
//   with an info button that opens the sheet explaining both
//   (showDevWhoSheet);
// - DevWhoSheet: that sheet's body;
// - DevForwardTile: the developers chat's row in the chat picker used for
//   forwarding and for texts shared into the application.
// The choice itself belongs to the developers chat's opening; the note shows
// what it is given and hands every change to onChoose.
#include <functional>
#include <memory>

#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class DevNote final : public ui::StatefulElement {
 public:
  struct Props {
    bool anonymous = false;  // the current choice
    bool locked = false;     // a start of the chat runs: the choice cannot change
    std::function<void(bool anonymous)> onChoose;
    std::function<void()> onInfo;
  };
  explicit DevNote(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class DevNoteState final : public ui::State<DevNote> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // Hands a wanted choice on: only when not locked and it differs from the current one.
  void choose(bool anonymous);
  double entrance() const { return in_ ? in_->value() : 0; }

 private:
  ui::Controller in_;
  ui::Anim size_;
};

// The body of the sheet that explains the two ways to write.
class DevWhoSheet final : public ui::StatelessElement {
 public:
  ui::El build(ui::BuildContext& ctx) const override;
};

// Opens the sheet over ctx (with a selection click); completes when it closes.
rt::Task<void> showDevWhoSheet(ui::BuildContext& ctx);

class DevForwardTile final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onTap;
    ui::El avatar;  // the developers' face (the screens pass theirs)
  };
  explicit DevForwardTile(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
