#pragma once
// The saved-messages page: the messages the user saved from any chat, as
// cards newest first, each opening its chat at the message, each with a
// bookmark that takes it off the list (the card folds away). Before the first
// load nothing shows below the bar; an empty list shows the empty view.
#include <memory>
#include <string>

#include "screens/saved_model.h"
#include "screens/saved_ports.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::screens {

class SavedScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<SavedNeighbours> n;
  };
  explicit SavedScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The bookmark of a card: filled in the accent while saved, the outline in
// text3 once not; a change cross-fades over 260 ms while the new icon grows
// from half its size along the house curve (at once under reduced motion).
class SavedBookmark final : public ui::StatefulElement {
 public:
  struct Props {
    bool saved = true;
  };
  explicit SavedBookmark(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class SavedBookmarkState final : public ui::State<SavedBookmark> {
 public:
  void initState() override;
  void didUpdateElement(const SavedBookmark& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The change's progress (1 at rest) and the new icon's scale now.
  double progress() const { return swap_ ? swap_->value() : 1; }
  double scale() const;

 private:
  std::shared_ptr<ui::AnimationController> swap_;
  bool was_ = true;
};

// The screen-reader label of a card: who and where, the time, the preview.
std::string savedCardLabel(const SavedCard& card);

}  // namespace velmo::screens
