#include "screens/add_contact_sheet.h"

#include <any>
#include <utility>

#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/qr_code.h"
#include "controls/sheet.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "screens/search_model.h"
#include "ui/animated.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using ASM = AddSheetMetrics;

namespace {

const controls::StrokePaths& addChevronPaths() {
  static const auto p = controls::strokePaths({"M9 6l6 6-6 6"});
  return p;
}

El addLine(const std::string& t, TextStyle style, TextAlign align = TextAlign::start) {
  return make<Text>(Text::Props{.text = t, .style = std::move(style), .align = align});
}

}  // namespace

class AddSheetState final : public State<AddSheet> {
 public:
  void initState() override {
    controller_ = element().props.controller;
    if (controller_) textListen_ = controller_->addListener([this] { setState(); });
    focusListen_ = focus_.changes().addListener([this] { setState(); });
    // Made at once: the field sits under its shake from the first frame, so
    // that a first shake does not move the field into another subtree.
    shake_ = AnimationController::create(vsync(), {.value = 0, .duration = Duration(ASM::shakeMs)});
  }

  void dispose() override {
    if (controller_) controller_->removeListener(textListen_);
    focus_.changes().removeListener(focusListen_);
    shake_->dispose();
  }

  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    const bool still = motionStill(ctx);
    const bool filled = controller_ && !controls::followTrimmed(controller_->text()).empty();
    std::vector<El> kids{controls::sheetHandle(), vgap(ASM::top),
                         addLine(l.homeAddSomeone(),
                              WremType::serif(ASM::title, {.color = WremColors::text(), .italic = true})),
                         vgap(ASM::gap),
                         addLine(loc::desktopFlag() ? l.appScanTheirCodeOrDesk() : l.appScanTheirCodeOr(),
                              WremType::sans({.color = WremColors::text2(), .size = ASM::line}))};
    kids.push_back(vgap(ASM::gapWide));
    if (element().props.scan) {
      kids.push_back(scanControl());
      kids.push_back(vgap(ASM::gap));
    }
    kids.push_back(field(still));
    kids.push_back(vgap(ASM::gap));
    kids.push_back(addControl(filled, still));
    kids.push_back(vgap(ASM::gapWide));
    kids.push_back(everyWayCard());
    return padding(EdgeInsets::fromLTRB(ASM::side, 0, ASM::side, ASM::bottom),
                   Column({.mainAxisSize = MainAxisSize::min,
                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                           .children = std::move(kids)}));
  }

 private:
  El scanControl() {
    const auto& l = loc::l10n();
    El bar = make<Container>(
        {.padding = EdgeInsets::symmetric(ASM::cardPad, 0),
         .decoration = BoxDecoration{.color = WremColors::amber(), .borderRadius = BorderRadius::circular(ASM::addRadius)},
         .height = ASM::addHeight,
         .child = Row({.mainAxisAlignment = MainAxisAlignment::center,
                       .spacing = ASM::gap,
                       .children = {make<controls::StrokeIcon>({.paths = controls::qrIconPaths(),
                                                                .size = ASM::cardIcon,
                                                                .colour = WremColors::onAmber(),
                                                                .stroke = ASM::iconStroke}),
                                    addLine(l.appScanTheirCode(),
                                         WremType::sans({.color = WremColors::onAmber(),
                                                         .size = ASM::addText,
                                                         .weight = FontWeight::semiBold}))}})});
    return make<controls::PressScale>({.child = excludeSemantics(bar),
                                       .onTap = [this] { choose(kAddScan); },
                                       .scale = ASM::addPress,
                                       .haptic = true,
                                       .label = l.appScanTheirCode()});
  }

  El field(bool still) {
    const auto& l = loc::l10n();
    const bool focused = focus_.hasFocus();
    EditableText::Props e;
    e.controller = controller_.get();
    e.focusNode = &focus_;
    e.style = WremType::mono(ASM::field, {.color = WremColors::text()});
    e.hint = l.appAVelmoLinkA();
    e.hintStyle = WremType::mono(ASM::field, {.color = WremColors::text3()});
    e.cursorColor = WremColors::amber();
    e.minLines = 1;
    e.maxLines = ASM::fieldMaxLines;
    e.action = TextInputAction::newline;
    e.direction = TextDirection::ltr;
    e.autocorrect = false;
    e.enableSuggestions = false;
    e.smartQuotes = false;
    e.semanticsLabel = l.appAVelmoLinkA();
    El input = make<controls::ShiftTapGuard>({.controller = controller_.get(), .child = make<EditableText>(std::move(e))});
    El box = make<AnimatedContainer>(
        {.padding = EdgeInsets::symmetric(ASM::fieldPadX, ASM::fieldPadY),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(focused ? WremColors::amber().withOpacity(ASM::focusedAlpha)
                                                                   : WremColors::line(),
                                                           focused ? ASM::borderFocused : ASM::border),
                                     .borderRadius = BorderRadius::circular(ASM::fieldRadius)},
         .duration = Duration(still ? 0 : ASM::lookMs),
         .child = input});
    auto s = shake_;
    return make<AnimatedBuilder>({.animation = s,
                                  .builder = [s](BuildContext&, const El& child) -> El {
                                    return Transform::translate(Offset(shakeOffset(s->value()), 0), child);
                                  },
                                  .child = box});
  }

  El addControl(bool filled, bool still) {
    const auto& l = loc::l10n();
    El look = make<AnimatedContainer>(
        {.alignment = Alignment::center,
         .decoration = BoxDecoration{.color = filled ? WremColors::amber() : WremColors::amber().withOpacity(0),
                                     .border = Border::all(WremColors::amber(), ASM::addBorder),
                                     .borderRadius = BorderRadius::circular(ASM::addRadius)},
         .height = ASM::addHeight,
         .duration = Duration(still ? 0 : ASM::lookMs),
         .child = addLine(l.appAddThem(), WremType::sans({.color = filled ? WremColors::onAmber() : WremColors::amberText(),
                                                       .size = ASM::addText,
                                                       .weight = FontWeight::semiBold}))});
    return make<controls::PressScale>({.child = excludeSemantics(look),
                                       .onTap = [this] { add(); },
                                       .scale = ASM::addPress,
                                       .haptic = true,
                                       .label = l.appAddThem()});
  }

  El everyWayCard() {
    const auto& l = loc::l10n();
    El words = Column({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::start,
                       .children = {addLine(l.appEveryWayToAdd(), WremType::sans({.color = WremColors::text(),
                                                                               .size = ASM::cardTitle,
                                                                               .weight = FontWeight::semiBold})),
                                    addLine(l.appShowYourCodeSend(),
                                         WremType::sans({.color = WremColors::text2(), .size = ASM::cardLine}))}});
    El card = make<Container>(
        {.padding = EdgeInsets::all(ASM::cardPad),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(WremColors::line(), ASM::border),
                                     .borderRadius = BorderRadius::circular(ASM::cardRadius)},
         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                       .spacing = ASM::cardGap,
                       .children = {make<controls::StrokeIcon>({.paths = controls::qrIconPaths(),
                                                                .size = ASM::cardIcon,
                                                                .colour = WremColors::amberText(),
                                                                .stroke = ASM::iconStroke}),
                                    Expanded(words),
                                    make<controls::StrokeIcon>({.paths = addChevronPaths(),
                                                                .size = ASM::chevron,
                                                                .colour = WremColors::text2(),
                                                                .stroke = ASM::iconStroke,
                                                                .mirror = true})}})});
    return make<controls::PressScale>({.child = excludeSemantics(card),
                                       .onTap = [this] { choose(kAddMine); },
                                       .haptic = true,
                                       .label = l.appEveryWayToAdd() + ", " + l.appShowYourCodeSend()});
  }

  void choose(const char* answer) {
    if (mounted()) controls::closeSheet(context(), std::string(answer));
  }

  // "Add them": with words in the field the sheet closes; with none the field
  // takes the focus and shakes.
  void add() {
    if (!mounted()) return;
    if (controller_ && !controls::followTrimmed(controller_->text()).empty()) {
      choose(kAddPaste);
      return;
    }
    focus_.requestFocus();
    if (motionStill(context())) return;
    rt::detach(shake_->forward(0.0), "add sheet shake");
  }

  std::shared_ptr<TextEditingController> controller_;
  FocusNode focus_{"add sheet field"};
  rt::ListenerId textListen_{}, focusListen_{};
  std::shared_ptr<AnimationController> shake_;
};

std::unique_ptr<StateBase> AddSheet::createState() const { return std::make_unique<AddSheetState>(); }

rt::Task<void> showAddContact(BuildContext& ctx, controls::LinkPlace place, std::shared_ptr<AddContactPort> port) {
  const auto& l = loc::l10n();
  if (port->linkedComputer()) {
    port->toast(l.linkedAddOnPhone());
    co_return;
  }
  // The controller outlives the sheet: the text is read once it has closed.
  auto controller = std::make_shared<TextEditingController>();
  const bool scan = port->camera();
  std::optional<std::string> answer;
  {
    auto shown = controls::showWremSheet<std::string>(
        ctx, [controller, scan](BuildContext&) -> El { return make<AddSheet>({.controller = controller, .scan = scan}); });
    answer = co_await shown;
  }
  if (!answer) co_return;
  BuildContext* here = place();
  if (!here) co_return;
  if (*answer == kAddMine) {
    auto opening = port->openMyAddress(*here);
    co_await opening;
    co_return;
  }
  std::string text;
  bool scanned = false;
  if (*answer == kAddScan) {
    std::optional<std::string> code;
    {
      auto scanning = port->scan(*here);
      code = co_await scanning;
    }
    if (!code) co_return;
    text = *code;
    scanned = true;
  } else {
    text = controls::followTrimmed(controller->text());
  }
  if (text.empty() || !place()) co_return;
  std::optional<std::string> message;
  {
    auto taking = port->take(place, std::move(text), scanned);
    message = co_await taking;
  }
  if (!message) co_return;
  {
    auto refreshing = port->refreshContacts();
    co_await refreshing;
  }
  if (place() && !message->empty()) port->toast(*message);
}

}  // namespace velmo::screens
