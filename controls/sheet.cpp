#include "controls/sheet.h"

#include <algorithm>
#include <utility>

#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/utf8.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

namespace {

// The pieces' own sizes.
constexpr double kTitleSize = 20;
constexpr double kLineSize = 13;
constexpr double kLineHeight = 1.45;
constexpr double kDetailSize = 11.5;
constexpr double kDetailHeight = 1.4;
constexpr double kStepSize = 12.5;
constexpr double kStepHeight = 1.5;
constexpr double kStepColumn = 22;
constexpr double kFigureSize = 12;
constexpr double kButtonMinHeight = 46;
constexpr double kButtonRadius = 13;
constexpr double kButtonSide = 12;
constexpr double kButtonUpDown = 6;
constexpr double kButtonLabel = 14;
constexpr double kWarnIcon = 17;
constexpr double kWarnGap = 7;
constexpr double kQuietPad = 10;
constexpr double kPressScale = 0.96;
constexpr double kChoiceScale = 0.98;
constexpr double kChoiceSide = 14;
constexpr double kChoiceUpDown = 12;
constexpr double kChoiceRadius = 12;
constexpr double kChoiceChosen = 1.2;
constexpr double kChoiceOther = 0.5;
constexpr double kCheckIcon = 16;
constexpr double kOutlineBorder = 1;
constexpr double kBoxRadius = 12;
constexpr double kBoxBorder = 0.5;
constexpr double kHintSize = 13;
constexpr double kMonoText = 14;
constexpr double kSansText = 15;
constexpr int kMultilineMost = 6;

// The rounded warning triangle and the check mark, in the 24-unit icon square.
const StrokePaths& warnPaths() {
  static const StrokePaths p = strokePaths(
      {"M10.3 3.9 L1.8 18 A2 2 0 0 0 3.5 21 L20.5 21 A2 2 0 0 0 22.2 18 L13.7 3.9 A2 2 0 0 0 10.3 3.9 Z",
       "M12 9 L12 13", "M12 17 L12.01 17"});
  return p;
}
const StrokePaths& checkPaths() {
  static const StrokePaths p = strokePaths({"M20 6 L9 17 L4 12"});
  return p;
}

El sheetText(const std::string& s, TextStyle st, std::optional<int> lines = std::nullopt,
             std::optional<TextAlign> align = std::nullopt) {
  Text::Props p{.text = s, .style = std::move(st), .align = align};
  if (lines) {
    p.maxLines = *lines;
    p.overflow = TextOverflow::ellipsis;
  }
  return make<Text>(std::move(p));
}

TextStyle lineStyle() { return WremType::sans({.height = kLineHeight, .size = kLineSize}); }

// The ceiling: the content in a scroll view of at most sheetCeiling's height,
// lifted by the keyboard, which the content itself no longer sees.
El ceiling(std::function<El(BuildContext&)> content) {
  return builder([content = std::move(content)](BuildContext& c) {
    ScreenInfo si = screenInfoOf(c);
    const double k = si.viewInsets.bottom;
    const double most = sheetCeiling(si.size.height, k, si.padding.top);
    ScreenInfo inner = si;
    inner.viewInsets.bottom = 0;
    El body = screenScope(inner, builder([content](BuildContext& cc) { return content(cc); }));
    body = make<ConstrainedBox>(
        {BoxConstraints{0, kInfinity, 0, most},
         make<SingleChildScrollView>({.physics = bouncingPhysics(), .primary = true, .child = std::move(body)})});
    return padding(EdgeInsets::fromLTRB(0, 0, 0, k), std::move(body));
  });
}

class ShutOnLockState final : public State<ShutOnLock> {
 public:
  void initState() override {
    auto guard = element().props.guard ? element().props.guard : appSignals();
    if (!guard) return;
    std::weak_ptr<bool> alive = alive_;
    cancel_ = guard->closeOnLock([this, alive] {
      if (alive.expired() || !mounted()) return;
      Route* r = routeOf(context());
      if (!r || !r->isActive() || !r->navigator()) return;
      r->navigator()->removeRoute(r->shared_from_this());
    });
  }
  void dispose() override {
    alive_.reset();
    if (cancel_) {
      auto c = std::move(cancel_);
      cancel_ = nullptr;
      c();
    }
  }
  El build(BuildContext&) override { return element().props.child; }

 private:
  std::function<void()> cancel_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

El maybeShut(bool shut, std::shared_ptr<AppSignals> guard, El child) {
  if (!shut) return child;
  return make<ShutOnLock>({.guard = std::move(guard), .child = std::move(child)});
}

El buttonBox(Color fill, El content) {
  BoxDecoration d;
  d.color = fill;
  d.borderRadius = BorderRadius::circular(kButtonRadius);
  return make<AnimatedContainer>({.alignment = Alignment::center,
                                  .padding = EdgeInsets::symmetric(kButtonSide, kButtonUpDown),
                                  .decoration = d,
                                  .constraints = BoxConstraints{0, kInfinity, kButtonMinHeight, kInfinity},
                                  .duration = motion::sheetButtonLook,
                                  .child = std::move(content)});
}

}  // namespace

// ---- The sheet -------------------------------------------------------------------------------------------------

double sheetCeiling(double height, double keyboard, double top) {
  return std::max(0.0, std::min(SheetMetrics::ceilingFraction * height,
                                height - keyboard - top - SheetMetrics::ceilingRoom));
}

void closeSheet(BuildContext& ctx, std::any value) {
  Route* r = routeOf(ctx);
  if (!r || !r->isCurrent() || !r->navigator()) return;
  r->navigator()->pop(std::move(value));
}

rt::Task<std::any> showWremSheetAny(BuildContext& ctx, std::function<El(BuildContext&)> content, WremSheetOptions o) {
  const bool dismissible = o.dismissible;
  const bool scroll = o.scroll;
  SheetOptions so;
  so.barrierColor = WremColors::ink().withOpacity(SheetMetrics::barrierAlpha);
  so.barrierLabel = o.label;
  so.maxWidth = SheetMetrics::maxWidth;
  so.maxHeightFraction = SheetMetrics::ceilingFraction;
  so.dismissible = dismissible;
  so.enableDrag = dismissible;
  so.enter = motion::sheetIn;
  so.exit = motion::sheetOut;
  so.builder = [content = std::move(content), dismissible, scroll](BuildContext& c) -> El {
    El body = scroll ? builder([content](BuildContext& cc) { return content(cc); }) : ceiling(content);
    // Escape closes a dismissible sheet as the barrier does; a notice keeps it.
    // The sheet's scope holds the focus until a field in it takes it; keys
    // bubble from either up to here.
    BuildContext* at = &c;
    El scope = make<FocusScope>({.debugLabel = "sheet", .autofocus = true, .child = body});
    return coloredBox(WremColors::surface2(),
                      make<Focus>({.debugLabel = "sheet keys",
                                   .skipTraversal = true,
                                   .onKeyEvent = [at, dismissible](FocusNode&, const KeyEvent& e) {
                                     if (e.logicalKey != keys::Escape || e.action == KeyAction::up) return false;
                                     if (dismissible) closeSheet(*at);
                                     return true;
                                   },
                                   .child = std::move(scope)}));
  };
  return showModalBottomSheet(ctx, std::move(so));
}

El sheetHandle() {
  BoxDecoration d;
  d.color = WremColors::line2();
  d.borderRadius = BorderRadius::circular(SheetMetrics::handleRadius);
  return padding(EdgeInsets::fromLTRB(0, SheetMetrics::handleAbove, 0, SheetMetrics::handleBelow),
                 center(make<Container>({.decoration = d,
                                         .width = SheetMetrics::handleWidth,
                                         .height = SheetMetrics::handleHeight})));
}

std::unique_ptr<StateBase> ShutOnLock::createState() const { return std::make_unique<ShutOnLockState>(); }

// ---- The pieces ------------------------------------------------------------------------------------------------

El sheetFrame(std::vector<El> children) {
  return builder([children = std::move(children)](BuildContext& c) {
    const ScreenInfo si = screenInfoOf(c);
    std::vector<El> all{sheetHandle(), vgap(SheetMetrics::frameGap)};
    for (const El& e : children) all.push_back(e);
    return padding(EdgeInsets::fromLTRB(SheetMetrics::frameSide, 0, SheetMetrics::frameSide,
                                        SheetMetrics::frameBottom + si.padding.bottom + si.viewInsets.bottom),
                   Column({.mainAxisSize = MainAxisSize::min,
                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                           .children = std::move(all)}));
  });
}

El sheetTitle(const std::string& text, std::optional<Color> color, std::optional<int> lines) {
  return make<Semantics>({.label = text,
                          .header = true,
                          .excludeSemantics = true,
                          .child = sheetText(text, WremType::serif(kTitleSize, {.color = color.value_or(WremColors::text())}),
                                             lines)});
}

El sheetLine(const std::string& text) { return sheetText(text, lineStyle()); }

El sheetDetail(const std::string& text) {
  return sheetText(text, WremType::sans({.height = kDetailHeight, .size = kDetailSize}));
}

El sheetStep(int number, const std::string& text) {
  const std::string n = loc::whole(number) + ".";
  TextStyle num = WremType::mono(kStepSize, {.color = WremColors::amberText()});
  num.height = kStepHeight;
  return make<Semantics>({.label = n + " " + text,
                          .excludeSemantics = true,
                          .child = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                                        .children = {sizedBox(kStepColumn, std::nullopt, sheetText(n, num)),
                                                     Expanded(sheetLine(text))}})});
}

El sheetPrimary(const std::string& label, std::function<void()> onTap, bool rose) {
  const Color ink = rose ? WremColors::text() : WremColors::onAmber();
  El words = sheetText(label, WremType::sans({.color = ink, .size = kButtonLabel, .weight = FontWeight::w600}),
                       std::nullopt, TextAlign::center);
  El content = rose ? Row({.mainAxisAlignment = MainAxisAlignment::center,
                           .mainAxisSize = MainAxisSize::min,
                           .children = {make<StrokeIcon>({.paths = warnPaths(), .size = kWarnIcon, .colour = ink}),
                                        hgap(kWarnGap), make<Flexible>({.child = words})}})
                    : words;
  return make<PressScale>({.child = buttonBox(rose ? WremColors::rose() : WremColors::amber(), std::move(content)),
                           .onTap = std::move(onTap),
                           .scale = kPressScale,
                           .haptic = true,
                           .label = label});
}

El sheetQuiet(const std::string& label, std::function<void()> onTap, std::optional<Color> color) {
  return make<PressScale>(
      {.child = padding(EdgeInsets::symmetric(0, kQuietPad),
                        center(sheetText(label, WremType::sans({.color = color.value_or(WremColors::text()),
                                                                .size = kLineSize}),
                                         std::nullopt, TextAlign::center))),
       .onTap = std::move(onTap),
       .scale = kPressScale,
       .haptic = true,
       .label = label});
}

El sheetOutline(const std::string& label, std::function<void()> onTap) {
  BoxDecoration d;
  d.border = Border::all(WremColors::line2(), kOutlineBorder);
  d.borderRadius = BorderRadius::circular(kButtonRadius);
  return make<PressScale>(
      {.child = make<Container>(
           {.alignment = Alignment::center,
            .padding = EdgeInsets::symmetric(kButtonSide, kButtonUpDown),
            .decoration = d,
            .constraints = BoxConstraints{0, kInfinity, kButtonMinHeight, kInfinity},
            .child = sheetText(label, WremType::sans({.size = kButtonLabel, .weight = FontWeight::w600}),
                               std::nullopt, TextAlign::center)}),
       .onTap = std::move(onTap),
       .scale = kPressScale,
       .haptic = true,
       .label = label});
}

// ---- Questions -------------------------------------------------------------------------------------------------

El confirmSheetBody(BuildContext& ctx, const ConfirmSheet& s) {
  BuildContext* at = &ctx;
  std::vector<El> items{sheetTitle(s.title, s.rose ? std::optional<Color>(WremColors::roseText()) : std::nullopt,
                                   s.titleLines)};
  if (s.figure) {
    items.push_back(vgap(8));
    items.push_back(sheetText(*s.figure, WremType::mono(kFigureSize, {.color = WremColors::amberText()})));
  }
  items.push_back(vgap(8));
  items.push_back(sheetLine(s.line));
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    items.push_back(vgap(i == 0 ? 10 : 8));
    items.push_back(sheetStep(int(i) + 1, s.steps[i]));
  }
  if (s.detail) {
    items.push_back(vgap(s.steps.empty() ? 6 : 12));
    items.push_back(sheetDetail(*s.detail));
  }
  items.push_back(vgap(16));
  items.push_back(sheetPrimary(s.confirm, [at] { closeSheet(*at, true); }, s.rose));
  items.push_back(vgap(6));
  items.push_back(sheetQuiet(s.keep.value_or(loc::l10n().confirmSheetKeep()), [at] { closeSheet(*at, false); }));
  return maybeShut(s.shutOnLock, s.guard, sheetFrame(std::move(items)));
}

rt::Task<bool> showConfirmSheet(BuildContext& ctx, ConfirmSheet s) {
  auto shown = showWremSheet<bool>(ctx, [s](BuildContext& c) { return confirmSheetBody(c, s); });
  std::optional<bool> v = co_await shown;
  co_return v.value_or(false);
}

rt::Task<void> showNoticeSheet(BuildContext& ctx, NoticeSheet s) {
  auto shown = showWremSheetAny(
      ctx,
      [s](BuildContext& c) {
        BuildContext* at = &c;
        return maybeShut(s.shutOnLock, s.guard,
                         sheetFrame({sheetTitle(s.title, std::nullopt, s.titleLines), vgap(8), sheetLine(s.line),
                                     vgap(16), sheetPrimary(s.button, [at] { closeSheet(*at); })}));
      },
      {.dismissible = false});
  co_await shown;
}

TextInputFormatter utf16Limit(int n) {
  return [n](const TextEditingValue& old, const TextEditingValue& next) -> std::optional<TextEditingValue> {
    const std::size_t len = rt::utf16Length(next.text);
    if (len > std::size_t(n) && len > rt::utf16Length(old.text)) return std::nullopt;
    return next;
  };
}

rt::Task<std::optional<std::string>> showInputSheet(BuildContext& ctx, InputSheet s) {
  auto shown = showWremSheet<std::string>(
      ctx,
      [s](BuildContext& c) -> El {
        BuildContext* at = &c;
        return make<OwnedText>(
            {.initial = s.initial,
             .builder = [s, at](BuildContext&, TextEditingController& text) -> El {
               TextEditingController* tc = &text;
               std::vector<El> items{sheetTitle(s.title)};
               if (s.line) {
                 items.push_back(vgap(6));
                 items.push_back(sheetLine(*s.line));
               }
               items.push_back(vgap(14));
               El field = make<WrittenDir>({.controller = tc, .builder = [s, tc, at](std::optional<TextDirection> dir) {
                 EditableText::Props f;
                 f.controller = tc;
                 f.style = s.mono ? WremType::mono(kMonoText) : WremType::sans({.size = kSansText});
                 f.style.color = WremColors::text();
                 f.hint = s.hint;
                 f.hintStyle = WremType::mono(kHintSize, {.color = WremColors::text3()});
                 f.cursorColor = WremColors::amber();
                 f.autofocus = true;
                 f.direction = dir;
                 f.semanticsLabel = s.hint.empty() ? s.title : s.hint;
                 f.autocorrect = !s.mono;
                 f.enableSuggestions = !s.mono;
                 f.inputFormatters.push_back(UnmarkedInput{});
                 if (s.multiline) {
                   f.minLines = 1;
                   f.maxLines = kMultilineMost;
                   f.action = TextInputAction::newline;
                 } else {
                   f.maxLines = 1;
                   f.inputFormatters.push_back(utf16Limit(s.maxLength));
                   f.action = TextInputAction::done;
                   f.onSubmitted = [at](const std::string& t) { closeSheet(*at, t); };
                 }
                 El e = make<EditableText>(std::move(f));
                 e = make<ShiftTapGuard>({.controller = tc, .child = std::move(e)});
                 return dir ? provide(*dir, std::move(e)) : e;
               }});
               BoxDecoration box;
               box.borderRadius = BorderRadius::circular(kBoxRadius);
               box.border = Border::all(WremColors::line2(), kBoxBorder);
               items.push_back(make<Container>({.padding = EdgeInsets::symmetric(14, 2),
                                                .decoration = box,
                                                .child = std::move(field)}));
               items.push_back(vgap(12));
               items.push_back(sheetPrimary(s.save.value_or(loc::l10n().inputSheetSave()),
                                            [at, tc] { closeSheet(*at, tc->text()); }, s.rose));
               items.push_back(vgap(6));
               items.push_back(sheetQuiet(loc::l10n().inputSheetCancel(), [at] { closeSheet(*at); }));
               return make<SingleChildScrollView>({.physics = bouncingPhysics(),
                                                   .primary = true,
                                                   .child = sheetFrame(std::move(items))});
             }});
      },
      {.scroll = true});
  std::optional<std::string> v = co_await shown;
  co_return v;
}

namespace detail {

rt::Task<std::optional<int>> choiceSheetIndex(BuildContext& ctx, std::vector<std::string> labels,
                                              std::optional<int> current, std::string line, std::string title) {
  auto shown = showWremSheet<int>(ctx, [labels, current, line, title](BuildContext& c) {
    BuildContext* at = &c;
    std::vector<El> items{sheetTitle(title), vgap(8), sheetLine(line), vgap(14)};
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const bool chosen = current && *current == int(i);
      BoxDecoration d;
      d.color = WremColors::surface3();
      d.borderRadius = BorderRadius::circular(kChoiceRadius);
      d.border = chosen ? Border::all(WremColors::amber(), kChoiceChosen) : Border::all(WremColors::line(), kChoiceOther);
      TextStyle st = WremType::sans({.size = kButtonLabel, .weight = FontWeight::w600});
      std::vector<El> row{Expanded(sheetText(labels[i], st))};
      if (chosen) row.push_back(make<StrokeIcon>({.paths = checkPaths(), .size = kCheckIcon, .colour = WremColors::amber()}));
      const int index = int(i);
      items.push_back(make<PressScale>(
          {.child = make<Container>({.padding = EdgeInsets::symmetric(kChoiceSide, kChoiceUpDown),
                                     .decoration = d,
                                     .child = Row({.children = std::move(row)})}),
           .onTap = [at, index] { closeSheet(*at, index); },
           .scale = kChoiceScale,
           .haptic = true,
           .label = labels[i]}));
      items.push_back(vgap(8));
    }
    return sheetFrame(std::move(items));
  });
  std::optional<int> v = co_await shown;
  co_return v;
}

}  // namespace detail

rt::Task<std::optional<std::string>> showChangeOrRemoveSheet(BuildContext& ctx, std::string change, std::string line,
                                                             std::string remove, std::string title,
                                                             std::optional<std::string> more) {
  auto shown = showWremSheet<std::string>(ctx, [=](BuildContext& c) {
    BuildContext* at = &c;
    std::vector<El> items{sheetTitle(title), vgap(8), sheetLine(line), vgap(16),
                          sheetPrimary(change, [at] { closeSheet(*at, std::string("change")); })};
    if (more) {
      items.push_back(vgap(8));
      items.push_back(sheetOutline(*more, [at] { closeSheet(*at, std::string("more")); }));
    }
    items.push_back(vgap(6));
    items.push_back(sheetQuiet(remove, [at] { closeSheet(*at, std::string("remove")); }, WremColors::roseText()));
    return sheetFrame(std::move(items));
  });
  std::optional<std::string> v = co_await shown;
  co_return v;
}

rt::Task<std::optional<std::string>> showConfirmOrMoreSheet(BuildContext& ctx, ConfirmOrMoreSheet s) {
  auto shown = showWremSheet<std::string>(ctx, [s](BuildContext& c) {
    BuildContext* at = &c;
    std::vector<El> items{sheetTitle(s.title, s.rose ? std::optional<Color>(WremColors::roseText()) : std::nullopt),
                          vgap(8), sheetLine(s.line)};
    if (s.detail) {
      items.push_back(vgap(6));
      items.push_back(sheetDetail(*s.detail));
    }
    items.push_back(vgap(16));
    items.push_back(sheetPrimary(s.confirm, [at] { closeSheet(*at, std::string("yes")); }, s.rose));
    items.push_back(vgap(8));
    items.push_back(sheetOutline(s.more, [at] { closeSheet(*at, std::string("more")); }));
    items.push_back(vgap(6));
    items.push_back(sheetQuiet(loc::l10n().confirmSheetKeep(), [at] { closeSheet(*at); }));
    return maybeShut(s.shutOnLock, s.guard, sheetFrame(std::move(items)));
  });
  std::optional<std::string> v = co_await shown;
  co_return v;
}

// ---- The take-name question ------------------------------------------------------------------------------------

std::function<BuildContext*()>& rootSheetContext() {
  static auto* f = new std::function<BuildContext*()>([]() -> BuildContext* { return nullptr; });
  return *f;
}

rt::Task<bool> askTakeNameSheet(TakeNameAsk a) {
  BuildContext* ctx = rootSheetContext() ? rootSheetContext()() : nullptr;
  if (!ctx) co_return false;
  auto signals = appSignals();
  if (!signals || signals->locked()) co_return false;
  const auto& l = loc::l10n();
  ConfirmSheet s{.line = a.chat      ? l.nameTakenChatLine()
                         : a.tombed  ? l.nameTakenTombLineShown()
                         : a.deleted ? l.nameTakenDeletedLine()
                                     : l.nameTakenLine(),
                 .title = l.nameTakenTitle(),
                 .confirm = l.nameTakenUse(),
                 .figure = a.words,
                 .keep = l.nameTakenKeep(),
                 .rose = a.chat,
                 .shutOnLock = true,
                 .titleLines = 2};
  auto asked = showConfirmSheet(*ctx, std::move(s));
  const bool yes = co_await asked;
  co_return yes;
}

std::function<rt::Task<bool>(TakeNameAsk)>& askTakeName() {
  static auto* f = new std::function<rt::Task<bool>(TakeNameAsk)>([](TakeNameAsk a) { return askTakeNameSheet(std::move(a)); });
  return *f;
}

}  // namespace velmo::controls
