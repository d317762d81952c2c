#include "controls/enter_sends.h"

#include "ui/focus.h"
#include "ui/gestures.h"
#include "ui/view.h"

namespace velmo::controls {

EnterVerdict enterVerdict(const ui::KeyEvent& e, const ui::TextRange& composing) {
  const bool enter = e.logicalKey == ui::keys::Return || e.logicalKey == ui::keys::KP_Enter;
  if (!enter) return EnterVerdict::pass;
  if (e.action == ui::KeyAction::up) return EnterVerdict::pass;
  // Shift+Enter: the field's line break.
  if (e.modifiers & ui::kShift) return EnterVerdict::pass;
  // The input method commits what it composes.
  if (composing.start >= 0 && composing.end >= 0 && composing.start != composing.end) return EnterVerdict::pass;
  if (e.modifiers & (ui::kControl | ui::kAlt | ui::kMeta)) return EnterVerdict::pass;
  return e.action == ui::KeyAction::down ? EnterVerdict::send : EnterVerdict::swallow;
}

namespace {

class EnterSendsState final : public ui::State<EnterSends> {
 public:
  void initState() override {
    node_.canRequestFocus = false;
    node_.skipTraversal = true;
    node_.debugLabel = "enter sends";
  }
  void didChangeDependencies() override {
    ui::View* v = context().view();
    if (!v || v == view_) return;
    unhook();
    view_ = v;
    // Ahead of the focus chain: the field would take Enter itself.
    handler_ = v->gestures().keyboard.addHandler([this, alive = alive_](const ui::KeyEvent& e) {
      if (!*alive || !mounted() || !node_.hasFocus()) return false;
      return key(e);
    });
  }
  void dispose() override {
    *alive_ = false;
    unhook();
  }
  ui::El build(ui::BuildContext&) override {
    return ui::make<ui::Focus>({.focusNode = &node_,
                                .debugLabel = "enter sends",
                                .canRequestFocus = false,
                                .skipTraversal = true,
                                .child = element().props.child});
  }

 private:
  bool key(const ui::KeyEvent& e) {
    const auto& p = element().props;
    const ui::TextRange composing = p.text ? p.text->composing() : ui::TextRange{};
    switch (enterVerdict(e, composing)) {
      case EnterVerdict::pass:
        return false;
      case EnterVerdict::send:
        if (p.onSend) p.onSend();
        return true;
      case EnterVerdict::swallow:
        return true;
    }
    return false;
  }
  void unhook() {
    if (view_ && handler_) view_->gestures().keyboard.removeHandler(handler_);
    handler_ = 0;
    view_ = nullptr;
  }
  ui::FocusNode node_{"enter sends"};
  ui::View* view_ = nullptr;
  std::uint64_t handler_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<ui::StateBase> EnterSends::createState() const { return std::make_unique<EnterSendsState>(); }

}  // namespace velmo::controls
