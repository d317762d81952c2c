#include "screens/handle_screen.h"

#include <utility>
#include <vector>

#include "controls/bar.h"
#include "controls/copied_mark.h"
#include "controls/entrance.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/sheet.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/read_width.h"

namespace velmo::screens {

HandleAvailabilityLine handleAvailability(const std::string& state, bool slow) {
  using Tone = HandleAvailabilityLine::Tone;
  const auto& l = loc::l10n();
  if (state.empty()) return {"", Tone::muted};
  if (state == "checking") return {slow ? l.handleStillReaching() : l.donateChecking(), Tone::muted};
  if (state == "free") return {l.handleAvailable(), Tone::green};
  if (state == "taken") return {l.handleAlreadyTaken(), Tone::rose};
  if (state == "shape") return {l.handleNameRule(), Tone::accent};
  return {l.handleRegistryFailed(), Tone::accent};
}

controls::Color handleAvailabilityColour(HandleAvailabilityLine::Tone tone) {
  using controls::WremColors;
  switch (tone) {
    case HandleAvailabilityLine::Tone::muted: return WremColors::text3();
    case HandleAvailabilityLine::Tone::green: return WremColors::greenText();
    case HandleAvailabilityLine::Tone::rose: return WremColors::roseText();
    case HandleAvailabilityLine::Tone::accent: return WremColors::amber();
  }
  return WremColors::text3();
}

std::string handlePageKind(const std::optional<std::string>& handle, bool foreign) {
  if (!handle) return "claim";
  return foreign ? "foreign" : "claimed";
}

namespace {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using HSM = HandleMetrics;

const controls::StrokePaths& hsVerified() {
  static const auto p = controls::strokePaths({"M12 3l2.4 1.8 3-.2.9 2.9 2.4 1.8-.9 2.9.9 2.9-2.4 1.8-.9 2.9-3-.2L12 21"
                                               "l-2.4-1.8-3 .2-.9-2.9L3.3 14.7l.9-2.9-.9-2.9 2.4-1.8.9-2.9 3 .2z",
                                               "M8.5 12.2l2.4 2.4 4.6-4.8"});
  return p;
}

El hsText(const std::string& t, TextStyle style, TextAlign align = TextAlign::start) {
  return make<Text>({.text = t, .style = std::move(style), .align = align});
}

El hsNote(const std::string& t) { return hsText(t, WremType::sans({.color = WremColors::text2(), .size = HSM::note})); }

// A card of the page: its parts in a column on the second surface with a line round it.
El hsCard(std::vector<El> children) {
  return make<Container>(
      {.padding = EdgeInsets::all(HSM::cardPad),
       .decoration = BoxDecoration{.color = WremColors::surface2(),
                                   .border = Border::all(WremColors::line(), HSM::border),
                                   .borderRadius = BorderRadius::circular(HSM::cardRadius)},
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .spacing = HSM::gap,
                        .children = std::move(children)})});
}

}  // namespace

// ---- the shared parts

namespace {

class HandleFieldState final : public State<HandleField> {
 public:
  void initState() override {
    focusListen_ = rt::listen(focus_.changes(), [this] {
      if (mounted()) setState();
    });
  }
  void dispose() override { focusListen_.reset(); }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    EditableText::Props e;
    e.controller = p.controller;
    e.focusNode = &focus_;
    e.style = WremType::mono(HSM::field, {.color = WremColors::text()});
    if (p.hint) {
      e.hint = *p.hint;
      e.hintStyle = WremType::mono(HSM::field, {.color = WremColors::text3()});
    }
    e.cursorColor = WremColors::amber();
    e.inputFormatters = {controls::utf16Limit(p.maxLength)};
    e.onChanged = p.onChanged;
    e.minLines = p.lines;
    e.maxLines = p.lines;
    e.action = p.lines == 1 ? TextInputAction::done : TextInputAction::newline;
    if (p.prefix) e.direction = TextDirection::ltr;
    e.autocorrect = false;
    e.enableSuggestions = false;
    e.smartQuotes = false;
    e.semanticsLabel = p.label;
    El field = make<controls::ShiftTapGuard>({.controller = p.controller, .child = make<EditableText>(std::move(e))});
    El inner = field;
    if (p.prefix) {
      inner = Row({.textDirection = TextDirection::ltr,
                   .spacing = 2,
                   .children = {hsText(*p.prefix, WremType::mono(HSM::field, {.color = WremColors::amberText()})),
                                Expanded(field)}});
    }
    const bool focused = focus_.hasFocus();
    return make<AnimatedContainer>(
        {.padding = EdgeInsets::symmetric(HSM::fieldPadX, HSM::fieldPadY),
         .decoration = BoxDecoration{.color = WremColors::surface(),
                                     .border = Border::all(focused ? WremColors::amber().withOpacity(HSM::focusAlpha)
                                                                   : WremColors::line(),
                                                           focused ? 1.0 : HSM::border),
                                     .borderRadius = BorderRadius::circular(HSM::fieldRadius)},
         .duration = Duration(motionStill(ctx) ? 0 : HSM::fieldMs),
         .child = inner});
  }

 private:
  FocusNode focus_{"handle field"};
  rt::ListenerHandle focusListen_;
};

}  // namespace

std::unique_ptr<StateBase> HandleField::createState() const { return std::make_unique<HandleFieldState>(); }

El handleAvailabilityView(const std::string& state, bool slow) {
  const HandleAvailabilityLine line = handleAvailability(state, slow);
  El shown = line.text.empty()
                 ? keyed(Key("none"), sizedBox(std::nullopt, HSM::lineMin))
                 : keyed(Key(line.text), hsText(line.text, WremType::mono(HSM::line, {.color = handleAvailabilityColour(line.tone)})));
  return make<ConstrainedBox>(
      {.constraints = BoxConstraints(0, kInfinity, HSM::lineMin, kInfinity),
       .child = make<controls::EaseSize>({.child = make<controls::RiseSwap>({.child = shown, .alignment = Alignment::centerStart}),
                                          .duration = Duration(HSM::lineMs)})});
}

El handleSlowLine(bool show) {
  const auto& l = loc::l10n();
  El shown = show ? keyed(Key("slow"), hsText(l.handleStillReaching(), WremType::mono(HSM::line, {.color = WremColors::text3()}),
                                              TextAlign::center))
                  : keyed(Key("quiet"), sizedBox(0, 0));
  return make<controls::EaseSize>({.child = make<controls::FadeSwap>({.child = shown}), .duration = Duration(HSM::slowSizeMs)});
}

rt::Task<bool> handleReleaseSheet(BuildContext& ctx, std::string handle) {
  const auto& l = loc::l10n();
  return controls::showConfirmSheet(
      ctx, {.line = l.handleDeleteLine(), .title = l.handleDeleteTitle(handle), .confirm = l.handleDeleteYes()});
}

rt::Task<std::optional<std::string>> handleListingSheet(BuildContext& ctx, std::string current) {
  const auto& l = loc::l10n();
  return controls::showInputSheet(ctx, {.title = l.handleNameInSearch(),
                                        .hint = l.handleNameHint(),
                                        .initial = std::move(current),
                                        .line = l.handleNameInSearchLine(),
                                        .maxLength = HSM::listingNameMax,
                                        .save = l.handleShowMe()});
}

// ---- the page

namespace {

// The search listing: a card with a switch; busy while the registry is asked.
class HandleListingCard final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<HandlePort> port;
    std::string handle;
  };
  explicit HandleListingCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class HandleListingCardState final : public State<HandleListingCard> {
 public:
  void dispose() override { *alive_ = false; }
  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    auto port = element().props.port;
    const bool listed = port->handleListed();
    const std::string name = port->handleName();
    std::weak_ptr<bool> alive = alive_;
    auto flip = [this, alive, listed] {
      if (auto a = alive.lock(); a && *a && !busy_) rt::detach(set(!listed), "handle listing");
    };
    El sw = make<IgnorePointer>(
        {.ignoring = busy_,
         .child = make<AnimatedOpacity>({.opacity = busy_ ? HSM::listingDim : 1.0,
                                         .duration = Duration(motionStill(ctx) ? 0 : HSM::listingDimMs),
                                         .child = make<controls::WremSwitch>({.value = listed, .onChanged = [flip](bool) {
                                                                                flip();
                                                                              }})})});
    El below;
    if (busy_) {
      below = keyed(Key("busy"), padding(EdgeInsets::fromLTRB(0, HSM::gap, 0, 0), make<controls::WremBar>({.height = 2})));
    } else if (listed && !name.empty()) {
      below = keyed(Key("name"), padding(EdgeInsets::fromLTRB(0, HSM::gap, 0, 0),
                                         hsText(l.handleShownAs(name), WremType::sans({.color = WremColors::amberText(),
                                                                                        .size = HSM::note}))));
    } else {
      below = keyed(Key("nothing"), sizedBox(0, 0));
    }
    El card = make<Container>(
        {.padding = EdgeInsets::all(HSM::cardPad),
         .decoration = BoxDecoration{.color = listed ? WremColors::amber().withOpacity(HSM::listingTint) : WremColors::surface2(),
                                     .border = Border::all(listed ? WremColors::amber() : WremColors::line(), HSM::border),
                                     .borderRadius = BorderRadius::circular(HSM::cardRadius)},
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                            .spacing = HSM::gap,
                                            .children = {Expanded(Column(
                                                             {.mainAxisSize = MainAxisSize::min,
                                                              .crossAxisAlignment = CrossAxisAlignment::start,
                                                              .children = {hsText(l.handleShowInSearch(),
                                                                                  WremType::sans({.color = WremColors::text(),
                                                                                                  .size = HSM::handle - 1,
                                                                                                  .weight = FontWeight::semiBold})),
                                                                           hsNote(l.handleShowInSearchLine())}})),
                                                         sw}}),
                                       make<controls::EaseSize>({.child = below, .duration = Duration(HSM::listingSizeMs)})}})});
    return make<Semantics>({.label = l.handleShowInSearch(),
                            .hint = listed && !name.empty() ? l.handleShownAs(name) : l.handleShowInSearchLine(),
                            .toggled = listed,
                            .onTap = flip,
                            .excludeSemantics = true,
                            .child = make<controls::PressScale>({.child = card, .onTap = busy_ ? nullptr : std::function<void()>(flip),
                                                                 .scale = 1.0})});
  }

 private:
  rt::Task<void> set(bool on) {
    const auto& l = loc::l10n();
    auto port = element().props.port;
    const std::string handle = element().props.handle;
    std::weak_ptr<bool> alive = alive_;
    std::string name;
    if (on) {
      auto asking = port->listingName(context(), port->handleName());
      std::optional<std::string> typed = co_await asking;
      if (auto a = alive.lock(); !a || !*a || !typed) co_return;
      name = *typed;
    }
    controls::haptic(controls::Haptic::selectionClick);
    setState([&] { busy_ = true; });
    std::string answer;
    try {
      auto setting = port->setHandleListing(on, name);
      answer = co_await setting;
    } catch (...) {
      answer = "error: listing failed";
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    setState([&] { busy_ = false; });
    if (answer == "ok") {
      controls::haptic(controls::Haptic::lightImpact);
      port->toast(on ? l.handleSearchOn(handle) : l.handleSearchOff());
    } else {
      port->toast(l.handleRegistryFailed());
    }
  }

  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> HandleListingCard::createState() const { return std::make_unique<HandleListingCardState>(); }

class HandleScreenState final : public State<HandleScreen> {
 public:
  void initState() override {
    auto port = element().props.port;
    claimer_ = port->claimer(name_);
    claimListen_ = rt::listen(claimer_->changes(), [this] {
      if (mounted()) setState();
    });
    handle_ = port->myHandle();
    if (handle_) {
      name_.setText(*handle_);
      rt::detach(check(), "handle check");
    }
  }
  void dispose() override {
    *alive_ = false;
    claimListen_.reset();
    claimer_.reset();
  }

  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    auto port = element().props.port;
    const std::string kind = handlePageKind(handle_, handle_ && port->handleForeign());
    std::vector<El> entries = kind == "claim" ? claimPage() : kind == "foreign" ? foreignPage() : claimedPage();
    El list = make<SingleChildScrollView>(
        {.child = padding(EdgeInsets::fromLTRB(HSM::side, HSM::top, HSM::side, HSM::bottom),
                          Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                  .spacing = HSM::gap,
                                  .children = controls::staggerAll(std::move(entries))}))});
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<controls::PageBar>({.title = l.handlePublicHandle()}),
                                       Expanded(make<wide::DeskPage>(
                                           {.child = make<controls::FadeSwap>({.child = keyed(Key(kind), list)})}))}})});
  }

 private:
  std::vector<El> claimPage() {
    const auto& l = loc::l10n();
    HandleClaim* c = claimer_.get();
    std::weak_ptr<bool> alive = alive_;
    const bool busy = c->busy();
    std::function<void()> claim;
    if (c->state() == "free") {
      claim = [this, alive] {
        if (auto a = alive.lock(); a && *a) rt::detach(this->claim(), "handle claim");
      };
    }
    El risk = make<Container>(
        {.padding = EdgeInsets::all(HSM::riskPad),
         .decoration = BoxDecoration{.color = WremColors::amber().withOpacity(HSM::riskTint),
                                     .borderRadius = BorderRadius::circular(HSM::riskRadius)},
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::start,
                          .spacing = HSM::gap / 2,
                          .children = {hsText(l.handleWhatAHandleDoes(), WremType::sans({.color = WremColors::amberText(),
                                                                                          .size = HSM::note,
                                                                                          .weight = FontWeight::semiBold})),
                                       hsNote(l.handleAnyoneWhoKnowsIt())}})});
    return {hsNote(l.handleOptionalYourThreeWords()),
            make<HandleField>({.controller = &name_,
                               .hint = l.handleHintName(),
                               .prefix = std::string("@"),
                               .onChanged = [c](const std::string& t) { c->onTyped(t); },
                               .maxLength = HSM::nameMax,
                               .label = l.handleHintName()}),
            handleAvailabilityView(c->state(), c->slow()),
            make<HandleField>({.controller = &bio_,
                               .hint = l.handleALineAboutYou(),
                               .maxLength = HSM::bioMax,
                               .lines = HSM::bioLines,
                               .label = l.handleALineAboutYou()}),
            risk,
            busy ? make<controls::WremPrimaryButton>({.label = l.handleClaiming(), .busy = true})
                 : make<controls::WremPrimaryButton>({.label = l.handleClaimThisHandle(), .onTap = std::move(claim)}),
            handleSlowLine(busy && c->slow())};
  }

  std::vector<El> claimedPage() {
    const auto& l = loc::l10n();
    auto port = element().props.port;
    HandleClaim* c = claimer_.get();
    const std::string handle = *handle_;
    const std::string address = port->handleAddress(handle);
    std::weak_ptr<bool> alive = alive_;
    const bool busy = c->busy();
    El addressBox = make<controls::PressScale>(
        {.child = make<Container>(
             {.padding = EdgeInsets::all(HSM::gap),
              .decoration = BoxDecoration{.color = WremColors::surface(),
                                          .border = Border::all(WremColors::line(), HSM::border),
                                          .borderRadius = BorderRadius::circular(HSM::fieldRadius)},
              .child = Row({.spacing = HSM::gap,
                            .children = {Expanded(make<Text>({.text = address,
                                                              .style = WremType::mono(HSM::address, {.color = WremColors::amberText()}),
                                                              .direction = TextDirection::ltr,
                                                              .overflow = TextOverflow::ellipsis,
                                                              .maxLines = 1})),
                                         make<controls::CopiedMark>({.tick = copies_, .size = HSM::copied})}})}),
         .onTap = [this, alive, port, address] {
           if (auto a = alive.lock(); !a || !*a) return;
           rt::detach(port->copySensitive(address), "handle address copy");
           setState([&] { ++copies_; });
           port->toast(loc::l10n().settingsLinkCopied());
         },
         .scale = 1.0,
         .label = address});
    const std::string del = busy ? l.handleDeleting() : l.handleDeleteThisHandle();
    El deleteAction = make<controls::PressScale>(
        {.child = sizedBox(std::nullopt, HSM::deleteHeight,
                           align(Alignment::centerStart,
                                 make<controls::RiseSwap>(
                                     {.child = keyed(Key(del), hsText(del, WremType::sans({.color = WremColors::roseText(),
                                                                                           .size = HSM::note + 1,
                                                                                           .weight = FontWeight::semiBold}))),
                                      .alignment = Alignment::centerStart}))),
         .onTap = busy ? std::function<void()>() : std::function<void()>([this, alive] {
           if (auto a = alive.lock(); a && *a) rt::detach(release(), "handle release");
         }),
         .label = del});
    El card = hsCard({Row({.spacing = HSM::gap / 2,
                                .children = {make<controls::StrokeIcon>(
                                                 {.paths = hsVerified(), .size = HSM::icon, .colour = WremColors::amberText()}),
                                             Expanded(make<Text>({.text = loc::ltr("@" + handle),
                                                                  .style = WremType::mono(HSM::handle, {.color = WremColors::text(),
                                                                                                       .weight = FontWeight::semiBold}),
                                                                  .overflow = TextOverflow::ellipsis,
                                                                  .maxLines = 1}))}}),
                           hsNote(l.handleAnyoneWithThisLink()), addressBox, deleteAction});
    return {card, handleSlowLine(busy && c->slow()), make<HandleListingCard>({.port = port, .handle = handle})};
  }

  std::vector<El> foreignPage() {
    const auto& l = loc::l10n();
    const std::string handle = *handle_;
    std::weak_ptr<bool> alive = alive_;
    El card = hsCard({hsText(l.handleIsNotYoursOnShown(handle), WremType::sans({.color = WremColors::text(),
                                                                                       .size = HSM::handle - 1,
                                                                                       .weight = FontWeight::semiBold})),
                           hsNote(l.handleTheRegistryHoldsItShown(handle)),
                           make<controls::WremGhostButton>({.label = l.handleForgetItOnThisShown(), .onTap = [this, alive] {
                                                              if (auto a = alive.lock(); a && *a) rt::detach(forget(), "handle forget");
                                                            }})});
    return {card};
  }

  rt::Task<void> check() {
    std::weak_ptr<bool> alive = alive_;
    auto port = element().props.port;
    try {
      auto checking = port->checkHandle();
      co_await checking;
    } catch (...) {
    }
    if (auto a = alive.lock(); a && *a && mounted()) setState();
  }

  rt::Task<void> claim() {
    const auto& l = loc::l10n();
    std::weak_ptr<bool> alive = alive_;
    auto port = element().props.port;
    const std::string name = claimer_->typed();
    std::optional<std::string> answer;
    try {
      auto claiming = claimer_->claim(trimmed(bio_.text()));
      answer = co_await claiming;
    } catch (...) {
      answer = "error: claim failed";
    }
    if (auto a = alive.lock(); !a || !*a || !answer) co_return;
    if (*answer == "ok") {
      setState([&] { handle_ = name; });
      port->toast(l.handleYouAre(name));
    } else {
      port->toast(port->refusal(*answer, name));
    }
  }

  rt::Task<void> release() {
    const auto& l = loc::l10n();
    if (!handle_) co_return;
    std::weak_ptr<bool> alive = alive_;
    auto port = element().props.port;
    const std::string handle = *handle_;
    auto asking = port->confirmRelease(context(), handle);
    const bool yes = co_await asking;
    if (auto a = alive.lock(); !a || !*a || !yes || handle_ != handle) co_return;
    claimer_->holdBusy(true);
    std::string answer;
    try {
      auto releasing = port->releaseHandle(handle);
      answer = co_await releasing;
    } catch (...) {
      answer = "error: release failed";
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    claimer_->holdBusy(false);
    if (answer == "ok") {
      handle_.reset();
      name_.clear();
      claimer_->reset();
      setState();
      port->toast(l.handleHandleDeletedThePage());
    } else {
      port->toast(port->refusal(answer, handle));
    }
  }

  rt::Task<void> forget() {
    std::weak_ptr<bool> alive = alive_;
    auto port = element().props.port;
    try {
      auto forgetting = port->forgetHandle();
      co_await forgetting;
    } catch (...) {
      co_return;
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    handle_.reset();
    name_.clear();
    claimer_->reset();
    setState();
  }

  static std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
  }

  TextEditingController name_, bio_;
  std::unique_ptr<HandleClaim> claimer_;
  rt::ListenerHandle claimListen_;
  std::optional<std::string> handle_;
  int copies_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> HandleScreen::createState() const { return std::make_unique<HandleScreenState>(); }

}  // namespace velmo::screens
