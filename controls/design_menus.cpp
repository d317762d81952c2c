#include "controls/design_menus.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/design_kit.h"
#include "controls/clip_drop.h"
#include "controls/desk_menu.h"
#include "controls/key_ring.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "controls/toast.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

namespace menus_page {

using namespace ui;

// The page's own sizes.
constexpr double kSide = 28;
constexpr double kFrameWidth = 392;
constexpr double kToastFrameHeight = 120;
constexpr Size kWindow{392, 290};
constexpr double kGap = 24;
constexpr double kMarker = 8;
constexpr double kFrameRadius = 10;
constexpr double kGlyphStroke = 1.7;

BoxDecoration frame() {
  BoxDecoration d;
  d.color = WremColors::surface();
  d.borderRadius = BorderRadius::circular(kFrameRadius);
  d.border = Border::all(WremColors::line2(), 1);
  return d;
}

// A line glyph in the 24-unit icon square.
class LineGlyph final : public CustomPainter {
 public:
  LineGlyph(const char* path, Color c) : path_(path), color_(c) {}
  void paint(Canvas& canvas, Size size) override {
    canvas.save();
    canvas.scale(size.width / WremMetrics::iconGrid);
    canvas.drawPath(parseSvgPath(path_), Paint::stroke(color_, kGlyphStroke, StrokeCap::round, StrokeJoin::round));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto& o = static_cast<const LineGlyph&>(old);
    return o.path_ != path_ || o.color_ != color_;
  }

 private:
  const char* path_;
  Color color_;
};

MenuGlyph glyph(const char* path) {
  return [path](Color c, double size) {
    return make<CustomPaint>({.painter = std::make_shared<LineGlyph>(path, c), .size = Size{size, size}});
  };
}

const char* const kReply = "M9 7L4 12l5 5M4 12h11a5 5 0 0 1 5 5v1";
const char* const kCopy = "M8 8h11v11H8zM5 16V5h11";
const char* const kPin = "M12 16v6M7 3h10l-2 6 3 4H6l3-4z";
const char* const kBell = "M6 16v-5a6 6 0 0 1 12 0v5l2 2H4zM10 21h4";
const char* const kForward = "M15 7l5 5-5 5M20 12H9a5 5 0 0 0-5 5v1";
const char* const kTrash = "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13";

DeskMenuGroups messageGroups() {
  auto none = [] {};
  return {{{.icon = glyph(kReply), .label = "Reply", .onTap = none},
           {.icon = glyph(kCopy), .label = "Copy text", .onTap = none},
           {.icon = glyph(kPin), .label = "Pin", .onTap = none, .ticked = true},
           {.icon = glyph(kBell), .label = "Mute", .onTap = none, .ticked = false}},
          {{.icon = glyph(kTrash), .label = "Delete", .onTap = none, .danger = true}}};
}

DeskMenuGroups notedGroups() {
  auto none = [] {};
  return {{{.icon = glyph(kPin), .label = "Pin to top", .onTap = none, .ticked = true},
           {.icon = glyph(kForward), .label = "Forward", .detail = "Offline until Tor is up"},
           {.icon = glyph(kCopy), .label = "Copy invite", .detail = "Cleared after a minute", .onTap = none}},
          {},
          {{.icon = glyph(kTrash), .label = "Delete chat", .onTap = none, .danger = true}}};
}

struct Specimen {
  const char* name;
  std::optional<Offset> at;       // left to right; mirrored right to left
  std::optional<Rect> anchor;
  bool reactions = false;
  bool noted = false;
};

const std::array<Specimen, 6>& specimens() {
  static const std::array<Specimen, 6> s = {{
      {kAtTopStart, Offset{28, 22}, std::nullopt},
      {kAtRightEdge, Offset{362, 34}, std::nullopt},
      {kAtBottom, Offset{150, 276}, std::nullopt},
      {kUnderRow, std::nullopt, Rect::fromLTWH(20, 30, 250, 36)},
      {kWithReactions, Offset{60, 14}, std::nullopt, true},
      {kWithNote, Offset{40, 10}, std::nullopt, false, true},
  }};
  return s;
}

// One small window with the pointer (or the focused row) and the menu opened there.
El specimenWindow(const Specimen& s, bool rtl) {
  const auto mirror = [rtl](Offset o) { return rtl ? Offset{kWindow.width - o.dx, o.dy} : o; };
  const auto mirrorRect = [rtl](Rect r) {
    return rtl ? Rect::fromLTWH(kWindow.width - r.right, r.top, r.width(), r.height()) : r;
  };
  std::optional<Offset> at = s.at ? std::optional<Offset>(mirror(*s.at)) : std::nullopt;
  std::optional<Rect> anchor = s.anchor ? std::optional<Rect>(mirrorRect(*s.anchor)) : std::nullopt;

  std::vector<El> layers;
  if (anchor) {
    BoxDecoration row;
    row.color = WremColors::surface3();
    row.borderRadius = BorderRadius::circular(WremMenuMetrics::rowRadius);
    row.border = Border::all(WremColors::amber(), 2);
    layers.push_back(make<Positioned>({.left = anchor->left, .top = anchor->top, .width = anchor->width(),
                                       .height = anchor->height(),
                                       .child = make<DecoratedBox>({.decoration = row})}));
  }
  if (at) {
    BoxDecoration dot;
    dot.color = WremColors::amber();
    dot.shape = BoxShape::circle;
    layers.push_back(make<Positioned>({.left = at->dx - kMarker / 2, .top = at->dy - kMarker / 2, .width = kMarker,
                                       .height = kMarker, .child = make<DecoratedBox>({.decoration = dot})}));
  }
  DeskMenuExtras extras;
  if (s.reactions) extras.reactions = DeskReactions{.current = kDeskReactionEmoji[1], .onPick = [](const std::string&) {}};
  if (s.noted) extras.note = "Messages in this chat vanish after a day.";
  El menu = make<DeskMenu>({.label = std::string(s.name) + " menu",
                            .groups = s.noted ? notedGroups() : messageGroups(),
                            .reactions = extras.reactions,
                            .note = extras.note,
                            .close = [] {}});
  layers.push_back(make<CustomSingleChildLayout>(
      {.delegate = std::make_shared<DeskMenuPlace>(at, anchor, rtl ? TextDirection::rtl : TextDirection::ltr),
       .child = menu}));
  El window = make<Container>({.decoration = frame(),
                               .width = kWindow.width,
                               .height = kWindow.height,
                               .clip = true,
                               .child = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)})});
  return semanticsLabel(s.name, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                        .spacing = 6,
                                        .children = {designLabel(s.name, WremType::sans({.color = WremColors::text2(),
                                                                                    .size = 12})),
                                                     window}}));
}

El menuGrid(bool rtl) {
  std::vector<El> cells;
  for (const Specimen& s : specimens()) cells.push_back(specimenWindow(s, rtl));
  El grid = make<Wrap>({.spacing = kGap, .runSpacing = kGap, .children = std::move(cells)});
  return directionality(rtl ? TextDirection::rtl : TextDirection::ltr, grid);
}

// One toast at a point of its motion in a frame as wide as a small window.
El toastFrame(const char* name, const char* text, double v, double dragY) {
  El pose = toastPose(toastFace(text), v, false, dragY, false);
  El box = make<Container>({.decoration = frame(),
                            .width = kFrameWidth,
                            .height = kToastFrameHeight,
                            .clip = true,
                            .child = make<Stack>({.children = {make<Positioned>({.left = WremMetrics::toastSide,
                                                                                 .top = 36,
                                                                                 .right = WremMetrics::toastSide,
                                                                                 .child = pose})}})});
  return semanticsLabel(name, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .spacing = 6,
                                      .children = {designLabel(name, WremType::sans({.color = WremColors::text2(),
                                                                               .size = 12})),
                                                   box}}));
}

El toasts() {
  return Row({.spacing = kGap,
              .children = {toastFrame(kToastEnteringLabel, "Invite link copied", 0.35, 0),
                           toastFrame(kToastRestingLabel, "Settings saved", 1, 0),
                           toastFrame(kToastDraggedLabel, "Pair code copied", 1, -22)}});
}

El tryButton(const char* text, std::function<void()> onTap) {
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.border = Border::all(WremColors::line2(), 1);
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  return make<PressScale>({.child = make<Container>({.padding = EdgeInsets::symmetric(18, 10),
                                                     .decoration = d,
                                                     .child = designLabel(text, WremType::sans({.size = 13, .weight = 600}))}),
                           .onTap = std::move(onTap),
                           .label = text,
                           .radius = WremMetrics::buttonRadius});
}

// The try-out row: a target with a real menu, the last choice, a copy, its clear and a toast.
class TryOut final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class TryOutState final : public State<TryOut> {
 public:
  El build(BuildContext& ctx) override {
    BuildContext* at = &ctx;
    auto open = [this] {
      auto choose = [this](std::string what) {
        return [this, what] {
          if (mounted()) setState([&] { chose_ = what; });
        };
      };
      DeskMenuGroups groups = {{{.icon = glyph(kPin), .label = "Pin", .onTap = choose("Pin"), .ticked = true},
                                {.icon = glyph(kBell), .label = "Mute", .onTap = choose("Mute"), .ticked = false},
                                {.icon = glyph(kForward), .label = "Forward", .detail = "Offline"}},
                               {{.icon = glyph(kTrash), .label = "Delete", .onTap = choose("Delete"), .danger = true}}};
      rt::detach(showDeskMenu(context(), [groups](BuildContext&) { return groups; }, kTryMenuLabel), "try-out menu");
    };
    El target = make<Container>({.padding = EdgeInsets::symmetric(18, 12),
                                 .decoration = frame(),
                                 .child = designLabel(kTryTarget, WremType::sans({.color = WremColors::text2(), .size = 13}))});
    // A click gives the target the focus, so the keyboard's Menu key opens its menu under it.
    auto focus = [this] {
      if (auto* ring = ring_.currentState<KeyRingState>()) ring->focusNode().requestFocus();
    };
    target = make<GestureDetector>({.onTap = focus, .onSecondaryTap = open, .child = target});
    target = make<KeyRing>(Key(ring_), {.child = semanticsLabel(kTryTarget, target),
                            .onActivate = open,
                            .radius = BorderRadius::circular(kFrameRadius),
                            .onMenu = open});
    return Row({.spacing = kGap,
                .children = {target, designLabel(kChosePrefix + chose_, WremType::sans({.size = 13})),
                             tryButton(kCopyLabel, [] { rt::detach(copySensitive(kSecretSample), "try-out copy"); }),
                             tryButton(kClearLabel,
                                       [] { rt::detach(_clearIfOurs(clipDigest(kSecretSample)), "try-out clear"); }),
                             tryButton(kToastLabel, [at] { showWremToast(*at, kToastText); })}});
  }

 private:
  std::string chose_ = "nothing";
  GlobalKey ring_{"try-out target"};
};

std::unique_ptr<StateBase> TryOut::createState() const { return std::make_unique<TryOutState>(); }

El page() {
  return builder([](BuildContext&) {
    El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                        .spacing = 6,
                        .children = {designLabel(kMenusPageLabel, WremType::serif(34)),
                                     designLabel("TOAST · POINTER · EDGES · KEYBOARD · REACTIONS · RTL",
                                           WremType::mono(10.5, {.color = WremColors::text2()}))}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, designSection(kTryLabel, create<TryOut>()), designSection(kToastsLabel, toasts()),
                                   designSection(kMenusLtrLabel, menuGrid(false)),
                                   designSection(kMenusRtlLabel, menuGrid(true))}});
    return semanticsLabel(kMenusPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kSide),
                                                                  .child = std::move(body)})));
  });
}

}  // namespace menus_page

using namespace menus_page;

El menusPage() { return wremThemed(buildWremTheme(), page()); }

El menusApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return menusPage(); }, {kMenusPageName})}});
}

}  // namespace velmo::controls::design
