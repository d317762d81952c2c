#pragma once
// The scam-shield note: one finding about a message request as a warning
// banner with the shield glyph and a close button. Dismissed, it folds away
// at once and its action runs once, 300 ms after the first tap.
#include <functional>
#include <memory>
#include <string>

#include "runtime/task.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

class ShieldNote final : public ui::StatefulElement {
 public:
  // The wait between the tap and the dismiss action.
  static constexpr std::int64_t kDismissAfterMs = 300;

  struct Props {
    // The finding's one-line text (the shield flag's line).
    std::string line;
    std::function<rt::Task<void>()> onDismiss;
    ui::Duration delay{0};
    ui::EdgeInsets margin;
  };
  explicit ShieldNote(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ShieldNoteState final : public ui::State<ShieldNote> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  bool dismissed() const { return dismissed_; }
  // The close button's action: once only.
  void dismiss();

 private:
  bool dismissed_ = false;
};

}  // namespace velmo::controls
