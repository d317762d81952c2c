// The pinned-messages sheet.
#include "screens/pins_sheet.h"

#include <exception>

#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::PinEntry;
using controls::WremColors;
using controls::WremType;

namespace {

struct PinsSheetMetrics {
  static constexpr double side = 20, headTop = 6, headBottom = 14, title = 22, count = 10;
  static constexpr double waiting = 120, thumb = 52, empty = 13.5, emptyHeight = 1.5, cardGap = 10, bottom = 16;
};
using PS = PinsSheetMetrics;

class PinsSheetState final : public State<PinsSheet> {
 public:
  void initState() override { reload(); }
  void dispose() override { *alive_ = false; }

  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    std::vector<El> head{make<Text>({.text = l.pinsPinned(), .style = WremType::serif(PS::title, {.color = WremColors::text()})}),
                         Spacer()};
    if (pins_ && !pins_->empty())
      head.push_back(make<Text>({.text = l.albumCounter(loc::whole(std::int64_t(pins_->size())), loc::whole(kPinsMost)),
                                 .style = WremType::mono(PS::count, {.color = WremColors::text2()})}));
    El body;
    if (!pins_) {
      body = sizedBox(kInfinity, PS::waiting);
    } else if (pins_->empty()) {
      body = padding(EdgeInsets::fromLTRB(PS::side, 0, PS::side, PS::bottom),
                     make<Text>({.text = l.pinsNothingPinnedHereYetShown(),
                                 .style = WremType::sans({.color = WremColors::text2(), .height = PS::emptyHeight,
                                                          .size = PS::empty})}));
    } else {
      std::vector<El> cards;
      for (std::size_t i = 0; i < pins_->size(); ++i) {
        if (i) cards.push_back(vgap(PS::cardGap));
        cards.push_back(card(i));
      }
      body = make<Flexible>({.child = make<SingleChildScrollView>(
                                 {.padding = EdgeInsets::fromLTRB(PS::side, 0, PS::side, PS::bottom),
                                  .primary = true,
                                  .child = Column({.mainAxisSize = MainAxisSize::min,
                                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                   .children = std::move(cards)})})});
    }
    const double most = screenInfoOf(ctx).size.height * kPinsSheetShare;
    return make<ConstrainedBox>(
        {BoxConstraints{0, kInfinity, 0, most},
         Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {center(controls::sheetHandle()),
                              padding(EdgeInsets::fromLTRB(PS::side, PS::headTop, PS::side, PS::headBottom),
                                      Row({.children = std::move(head)})),
                              body}})});
  }

 private:
  El card(std::size_t i) {
    const PinEntry e = (*pins_)[i];
    const auto& looks = element().props.looks;
    El avatar = looks.avatar ? looks.avatar(e) : nullptr;
    El sticker = looks.stickerLine && e.sticker && !e.sticker->empty() ? looks.stickerLine(*e.sticker) : nullptr;
    El picture = looks.picture && e.mediaPath && !e.mediaPath->empty() ? looks.picture(*e.mediaPath, PS::thumb) : nullptr;
    return keyed(Key("pin:" + e.msgUid),
                 make<controls::PinCard>({.entry = e,
                                          .onJump = [this, e] { jump(e); },
                                          .onUnpin = [this, e] { rt::detach(unpin(e), "unpin"); },
                                          .avatar = avatar,
                                          .stickerLine = sticker,
                                          .picture = picture}));
  }

  void reload() { rt::detach(loadRun(), "pins load"); }

  rt::Task<void> loadRun() {
    std::weak_ptr<bool> alive = alive_;
    auto load = element().props.load;
    std::vector<PinEntry> got;
    try {
      if (!load) co_return;
      got = co_await load();
    } catch (const std::exception&) {
      // A failed load leaves the sheet as it was.
      co_return;
    }
    auto live = alive.lock();
    if (!live || !*live || !mounted()) co_return;
    setState([&] { pins_ = std::move(got); });
  }

  void jump(const PinEntry& e) {
    if (!mounted()) return;
    controls::haptic(controls::Haptic::selectionClick);
    auto onJump = element().props.onJump;
    controls::closeSheet(context());
    if (onJump) onJump(e);
  }

  rt::Task<void> unpin(PinEntry e) {
    if (!mounted()) co_return;
    controls::haptic(controls::Haptic::selectionClick);
    std::weak_ptr<bool> alive = alive_;
    auto onUnpin = element().props.onUnpin;
    try {
      if (onUnpin) co_await onUnpin(e);
    } catch (const std::exception&) {
      // A failed unpin skips the reload.
      co_return;
    }
    auto live = alive.lock();
    if (!live || !*live || !mounted()) co_return;
    reload();
  }

  std::optional<std::vector<PinEntry>> pins_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> PinsSheet::createState() const { return std::make_unique<PinsSheetState>(); }

rt::Task<void> showPinsSheet(BuildContext& ctx, PinsLoad load, PinJump onJump, PinUnpin onUnpin, PinLooks looks) {
  auto shown = controls::showWremSheetAny(
      ctx,
      [load, onJump, onUnpin, looks](BuildContext&) {
        return make<PinsSheet>({.load = load, .onJump = onJump, .onUnpin = onUnpin, .looks = looks});
      },
      {.scroll = true});
  co_await shown;
}

}  // namespace velmo::screens
