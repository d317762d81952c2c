#include "controls/design_text.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/design_kit.h"
#include "controls/announce.h"
#include "controls/breathing_ring.h"
#include "controls/copied_mark.h"
#include "controls/notice_banner.h"
#include "controls/press_scale.h"
#include "controls/shift_tap_guard.h"
#include "controls/text_helpers.h"
#include "controls/theme.h"
#include "controls/update_card.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls::design {

// The page's parts keep to a namespace of their own (the design page's helpers
// share this folder's unity build).
namespace text_parts {
namespace {

using namespace ui;

// The page's own sizes.
constexpr double kSide = 28;
constexpr double kFieldWidth = 380;
constexpr double kFieldRadius = 12;
constexpr double kMarkSize = 22;
constexpr double kMarkCell = 150;
constexpr double kRingOuter = 98;
constexpr double kRingCore = 66;
constexpr double kRingMark = 30;
constexpr int kArrivals = 3;
constexpr double kLeftColumn = 420;
constexpr double kBannerGap = 8;
constexpr const char* kCardVersion = "0.9.2";

const char* directionName(std::optional<TextDirection> d) {
  if (!d) return "follows its surroundings";
  return *d == TextDirection::rtl ? "right to left" : "left to right";
}

// One field in WrittenDir (and the desktop's Shift-click guard), with the
// direction it took written under it.
El directionField(const char* name, TextEditingController& c) {
  return sizedBox(
      kFieldWidth, std::nullopt,
      semanticsLabel(name, make<WrittenDir>({.controller = &c, .builder = [name, &c](std::optional<TextDirection> d) {
                                               BoxDecoration box;
                                               box.color = WremColors::surface2();
                                               box.border = Border::all(WremColors::line2(), 1);
                                               box.borderRadius = BorderRadius::circular(kFieldRadius);
                                               El field = make<EditableText>({.controller = &c,
                                                                              .style = WremType::sans({.size = 15}),
                                                                              .cursorColor = WremColors::amber(),
                                                                              .selectionColor = WremColors::amberSoft(),
                                                                              .direction = d,
                                                                              .semanticsLabel = name});
                                               return Column(
                                                   {.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                    .spacing = 6,
                                                    .children = {designLabel(name, WremType::sans({.color = WremColors::text2(),
                                                                                             .size = 12})),
                                                                 make<Container>({.padding = EdgeInsets::symmetric(14, 11),
                                                                                  .decoration = box,
                                                                                  .child = make<ShiftTapGuard>(
                                                                                      {.controller = &c, .child = field})}),
                                                                 designLabel(directionName(d),
                                                                       WremType::mono(10, {.color = WremColors::text3()}))}});
                                             }})));
}

El markCell(const char* name, int tick) {
  return sizedBox(kMarkCell, std::nullopt,
                  semanticsLabel(name, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                               .spacing = 8,
                                               .children = {make<CopiedMark>({.tick = tick, .size = kMarkSize}),
                                                            designLabel(name, WremType::sans({.color = WremColors::text2(),
                                                                                        .size = 12}))}})));
}

// The ring's mark: a small disc in the raised surface.
El ringMark() {
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.border = Border::all(WremColors::line2(), 1);
  d.borderRadius = BorderRadius::circular(kRingMark / 2);
  return make<Container>({.decoration = d, .width = kRingMark, .height = kRingMark});
}

// A button face on the accent.
El sayButton(std::function<void()> onTap) {
  BoxDecoration d;
  d.color = WremColors::amber();
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  return make<PressScale>(
      {.child = make<Container>({.padding = EdgeInsets::symmetric(22, 12),
                                 .decoration = d,
                                 .child = designLabel(kSayArrivalsLabel, WremType::sans({.color = WremColors::onAmber(),
                                                                                   .size = 14,
                                                                                   .weight = 600}))}),
       .onTap = std::move(onTap),
       .label = kSayArrivalsLabel,
       .radius = WremMetrics::buttonRadius});
}

// One banner, named for what it shows.
El bannerCell(const char* name, NoticeBanner::Props p) { return semanticsLabel(name, make<NoticeBanner>(std::move(p))); }

El banners(std::function<void()> onTap) {
  const ui::Duration delay(kTextPageBannerDelayMs);
  return Column(
      {.crossAxisAlignment = CrossAxisAlignment::stretch,
       .spacing = kBannerGap,
       .children = {bannerCell(kPlainBannerLabel, {.glyph = NoticeGlyph::clock,
                                                   .text = "Messages in this chat disappear after a day",
                                                   .tone = WremColors::green()}),
                    bannerCell(kTappableBannerLabel, {.glyph = NoticeGlyph::link,
                                                      .text = "A link was shared in this chat. Tap to see it",
                                                      .tone = WremColors::sky(),
                                                      .onTap = onTap}),
                    bannerCell(kClosableBannerLabel, {.glyph = NoticeGlyph::shield,
                                                      .text = "You have never talked to this person before",
                                                      .tone = WremColors::yellow(),
                                                      .textColour = WremColors::text(),
                                                      .onClose = [] {},
                                                      .closeTip = "Dismiss"}),
                    bannerCell(kDelayedBannerLabel, {.glyph = NoticeGlyph::people,
                                                     .text = "Introduced by a friend (came in after 0.6 s)",
                                                     .tone = WremColors::violet(),
                                                     .delay = delay})}});
}

class DesignTextPage final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class DesignTextPageState final : public State<DesignTextPage> {
 public:
  void initState() override {
    // Once on screen, the second copied mark is given its copy.
    if (View* v = context().view()) {
      v->addPostFrameCallback([this] {
        if (mounted()) setState([this] { ++copies_; });
      });
    }
    // The update card comes a little later, its arrow then playing.
    cardLater_ = rt::Timer::once(static_cast<std::int64_t>(kTextPageCardAfterMs), [this] {
      if (mounted()) setState([this] { card_ = true; });
    });
  }

  void dispose() override { cardLater_.cancel(); }

  El build(BuildContext&) override {
    El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                        .spacing = 6,
                        .children = {designLabel(kTextPageLabel, WremType::serif(34)),
                                     designLabel("WRITTEN DIRECTION · COPIED MARK · BREATHING RING · NOTICES",
                                           WremType::mono(10.5, {.color = WremColors::text2()}))}});
    El fields = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                     .spacing = 24,
                     .children = {directionField(kLatinFieldLabel, latin_), directionField(kArabicFieldLabel, arabic_),
                                  directionField(kPersianFieldLabel, persian_)}});
    El marks = Row({.children = {markCell(kBeforeCopyLabel, 0), markCell(kAfterCopyLabel, copies_)}});
    El ring = Row({.children = {make<BreathingRing>({.child = ringMark(), .ring = kRingOuter, .core = kRingCore})}});
    El say = Row({.children = {sayButton([this] { sayArrivals(context(), kArrivals); })}});
    El left = sizedBox(kLeftColumn, std::nullopt,
                       Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                               .spacing = 28,
                               .children = {designSection(kCopiedLabel, marks), designSection(kRingLabel, ring),
                                            designSection(kAnnounceLabel, say)}}));
    std::vector<El> notices = {banners([] {})};
    if (card_) {
      notices.push_back(semanticsLabel(
          kUpdateCardLabel, make<UpdateCard>({.version = kCardVersion, .onOpen = [] {}, .onDismiss = [] {}})));
    }
    El right = designSection(kNoticesLabel, Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                              .children = std::move(notices)}));
    El lower = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                    .spacing = 24,
                    .children = {std::move(left), Expanded(std::move(right))}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, designSection(kWrittenLabel, fields), std::move(lower)}});
    return semanticsLabel(kTextPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kSide),
                                                                  .child = std::move(body)})));
  }

 private:
  TextEditingController latin_{"Hello, and welcome"};
  TextEditingController arabic_{"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83"};  // مرحبا بك
  // 2024, then "سلام دنیا"
  TextEditingController persian_{"2024 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xAF\xD9\x86\xDB\x8C\xD8\xA7"};
  int copies_ = 0;
  bool card_ = false;
  rt::Timer cardLater_;
};

std::unique_ptr<StateBase> DesignTextPage::createState() const { return std::make_unique<DesignTextPageState>(); }

}  // namespace
}  // namespace text_parts

using namespace ui;

El designTextPage() { return wremThemed(buildWremTheme(), create<text_parts::DesignTextPage>()); }

El designTextApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return designTextPage(); }, {kTextPageName})}});
}

}  // namespace velmo::controls::design
