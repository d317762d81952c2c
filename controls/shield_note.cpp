#include "controls/shield_note.h"

#include <utility>

#include "controls/notice_banner.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"

namespace velmo::controls {

using namespace ui;

std::unique_ptr<StateBase> ShieldNote::createState() const { return std::make_unique<ShieldNoteState>(); }

namespace {
// The dismiss action after its wait, run to its end whether or not the note
// is still on screen: the finding is dismissed even when its card left.
rt::Task<void> dismissLater(std::function<rt::Task<void>()> action) {
  co_await rt::sleepMs(ShieldNote::kDismissAfterMs);
  if (!action) co_return;
  auto dismissing = action();
  co_await dismissing;
}
}  // namespace

void ShieldNoteState::dismiss() {
  if (dismissed_) return;
  haptic(Haptic::selectionClick);
  setState([this] { dismissed_ = true; });
  rt::detach(dismissLater(element().props.onDismiss), "shield note dismissed");
}

El ShieldNoteState::build(BuildContext&) {
  const ShieldNote::Props& p = element().props;
  return make<FadeFold>({.folding = dismissed_,
                         .child = make<NoticeBanner>({.glyph = NoticeGlyph::shield,
                                                      .text = p.line,
                                                      .tone = WremColors::yellow(),
                                                      .delay = p.delay,
                                                      .margin = p.margin,
                                                      .textColour = WremColors::text(),
                                                      .onClose = [this] { dismiss(); },
                                                      .closeTip = loc::l10n().scamShieldDismiss()})});
}

}  // namespace velmo::controls
