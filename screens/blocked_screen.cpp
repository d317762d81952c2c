// The blocked page.
#include "screens/blocked_screen.h"

#include <utility>

#include "controls/avatar.h"
#include "controls/breathing_ring.h"
#include "controls/entrance.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/read_width.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using BSM = BlockedScreenMetrics;

std::string blockedKeyLabel(const std::string& date, const std::string& number, bool isNumber) {
  const auto& l = loc::l10n();
  return l.blockedKey() + " " + date + ", " + (isNumber ? l.pairCodeKeyNumber() + " " + number : number);
}

namespace {

const controls::StrokePaths& keyOffPaths() {
  static const auto p = controls::strokePaths(
      {"M8 15m-4 0a4 4 0 1 0 8 0a4 4 0 1 0-8 0", "M11 12l8-8", "M16 7l2 2", "M4 4l16 16"});
  return p;
}
const controls::StrokePaths& noEntryPaths() {
  static const auto p = controls::strokePaths({"M12 12m-8 0a8 8 0 1 0 16 0a8 8 0 1 0-16 0", "M8 12h8"});
  return p;
}

El unblockButton(std::function<void()> onTap) {
  const auto& l = loc::l10n();
  return make<controls::PressScale>(
      {.child = make<Container>(
           {.padding = EdgeInsets::symmetric(14, 7),
            .decoration = BoxDecoration{.border = Border::all(WremColors::amber(), 1),
                                        .borderRadius = BorderRadius::circular(BSM::side)},
            .child = excludeSemantics(text(l.commonUnblock(), WremType::sans({.color = WremColors::amberText(),
                                                                               .size = 12.5,
                                                                               .weight = FontWeight::semiBold})))}),
       .onTap = std::move(onTap),
       .scale = BSM::unblockPress,
       .haptic = true,
       .label = l.commonUnblock()});
}

class BlockedScreenState final : public State<BlockedScreen> {
 public:
  void initState() override {
    flow_ = std::make_unique<BlockedFlow>(element().props.n, [this] {
      if (mounted()) setState();
    });
    rt::detach(flow_->load(), "blocked page: load");
  }
  void dispose() override { flow_.reset(); }

  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    El body = shrink();
    if (!flow_->loading()) body = flow_->empty() ? keyed(Key("empty"), empty()) : keyed(Key("list"), list());
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<controls::PageBar>({.title = l.blockedBlocked()}),
                                       Expanded(make<wide::DeskPage>({.child = make<controls::FadeSwap>({.child = body})}))}})});
  }

 private:
  El empty() {
    const auto& l = loc::l10n();
    El badge = make<Container>(
        {.alignment = Alignment::center,
         .decoration = BoxDecoration{.color = WremColors::surface2(), .shape = BoxShape::circle},
         .child = make<controls::StrokeIcon>(
             {.paths = noEntryPaths(), .size = BSM::emptyIcon, .colour = WremColors::text2(), .stroke = 1.8})});
    return make<SingleChildScrollView>(
        {.child = padding(EdgeInsets::symmetric(BSM::side, BSM::ring),
                          Column({.mainAxisSize = MainAxisSize::min,
                                  .children = {make<controls::StaggerIn>(
                                                   {.slot = 0,
                                                    .child = excludeSemantics(make<controls::BreathingRing>(
                                                        {.child = badge, .ring = BSM::ring, .core = BSM::badge}))}),
                                               vgap(BSM::emptyGap),
                                               make<controls::StaggerIn>(
                                                   {.slot = 1,
                                                    .child = make<Text>({.text = l.blockedNoOneIsBlocked(),
                                                                         .style = WremType::serif(
                                                                             17, {.color = WremColors::text2(),
                                                                                  .italic = true}),
                                                                         .align = TextAlign::center})})}}))});
  }

  El list() {
    std::vector<El> rows;
    int slot = 0;
    for (const BlockedContact& c : flow_->contacts()) rows.push_back(entry(c.id, slot++, contactRow(c)));
    for (const BlockedKeyEntry& k : flow_->keys()) rows.push_back(entry(blockedKeyEntry(k.x), slot++, keyRow(k)));
    return make<SingleChildScrollView>(
        {.padding = EdgeInsets::fromLTRB(BSM::side, BSM::rowGap, BSM::side, BSM::side),
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = std::move(rows)})});
  }

  // A row keyed by its busy entry: it folds away while its unblock runs and
  // ignores taps meanwhile.
  El entry(const std::string& busyEntry, int slot, El row) {
    const bool busy = flow_->busy(busyEntry);
    return keyed(Key(busyEntry),
                 make<controls::StaggerIn>(
                     {.slot = slot,
                      .child = make<controls::FadeFold>(
                          {.folding = busy, .child = make<IgnorePointer>({.ignoring = busy, .child = std::move(row)})})}));
  }

  std::function<void()> unblockOf(std::string busyEntry) {
    return [this, busyEntry] { rt::detach(flow_->unblock(busyEntry), "blocked page: unblock"); };
  }

  El contactRow(const BlockedContact& c) {
    const std::string shown = c.nickname && !c.nickname->empty() ? *c.nickname : c.id;
    std::vector<El> words{make<Text>({.text = shown,
                                      .style = WremType::sans({.color = WremColors::text(),
                                                               .size = BSM::name,
                                                               .weight = FontWeight::medium}),
                                      .softWrap = false,
                                      .overflow = TextOverflow::ellipsis,
                                      .maxLines = 1})};
    if (shown != c.id) words.push_back(text(c.id, WremType::mono(BSM::detail, {.color = WremColors::text3()})));
    return line(make<controls::VelmoAvatar>(
                    {.seed = c.id, .size = BSM::face, .choice = element().props.n->avatarOf(c.id)}),
                Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::start,
                        .children = std::move(words)}),
                unblockOf(c.id));
  }

  El keyRow(const BlockedKeyEntry& k) {
    const auto& l = loc::l10n();
    const std::string date = loc::dayMonthMaybeYear(loc::LocalTime::fromEpochMs(k.at));
    const std::optional<std::string> number = element().props.n->keyNumber(blockedKeyBytes(k.x));
    const std::string shown = number.value_or(k.x);
    El badge = make<Container>(
        {.alignment = Alignment::center,
         .decoration = BoxDecoration{.color = WremColors::rose().withOpacity(0.12), .shape = BoxShape::circle},
         .width = BSM::face,
         .height = BSM::face,
         .child = make<controls::StrokeIcon>(
             {.paths = keyOffPaths(), .size = BSM::keyIcon, .colour = WremColors::rose(), .stroke = 1.8})});
    El words = make<Semantics>(
        {.label = blockedKeyLabel(date, shown, number.has_value()),
         .container = true,
         .excludeSemantics = true,
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {text(l.blockedKey() + "  " + date,
                                            WremType::sans({.color = WremColors::text(),
                                                            .size = BSM::name,
                                                            .weight = FontWeight::medium})),
                                       make<Text>({.text = shown,
                                                   .style = WremType::mono(BSM::detail, {.color = WremColors::text3()}),
                                                   .direction = TextDirection::ltr,
                                                   .softWrap = false,
                                                   .overflow = TextOverflow::ellipsis,
                                                   .maxLines = 1})}})});
    return line(std::move(badge), std::move(words), unblockOf(blockedKeyEntry(k.x)));
  }

  El line(El lead, El words, std::function<void()> onUnblock) {
    return padding(EdgeInsets::symmetric(0, BSM::rowGap / 2),
                   Row({.children = {std::move(lead), hgap(BSM::nameGap), Expanded(std::move(words)),
                                     hgap(BSM::nameGap), unblockButton(std::move(onUnblock))}}));
  }

  std::unique_ptr<BlockedFlow> flow_;
};

}  // namespace

std::unique_ptr<StateBase> BlockedScreen::createState() const { return std::make_unique<BlockedScreenState>(); }

RoutePtr blockedRoute(std::shared_ptr<BlockedNeighbours> n) {
  return controls::wremRoute(make<BlockedScreen>({.n = std::move(n)}), RouteSettings{"blocked"});
}

}  // namespace velmo::screens
