// The reach pill of an own group file.
#include "controls/file_reach.h"

#include "controls/motion.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

bool fileReachSettledWithLosses(std::int64_t have, std::int64_t of, std::int64_t gaveUp) {
  return gaveUp >= 1 && have + gaveUp >= of;
}

std::string fileReachWords(const loc::AppLocalizations& l, std::int64_t have, std::int64_t of, std::int64_t gaveUp) {
  if (fileReachSettledWithLosses(have, of, gaveUp)) return l.groupChatFileGaveUp(static_cast<int>(gaveUp));
  return l.groupChatFileReach(static_cast<int>(have), static_cast<int>(of));
}

ui::El FileReachPill::build(ui::BuildContext& ctx) const {
  using namespace ui;
  using M = FileReachMetrics;
  const bool still = motionStill(ctx);
  const bool lost = fileReachSettledWithLosses(have_, of_, gaveUp_);
  const std::string words = fileReachWords(loc::l10n(), have_, of_, gaveUp_);
  const Color fill = lost ? WremColors::rose().withOpacity(M::roseFill) : WremColors::amberSoft();
  const Color ink = lost ? WremColors::roseText() : WremColors::amberText();
  El label = keyed(Key(words), make<Text>({.text = words,
                                           .style = WremType::mono(M::textSize, {.color = ink, .letter = M::letter}),
                                           .maxLines = 1}));
  El box = make<AnimatedContainer>({.padding = EdgeInsets::symmetric(M::padH, M::padV),
                                    .decoration = BoxDecoration{.color = fill, .borderRadius = BorderRadius::circular(M::radius)},
                                    .duration = still ? Duration(0) : Duration(M::changeMs),
                                    .child = make<RiseSwap>({.child = std::move(label)})});
  return make<Semantics>({.label = words,
                          .child = excludeSemantics(make<EaseSize>({.child = std::move(box),
                                                                    .duration = Duration(M::changeMs)}))});
}

}  // namespace velmo::controls
