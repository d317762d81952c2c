#include "desktop/paste_files.h"

#include <gdk/gdkkeysyms.h>

#include <memory>

#include "desktop/mode_hooks.h"
#include "ui/focus.h"
#include "ui/view.h"

namespace velmo::desktop {

using namespace ui;

namespace {

class PasteFilesState final : public State<PasteFiles> {
 public:
  void initState() override {
    alive_ = std::make_shared<PasteFilesState*>(this);
    // A node that marks the composer's part of the focus tree: it never takes
    // the focus and Tab passes it by.
    anchor_.canRequestFocus = false;
    anchor_.skipTraversal = true;
    view_ = context().view();
    if (!view_) return;
    // The paste keys are looked at before the focused field sees them, so a
    // paste of files does not also paste the clipboard's text into the field.
    std::weak_ptr<PasteFilesState*> weak = alive_;
    handler_ = view_->gestures().keyboard.addHandler([weak](const KeyEvent& e) {
      auto alive = weak.lock();
      return alive && *alive ? (*alive)->key(e) : false;
    });
  }
  void dispose() override {
    *alive_ = nullptr;
    if (view_ && handler_) view_->gestures().keyboard.removeHandler(handler_);
    handler_ = 0;
  }

  El build(BuildContext&) override {
    const auto& props = element().props;
    if (!deskMode.load()) return props.child;
    return make<Focus>({.focusNode = &anchor_,
                        .debugLabel = "paste files",
                        .canRequestFocus = false,
                        .skipTraversal = true,
                        .child = props.child});
  }

 private:
  // The node with the primary focus when it lies inside the composer.
  FocusNode* focusedInside() {
    if (!view_ || !mounted()) return nullptr;
    FocusNode* primary = FocusManager::of(*view_).primaryFocus();
    if (!primary || primary == &anchor_) return nullptr;
    for (FocusNode* n = primary->parent(); n; n = n->parent()) {
      if (n == &anchor_) return primary;
    }
    return nullptr;
  }

  bool key(const KeyEvent& e) {
    if (!deskMode.load()) return false;
    FocusNode* focused = focusedInside();
    if (!focused) return false;
    std::weak_ptr<PasteFilesState*> weak = alive_;
    // The field that had the focus, found again after the clipboard answered:
    // only while it still has the focus inside a composer on screen.
    auto still = [weak, focused]() -> FocusNode* {
      auto alive = weak.lock();
      if (!alive || !*alive) return nullptr;
      FocusNode* now = (*alive)->focusedInside();
      if (now != focused || !now->attached() || !now->context() || !now->context()->mounted()) return nullptr;
      return now;
    };
    PasteRouter::Focus focus;
    focus.stillShown = [still] { return still() != nullptr; };
    focus.pasteText = [weak, still] {
      FocusNode* field = still();
      auto alive = weak.lock();
      if (!field || !alive || !*alive) return;
      // The field's own paste of clipboard text, as its Control+V.
      KeyEvent v;
      v.action = KeyAction::down;
      v.logicalKey = GDK_KEY_v;
      v.character = "v";
      v.modifiers = kControl;
      for (FocusNode* n = field; n && n != &(*alive)->anchor_; n = n->parent()) {
        if (n->onKeyEvent && n->onKeyEvent(*n, v)) return;
      }
    };
    PasteRouter router(PasteRouter::Callbacks{
        [weak](std::vector<std::string> files) {
          auto alive = weak.lock();
          if (!alive || !*alive || !(*alive)->mounted()) return;
          if (auto fn = (*alive)->element().props.onFiles) fn(std::move(files));
        },
        [weak](rt::SecureBytes bytes) {
          auto alive = weak.lock();
          if (!alive || !*alive || !(*alive)->mounted()) return;
          if (auto fn = (*alive)->element().props.onPicture) fn(std::move(bytes));
        }});
    return router.key(e, std::move(focus));
  }

  std::shared_ptr<PasteFilesState*> alive_;
  FocusNode anchor_{"paste files"};
  View* view_ = nullptr;
  std::uint64_t handler_ = 0;
};

}  // namespace

std::unique_ptr<StateBase> PasteFiles::createState() const { return std::make_unique<PasteFilesState>(); }

}  // namespace velmo::desktop
