#pragma once
// Enter sends from the desktop composer: Enter (or the keypad's Enter) calls
// onSend and is taken, so the field inserts no line break; Shift+Enter, the
// other modifier combinations, key releases and an Enter while the input
// method still composes a word keep their ordinary meaning. The keys of the
// focused field are seen before the field acts on them; the wrapper itself
// never takes the focus and is skipped by focus traversal. A key repeat of
// Enter is taken but sends nothing.
#include <functional>
#include <memory>

#include "ui/element.h"
#include "ui/events.h"
#include "ui/text_input.h"

namespace velmo::controls {

class EnterSends final : public ui::StatefulElement {
 public:
  struct Props {
    // The composer's text: its composing range tells an open composition.
    ui::TextEditingController* text = nullptr;
    std::function<void()> onSend;
    ui::El child;  // the composer's field (inside its ShiftTapGuard)
  };
  explicit EnterSends(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The decision for one key event of the focused field: true when the event
// is taken (a press sends, a repeat only is swallowed).
enum class EnterVerdict { pass, send, swallow };
EnterVerdict enterVerdict(const ui::KeyEvent& e, const ui::TextRange& composing);

}  // namespace velmo::controls
