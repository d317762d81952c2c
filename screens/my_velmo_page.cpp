// The address page drawn from its plain state: the head, the three folding
// cards (in person, at a distance, by handle) and the handle row.
#include <cmath>
#include <utility>

#include "controls/avatar.h"
#include "controls/copied_mark.h"
#include "controls/entrance.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/qr_code.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "screens/my_velmo_screen.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using MVM = MyVelmoMetrics;

double myVelmoSide(double width) {
  if (width - 2 * MVM::side > MVM::column) return (width - MVM::column) / 2;
  return MVM::side;
}

namespace {

const controls::StrokePaths& mvSend() {
  static const auto p = controls::strokePaths({"M4 12l16-8-6 16-3-7z", "M11 13l9-9"});
  return p;
}
const controls::StrokePaths& mvAt() {
  static const auto p = controls::strokePaths({"M12 12m-4 0a4 4 0 1 0 8 0a4 4 0 1 0-8 0",
                                               "M16 12v1.5a2.5 2.5 0 0 0 5 0V12a9 9 0 1 0-3.5 7.1"});
  return p;
}
const controls::StrokePaths& mvDial() {
  static const auto p = controls::strokePaths({"M6 5h.01", "M12 5h.01", "M18 5h.01", "M6 11h.01", "M12 11h.01",
                                               "M18 11h.01", "M6 17h.01", "M12 17h.01", "M18 17h.01"});
  return p;
}
const controls::StrokePaths& mvChevronDown() {
  static const auto p = controls::strokePaths({"M6 9l6 6 6-6"});
  return p;
}
const controls::StrokePaths& mvChevronEnd() {
  static const auto p = controls::strokePaths({"M9 6l6 6-6 6"});
  return p;
}

El mvIcon(const controls::StrokePaths& paths, double size, Color colour, bool mirror = false) {
  return make<controls::StrokeIcon>({.paths = paths, .size = size, .colour = colour, .stroke = MVM::iconStroke,
                                     .mirror = mirror});
}

El mvText(const std::string& t, TextStyle style, TextAlign align = TextAlign::start, int maxLines = 0) {
  Text::Props p{.text = t, .style = std::move(style), .align = align};
  if (maxLines > 0) {
    p.maxLines = maxLines;
    p.overflow = TextOverflow::ellipsis;
  }
  return make<Text>(std::move(p));
}

El mvLine(const std::string& t, TextAlign align = TextAlign::start) {
  return mvText(t, WremType::sans({.color = WremColors::text2(), .size = MVM::note}), align);
}

// A filled button of the page; disabled without an action.
El mvButton(const std::string& label, std::function<void()> onTap) {
  const bool on = static_cast<bool>(onTap);
  El look = make<Container>(
      {.alignment = Alignment::center,
       .decoration = BoxDecoration{.color = on ? WremColors::amber() : WremColors::amber().withOpacity(0.35),
                                   .borderRadius = BorderRadius::circular(MVM::buttonRadius)},
       .height = MVM::button,
       .child = mvText(label, WremType::sans({.color = WremColors::onAmber(),
                                              .size = MVM::buttonText,
                                              .weight = FontWeight::semiBold}))});
  return make<controls::PressScale>(
      {.child = excludeSemantics(look), .onTap = std::move(onTap), .scale = MVM::press, .label = label});
}

// A small secondary tile: icon, label and an optional second line; enabled
// only with an action.
El mvGhost(const controls::StrokePaths& icon, const std::string& label, std::optional<std::string> second,
           std::function<void()> onTap) {
  const bool on = static_cast<bool>(onTap);
  std::vector<El> words{mvText(label, WremType::sans({.color = on ? WremColors::text() : WremColors::text3(),
                                                      .size = MVM::ghostLabel,
                                                      .weight = FontWeight::medium}))};
  if (second) words.push_back(mvText(*second, WremType::mono(MVM::ghostLine, {.color = WremColors::text2()})));
  El tile = make<Container>(
      {.padding = EdgeInsets::all(MVM::ghostPad),
       .decoration = BoxDecoration{.border = Border::all(WremColors::line(), MVM::border),
                                   .borderRadius = BorderRadius::circular(MVM::ghostRadius)},
       .child = Row({.mainAxisAlignment = second ? MainAxisAlignment::start : MainAxisAlignment::center,
                     .spacing = MVM::gap,
                     .children = {mvIcon(icon, MVM::ghostIcon, on ? WremColors::amberText() : WremColors::text3()),
                                  Column({.mainAxisSize = MainAxisSize::min,
                                          .crossAxisAlignment = CrossAxisAlignment::start,
                                          .children = std::move(words)})}})});
  return make<controls::PressScale>({.child = excludeSemantics(tile),
                                     .onTap = std::move(onTap),
                                     .haptic = true,
                                     .label = second ? label + ", " + *second : label});
}

}  // namespace

class MyVelmoScreenState final : public State<MyVelmoScreen> {
 public:
  void initState() override {
    state_ = std::make_unique<MyVelmoState>(element().props.port);
    changed_ = state_->addListener([this] {
      if (mounted()) setState();
    });
    effects_ = state_->effects().listen([this](const MyVelmoEffect& e) { play(e); });
    state_->open();
  }

  void dispose() override {
    *alive_ = false;
    effects_.cancel();
    state_->removeListener(changed_);
    state_->close();
  }

  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    El list = make<LayoutBuilder>({.builder = [this](BuildContext& c, const BoxConstraints& box) -> El {
      const double side = myVelmoSide(box.hasBoundedWidth() ? box.maxWidth : MVM::column);
      return make<SingleChildScrollView>(
          {.child = padding(EdgeInsets::fromLTRB(side, MVM::top, side, MVM::bottom),
                            Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                    .children = controls::staggerAll(entries(c))}))});
    }});
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<controls::PageBar>({.title = l.homeAddSomeone()}), Expanded(list)}})});
  }

 private:
  std::vector<El> entries(BuildContext& ctx) {
    const auto& l = loc::l10n();
    return {head(),
            wayCard(ctx, AddWay::here, l.myVelmoTheyReHereWith(),
                    loc::desktopFlag() ? l.myVelmoPointYourPhonesAtDesk() : l.myVelmoPointYourPhonesAt(), controls::qrIconPaths(),
                    hereBody()),
            wayCard(ctx, AddWay::away, l.myVelmoTheyReSomewhereElse(), l.myVedadAendThemALink(), mvSend(), awayBody()),
            padding(EdgeInsets::fromLTRB(4, 0, 4, MVM::gapWide), mvLine(l.myVelmoIfThisLinkEnds())),
            wayCard(ctx, AddWay::handle, l.myVelmoIKnowTheirHandle(), l.myVelmoTypeTheNameThey(), mvAt(), handleBody()),
            padding(EdgeInsets::fromLTRB(4, 0, 4, MVM::gapWide), mvLine(l.myVelmoAlreadyShareAFriend())),
            handleRow()};
  }

  El head() {
    const auto& l = loc::l10n();
    std::vector<El> kids{
        center(make<controls::VelmoAvatar>({.seed = state_->faceSeed(),
                                            .size = MVM::face,
                                            .choice = state_->avatar() ? std::optional<std::int64_t>(*state_->avatar())
                                                                       : std::nullopt})),
        vgap(MVM::gap),
        mvText(state_->idLine(), WremType::mono(MVM::id, {.color = WremColors::amberText(), .weight = FontWeight::semiBold}),
               TextAlign::center)};
    if (auto h = state_->handle()) {
      kids.push_back(mvText(loc::ltr("@" + *h), WremType::mono(MVM::handle, {.color = WremColors::text2()}),
                            TextAlign::center));
    }
    kids.push_back(vgap(MVM::gap));
    kids.push_back(mvLine(l.myVelmoVelmoDoesnTScan(), TextAlign::center));
    kids.push_back(vgap(MVM::gapWide));
    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(kids)});
  }

  // A folding card: its head toggles it; the body unfolds under it while open.
  El wayCard(BuildContext& ctx, AddWay way, const std::string& title, const std::string& sub,
             const controls::StrokePaths& icon, El body) {
    const bool open = state_->way() == way;
    const bool still = motionStill(ctx);
    El words = Column({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::start,
                       .children = {mvText(title, WremType::sans({.color = WremColors::text(),
                                                                  .size = MVM::cardTitle,
                                                                  .weight = FontWeight::semiBold})),
                                    mvText(sub, WremType::sans({.color = WremColors::text2(), .size = MVM::cardLine}))}});
    El chevron = Transform::rotate(open ? M_PI : 0, mvIcon(mvChevronDown(), MVM::chevron, WremColors::text2()));
    MyVelmoState* s = state_.get();
    El headRow = make<controls::PressScale>(
        {.child = excludeSemantics(Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                        .spacing = MVM::gap,
                                        .children = {mvIcon(icon, MVM::cardIcon, WremColors::amberText()),
                                                     Expanded(words), chevron}})),
         .onTap = [s, way] { s->toggle(way); },
         .scale = 1.0,
         .label = title + ", " + sub});
    std::vector<El> kids{headRow};
    if (open) {
      kids.push_back(vgap(MVM::gapWide));
      kids.push_back(std::move(body));
    }
    El card = make<AnimatedContainer>(
        {.padding = EdgeInsets::all(MVM::cardPad),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(open ? WremColors::amber().withOpacity(MVM::openAlpha)
                                                                : WremColors::line(),
                                                           open ? MVM::openBorder : MVM::border),
                                     .borderRadius = BorderRadius::circular(MVM::cardRadius)},
         .duration = Duration(still ? 0 : MVM::cardMs),
         .curve = curves::easeOutCubic,
         .child = make<controls::EaseSize>(
             {.child = Column({.mainAxisSize = MainAxisSize::min,
                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                               .children = std::move(kids)}),
              .duration = Duration(MVM::unfoldMs)})});
    return padding(EdgeInsets::fromLTRB(0, 0, 0, MVM::gap), card);
  }

  El hereBody() {
    const auto& l = loc::l10n();
    auto open = element().props.openPairJoin;
    std::function<void()> join;
    if (open) {
      join = [this, open] { rt::detach(pairJoin(open), "address: pair join"); };
    }
    std::vector<El> kids{center(controls::qrFrame({.text = state_->qrShown(),
                                                   .placeholder = l.myVelmoYourAddressAppearsOnce(),
                                                   .label = l.myVelmoTheyReHereWith()}))};
    if (auto pairs = element().props.pairs) {
      kids.push_back(make<controls::PairCodePanel>({.views = pairs, .compact = true}));
    }
    kids.push_back(mvLine(loc::desktopFlag() ? l.pairCodeBothNeed06Desk() : l.pairCodeBothNeed06(), TextAlign::center));
    kids.push_back(mvGhost(mvDial(), l.myVelmoTheyReadYouA(), std::nullopt, std::move(join)));
    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .spacing = MVM::gap, .children = std::move(kids)});
  }

  rt::Task<void> pairJoin(std::function<rt::Task<void>(BuildContext&)> open) {
    std::shared_ptr<bool> alive = alive_;
    auto opening = open(context());
    co_await opening;
    if (!*alive || !mounted()) co_return;
    auto refreshing = element().props.port->refreshContacts();
    co_await refreshing;
  }

  El awayBody() {
    const auto& l = loc::l10n();
    const auto& link = state_->link();
    MyVelmoState* s = state_.get();
    std::function<void()> copy;
    if (link) copy = [s] { s->copyLink(); };
    El shown = link ? mvText(*link, WremType::mono(MVM::linkText, {.color = WremColors::amberText()}),
                             TextAlign::start, 2)
                    : mvText(l.myVelmoYourLinkAppearsOnce(), WremType::sans({.color = WremColors::text3(),
                                                                             .size = MVM::note}));
    El box = make<Container>(
        {.padding = EdgeInsets::all(MVM::linkPad),
         .decoration = BoxDecoration{.color = WremColors::amber().withOpacity(MVM::linkTint),
                                     .borderRadius = BorderRadius::circular(MVM::linkRadius)},
         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                       .spacing = MVM::gap,
                       .children = {Expanded(shown),
                                    make<controls::CopiedMark>({.tick = state_->linkCopies(), .size = MVM::copied})}})});
    El tappable = make<controls::PressScale>(
        {.child = box, .onTap = copy, .scale = 1.0, .label = link ? *link : l.myVelmoYourLinkAppearsOnce()});
    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                   .spacing = MVM::gap,
                   .children = {tappable, mvLine(l.myVelmoTheLinkCarriesYour()), mvButton(l.commonCopy(), copy)}});
  }

  El handleBody() {
    const auto& l = loc::l10n();
    MyVelmoState* s = state_.get();
    std::shared_ptr<bool> alive = alive_;
    auto find = [s, alive] {
      if (*alive) rt::detach(s->findHandle(), "address: find handle");
    };
    EditableText::Props e;
    e.controller = &state_->handleField();
    e.focusNode = &handleFocus_;
    e.style = WremType::mono(MVM::field, {.color = WremColors::text()});
    e.hint = l.handleHintName();
    e.hintStyle = WremType::mono(MVM::field, {.color = WremColors::text3()});
    e.cursorColor = WremColors::amber();
    e.inputFormatters = {formatters::lengthLimit(MVM::handleMax)};
    e.action = TextInputAction::search;
    e.onSubmitted = [find](const std::string&) { find(); };
    e.direction = TextDirection::ltr;
    e.autocorrect = false;
    e.enableSuggestions = false;
    e.smartQuotes = false;
    e.semanticsLabel = l.handleHintName();
    El fieldBox = make<Container>(
        {.padding = EdgeInsets::symmetric(MVM::fieldPadX, MVM::fieldPadY),
         .decoration = BoxDecoration{.color = WremColors::surface(),
                                     .border = Border::all(WremColors::line(), MVM::border),
                                     .borderRadius = BorderRadius::circular(MVM::fieldRadius)},
         .child = Row({.textDirection = TextDirection::ltr,
                       .spacing = 2,
                       .children = {mvText("@", WremType::mono(MVM::field, {.color = WremColors::amberText()})),
                                    Expanded(make<EditableText>(std::move(e)))}})});
    const bool finding = state_->finding();
    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                   .spacing = MVM::gap,
                   .children = {fieldBox, mvLine(l.myVelmoTheLookupAsksFor()),
                                mvButton(finding ? l.pairCodeLooking() : l.myVelmoFindThem(),
                                         finding ? std::function<void()>() : std::function<void()>(find))}});
  }

  El handleRow() {
    const auto& l = loc::l10n();
    const auto h = state_->handle();
    MyVelmoState* s = state_.get();
    std::vector<El> words;
    std::vector<El> trailing;
    if (h) {
      words = {mvText(loc::ltr("@" + *h), WremType::mono(MVM::handleRow, {.color = WremColors::text()})),
               mvText(l.myVelmoPutItInA(), WremType::sans({.color = WremColors::text2(), .size = MVM::cardLine}))};
      trailing.push_back(make<controls::PressScale>(
          {.child = make<controls::CopiedMark>({.tick = state_->handleCopies(), .size = MVM::handleCopied}),
           .onTap = [s] { s->copyHandle(); },
           .label = l.commonCopy()}));
    } else {
      words = {mvText(l.myVelmoAPublicHandle(), WremType::sans({.color = WremColors::text(),
                                                                .size = MVM::cardTitle,
                                                                .weight = FontWeight::semiBold})),
               mvText(l.myVelmoANamePeopleCan(), WremType::sans({.color = WremColors::text2(), .size = MVM::cardLine}))};
      trailing.push_back(mvIcon(mvChevronEnd(), MVM::chevron, WremColors::text2(), true));
    }
    std::vector<El> row{mvIcon(mvAt(), MVM::cardIcon, WremColors::amberText()),
                        Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                         .crossAxisAlignment = CrossAxisAlignment::start,
                                         .children = std::move(words)}))};
    for (auto& t : trailing) row.push_back(std::move(t));
    El card = make<Container>(
        {.padding = EdgeInsets::all(MVM::cardPad),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(WremColors::line(), MVM::border),
                                     .borderRadius = BorderRadius::circular(MVM::cardRadius)},
         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center, .spacing = MVM::gap, .children = std::move(row)})});
    auto open = element().props.openHandle;
    std::shared_ptr<bool> alive = alive_;
    return make<controls::PressScale>(
        {.child = card,
         .onTap = [this, open, alive] {
           if (!open || !*alive || !mounted()) return;
           controls::haptic(controls::Haptic::selectionClick);
           rt::detach(open(context()), "address: handle page");
         },
         .scale = MVM::press,
         .label = h ? loc::ltr("@" + *h) : l.myVelmoAPublicHandle()});
  }

  void play(const MyVelmoEffect& e) {
    if (!mounted()) return;
    switch (e.kind) {
      case MyVelmoEffect::Kind::toast:
        if (element().props.toast) element().props.toast(context(), e.text);
        break;
      case MyVelmoEffect::Kind::selectionHaptic:
        controls::haptic(controls::Haptic::selectionClick);
        break;
      case MyVelmoEffect::Kind::mediumHaptic:
        controls::haptic(controls::Haptic::mediumImpact);
        break;
      case MyVelmoEffect::Kind::dropFocus:
        handleFocus_.unfocus();
        break;
      case MyVelmoEffect::Kind::close:
        if (NavigatorState* nav = Navigator::maybeOf(context()); nav && nav->canPop()) nav->maybePop();
        break;
    }
  }

  std::unique_ptr<MyVelmoState> state_;
  rt::ListenerId changed_{};
  rt::Subscription effects_;
  FocusNode handleFocus_{"handle look-up"};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> MyVelmoScreen::createState() const { return std::make_unique<MyVelmoScreenState>(); }

}  // namespace velmo::screens
