#include "controls/pair_code_panel.h"

#include <algorithm>

#include "controls/avatar.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/send_pill.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

std::string_view nameOf(PairLine line) {
  static constexpr std::string_view names[] = {
      "none",         "making",     "inviteNotReady", "unreached",  "failed",       "looking",    "nothingYet",
      "nothingAtCode", "waiting",   "stillWaiting",   "wrongTyped", "threeWrong",   "burned",     "ranOut",
      "tooManyTries", "unanswered", "oldCode",        "eightDigits", "notAdded"};
  return names[static_cast<int>(line)];
}

std::string_view nameOf(PairPhase phase) {
  static constexpr std::string_view names[] = {"idle", "making", "live", "matched", "adding", "added", "ended"};
  return names[static_cast<int>(phase)];
}

std::string pairLineText(PairLine line, bool panel, std::string_view torWait) {
  const auto& l = loc::l10n();
  switch (line) {
    case PairLine::none: return {};
    case PairLine::making: return l.pairCodePanelPuttingYourInviteIn();
    case PairLine::inviteNotReady: return l.pairCodePanelYourInviteIsNot();
    case PairLine::unreached: return torWait.empty() ? l.pairCodeUnreached() : std::string(torWait);
    case PairLine::failed: return l.pairCodeFailed();
    case PairLine::looking: return l.pairCodeLooking();
    case PairLine::nothingYet: return l.pairCodeNothingThereYetTrying();
    case PairLine::nothingAtCode: return l.pairCodeNothingAtThatCode();
    case PairLine::waiting: return panel ? std::string() : l.pairCodeWaitingForThem();
    case PairLine::stillWaiting: return l.pairCodeStillWaiting();
    case PairLine::wrongTyped: return l.pairCodePanelWrongTyped();
    case PairLine::threeWrong: return l.pairCodePanelThreeWrong();
    case PairLine::burned: return l.pairCodePanelBurned();
    case PairLine::ranOut: return l.pairCodeRanOut();
    case PairLine::tooManyTries: return l.pairCodeTooManyTries();
    case PairLine::unanswered: return l.pairCodeUnanswered();
    case PairLine::oldCode: return l.pairCodeOldCodeShown();
    case PairLine::eightDigits: return l.pairCodeEightDigits();
    case PairLine::notAdded: return panel ? l.pairCodePanelNotAdded() : l.pairCodeNotAdded();
  }
  return {};
}

std::string pairBurnsIn(std::int64_t secondsLeft) {
  if (secondsLeft < 0) secondsLeft = 0;
  return loc::l10n().pairCodePanelBurnsIn(loc::whole(secondsLeft / 60), loc::twoDigits(secondsLeft % 60));
}

}  // namespace velmo::controls

// ---- The views ----------------------------------------------------------------------------------------------

namespace velmo::controls {

namespace {

using namespace ui;
using PVM = PairViewMetrics;

// One character of a code rising into place after its delay.
class PairCodeRise final : public StatefulElement {
 public:
  struct Props {
    std::string character;
    int delayMs = 0;
    TextStyle style;
  };
  explicit PairCodeRise(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class PairCodeRiseState final : public State<PairCodeRise> {
 public:
  void initState() override {
    c_ = AnimationController::create(vsync(), {.duration = Duration(PVM::riseMs), .debugLabel = "code rise"});
  }
  void didChangeDependencies() override {
    if (started_) return;
    started_ = true;
    if (motionStill(context())) {
      c_->setValue(1);
      return;
    }
    delay_ = rt::Timer::once(element().props.delayMs, [this] {
      if (mounted()) rt::detach(c_->forward(0.0), "code rise");
    });
  }
  void dispose() override {
    delay_.cancel();
    c_->dispose();
  }
  El build(BuildContext&) override {
    auto c = c_;
    return make<AnimatedBuilder>({.animation = c,
                                  .builder = [c](BuildContext&, const El& child) -> El {
                                    const double v = curves::house->transform(c->value());
                                    return opacity(std::clamp(v, 0.0, 1.0),
                                                   Transform::translate(Offset(0, PVM::riseBy * (1 - v)), child));
                                  },
                                  .child = make<Text>({.text = element().props.character, .style = element().props.style})});
  }

 private:
  std::shared_ptr<AnimationController> c_;
  rt::Timer delay_;
  bool started_ = false;
};

std::unique_ptr<StateBase> PairCodeRise::createState() const { return std::make_unique<PairCodeRiseState>(); }

// The code's characters (ASCII digits and blanks).
std::vector<std::string> pairCodeChars(const std::string& code) {
  std::vector<std::string> out;
  for (char c : code) out.emplace_back(1, c);
  return out;
}

TextStyle pairMuted(double size) { return WremType::sans({.color = WremColors::text3(), .size = size}); }

El pairCentred(const std::string& text, TextStyle style) {
  return make<Text>({.text = text, .style = std::move(style), .align = TextAlign::center});
}

}  // namespace

TextStyle pairWarnStyle(double size) {
  return WremType::sans({.color = WremColors::roseText(), .size = size, .weight = FontWeight::semiBold});
}

El PairCodeDigits::build(BuildContext&) const {
  TextStyle style = WremType::mono(props.size, {.color = WremColors::amberText(), .weight = FontWeight::semiBold});
  std::vector<El> row;
  int shown = 0;
  for (const std::string& ch : pairCodeChars(props.code)) {
    if (ch == " ") {
      row.push_back(hgap(props.size * PVM::digitGap));
      continue;
    }
    row.push_back(make<PairCodeRise>({.character = ch, .delayMs = PVM::riseStepMs * shown, .style = style}));
    ++shown;
  }
  return make<Semantics>(
      {.label = props.code,
       .excludeSemantics = true,
       .child = Row({.mainAxisSize = MainAxisSize::min, .textDirection = TextDirection::ltr, .children = std::move(row)})});
}

El pairViewSwap(El child) {
  return make<EaseSize>(
      {.child = make<AnimatedSwitcher>(
           {.child = std::move(child),
            .duration = Duration(PVM::viewInMs),
            .reverseDuration = Duration(PVM::viewOutMs),
            .switchInCurve = interval(0, PVM::viewInPart),
            .transitionBuilder = [](El c, Anim a) -> El {
              return make<AnimatedBuilder>({.animation = a,
                                            .builder = [a](BuildContext&, const El& inner) -> El {
                                              const double v = a->value();
                                              return opacity(v, Transform::scale(PVM::viewFrom + (1 - PVM::viewFrom) * v,
                                                                                 inner));
                                            },
                                            .child = std::move(c)});
            }}),
       .duration = Duration(PVM::heightMs)});
}

El pairStatus(const std::string& text, TextStyle style) {
  if (text.empty()) return make<RiseSwap>({.child = keyed(Key(std::string("empty")), sizedBox(0, 0))});
  return make<RiseSwap>({.child = keyed(Key(text), pairCentred(text, std::move(style)))});
}

// ---- PairMatched

namespace {

class PairMatchedState final : public State<PairMatched> {
 public:
  void initState() override {
    grow_ = AnimationController::create(vsync(), {.duration = Duration(PVM::faceMs), .debugLabel = "matched face"});
  }
  void didChangeDependencies() override {
    if (started_) return;
    started_ = true;
    if (motionStill(context())) {
      grow_->setValue(1);
    } else {
      rt::detach(grow_->forward(0.0), "matched face");
    }
  }
  void dispose() override { grow_->dispose(); }
  El build(BuildContext&) override {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    auto grow = grow_;
    El face = make<AnimatedBuilder>(
        {.animation = grow,
         .builder = [grow](BuildContext&, const El& c) -> El {
           return Transform::scale(PVM::faceFrom + (1 - PVM::faceFrom) * curves::easeOutCubic->transform(grow->value()), c);
         },
         .child = excludeSemantics(make<VelmoAvatar>({.seed = p.id, .size = PVM::face, .showPhoto = true}))});
    static const StrokePaths tick = strokePaths({"M5 12.5l4.5 4.5L19 7.5"});
    El check = make<StrokeIcon>({.paths = tick, .size = PVM::check, .colour = WremColors::greenText(), .stroke = 2.2});
    std::function<void()> notThem;
    if (!p.busy) notThem = p.onNotThem;
    return make<Container>(
        {.padding = EdgeInsets::all(PVM::matchedPad),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(WremColors::line(), 0.5),
                                     .borderRadius = BorderRadius::circular(PVM::matchedRadius)},
         .child = Column(
             {.mainAxisSize = MainAxisSize::min,
              .crossAxisAlignment = CrossAxisAlignment::stretch,
              .spacing = PVM::gap,
              .children = {center(face),
                           make<Text>({.text = p.id,
                                       .style = WremType::mono(PVM::matchedId, {.color = WremColors::text(),
                                                                                .weight = FontWeight::semiBold}),
                                       .align = TextAlign::center,
                                       .direction = TextDirection::ltr}),
                           Row({.mainAxisAlignment = MainAxisAlignment::center,
                                .spacing = PVM::gap / 2,
                                .children = {check, make<Flexible>(Flexible::Props{.child = make<Text>(
                                                                  {.text = l.pairCodeMatched(),
                                                                   .style = WremType::sans({.color = WremColors::text(),
                                                                                            .size = PVM::lead})})})}}),
                           make<WremPrimaryButton>({.label = l.commonAdd(), .onTap = p.onAdd, .busy = p.busy}),
                           sizedBox(std::nullopt, PVM::textButton,
                                    make<WremGhostButton>({.label = l.pairCodeNotThem(),
                                                           .onTap = std::move(notThem),
                                                           .quiet = true}))}})});
  }

 private:
  std::shared_ptr<AnimationController> grow_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<StateBase> PairMatched::createState() const { return std::make_unique<PairMatchedState>(); }

// ---- PairCodePanel

namespace {

class PairCodePanelState final : public State<PairCodePanel> {
 public:
  void initState() override {
    sync(true);
    registry_ = rt::listen(element().props.views->registry(), [this] { sync(false); });
  }
  void dispose() override {
    *alive_ = false;
    registry_.reset();
    runListen_.reset();
    tick_.cancel();
  }

  El build(BuildContext&) override {
    El view;
    const PairPhase phase = run_ ? run_->phase() : PairPhase::idle;
    if (run_ && phase == PairPhase::live) {
      view = keyed(Key(std::string("live")), liveView());
    } else if (run_ && run_->peer() && (phase == PairPhase::matched || phase == PairPhase::adding)) {
      std::weak_ptr<PairShown> weak = run_;
      view = keyed(Key(std::string("matched")),
                   make<PairMatched>({.id = run_->peer()->peerId,
                                      .busy = phase == PairPhase::adding,
                                      .onAdd = [weak] {
                                        if (auto r = weak.lock()) rt::detach(r->confirm(), "pair confirm");
                                      },
                                      .onNotThem = [weak] {
                                        if (auto r = weak.lock()) rt::detach(r->notThem(), "pair not them");
                                      }}));
    } else {
      view = keyed(Key(std::string("idle")), idleView());
    }
    return pairViewSwap(std::move(view));
  }

 private:
  void sync(bool first) {
    if (!*alive_) return;
    auto views = element().props.views;
    std::shared_ptr<PairShown> run = views->sharing();
    if (first && run && run->phase() == PairPhase::ended && run->endShown()) {
      // An end is shown once: coming back later starts clean.
      views->dropSharing();
      run = nullptr;
    }
    if (run != run_) {
      runListen_.reset();
      run_ = run;
      if (run_) runListen_ = rt::listen(run_->changes(), [this] { changed(); });
      seen_ = run_ ? run_->wrongTries() : 0;
    }
    ticking();
    if (!first && mounted()) setState();
  }

  void ticking() {
    if (run_ && run_->phase() == PairPhase::live) {
      if (!tick_.active()) {
        tick_ = rt::Timer::periodic(PVM::tickMs, [this] {
          if (mounted()) setState();
        });
      }
    } else {
      tick_.cancel();
    }
  }

  void changed() {
    if (!*alive_ || !mounted() || !run_) return;
    std::shared_ptr<PairShown> run = run_;
    if (run->wrongTries() > seen_) {
      seen_ = run->wrongTries();
      haptic(Haptic::heavyImpact);
    }
    if (run->phase() == PairPhase::matched) haptic(Haptic::lightImpact);
    if (run->phase() != PairPhase::added) {
      ticking();
      setState();
      return;
    }
    haptic(Haptic::lightImpact);
    const std::string message = run->message().value_or(std::string());
    auto views = element().props.views;
    auto onAdded = element().props.onAdded;
    views->dropSharing();
    if (!message.empty()) views->toast(message);
    if (onAdded) onAdded(message);
  }

  void makeCode() {
    if (run_) {
      const PairPhase p = run_->phase();
      if (p == PairPhase::making || p == PairPhase::adding || p == PairPhase::live) return;
    }
    haptic(Haptic::selectionClick);
    element().props.views->share();
  }

  std::string statusText(bool panelLine) const {
    if (!run_) return {};
    if (run_->phase() == PairPhase::ended && run_->message() && !run_->message()->empty()) return *run_->message();
    return pairLineText(run_->line(), panelLine, element().props.views->torWait());
  }

  El idleView() {
    const auto& l = loc::l10n();
    const bool compact = element().props.compact;
    const bool busy = run_ && (run_->phase() == PairPhase::making || run_->phase() == PairPhase::adding);
    if (run_ && run_->phase() == PairPhase::ended) run_->setEndShown();
    const bool warn = run_ && run_->warn();
    El status = pairStatus(statusText(true), warn ? pairWarnStyle(PVM::warnIdle)
                                                  : WremType::mono(PVM::statusIdle, {.color = WremColors::text3()}));
    const std::string label = busy ? l.pairCodePanelWorking() : l.pairCodePanelOrMakeACode();
    std::vector<El> kids;
    if (!compact) kids.push_back(pairCentred(l.pairCodePanelReadEightDigitsOut(), pairMuted(PVM::lead)));
    std::weak_ptr<bool> alive = alive_;
    auto act = [this, alive] {
      if (auto a = alive.lock(); a && *a) makeCode();
    };
    if (compact) {
      kids.push_back(make<WremGhostButton>({.label = label, .onTap = busy ? std::function<void()>() : act}));
    } else {
      kids.push_back(make<WremPrimaryButton>({.label = label, .onTap = act, .busy = busy}));
    }
    kids.push_back(status);
    if (!compact) kids.push_back(pairCentred(l.pairCodeBothNeed06Shown(), pairMuted(PVM::note)));
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                   .spacing = PVM::gap,
                   .children = std::move(kids)});
  }

  El liveView() {
    const auto& l = loc::l10n();
    const bool compact = element().props.compact;
    const std::string code = run_->code().value_or(std::string());
    auto views = element().props.views;
    El digits = make<PressScale>(
        {.child = make<PairCodeDigits>({.code = code, .size = compact ? PVM::digitsCompact : PVM::digitsFull}),
         .onTap = [views, code] {
           haptic(Haptic::selectionClick);
           std::string plain;
           for (char c : code) {
             if (c != ' ') plain += c;
           }
           rt::detach(views->copySensitive(std::move(plain)), "pair code copy");
           views->toast(loc::l10n().pairCodePanelCodeCopied());
         },
         .scale = 1.0,
         .label = code});
    El burns = Row({.mainAxisAlignment = MainAxisAlignment::center,
                    .spacing = PVM::gap / 2,
                    .children = {make<BreathDot>({.color = WremColors::amber(), .size = PVM::dot}),
                                 make<Text>({.text = pairBurnsIn(views->secondsLeft(*run_)),
                                             .style = WremType::mono(PVM::statusIdle, {.color = WremColors::text2()})})}});
    const bool warn = run_->warn();
    El status = pairStatus(pairLineText(run_->line(), true, views->torWait()),
                           warn ? pairWarnStyle(PVM::warnSize) : WremType::sans({.color = WremColors::text2(),
                                                                                 .size = PVM::status}));
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                   .spacing = PVM::gap,
                   .children = {center(digits), burns,
                                pairCentred(compact ? l.pairCodePanelTheyTapAddChoose() : l.pairCodePanelTheyOpenVelmoEight(),
                                            pairMuted(PVM::lead)),
                                status}});
  }

  std::shared_ptr<PairShown> run_;
  rt::ListenerHandle registry_, runListen_;
  rt::Timer tick_;
  std::int64_t seen_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> PairCodePanel::createState() const { return std::make_unique<PairCodePanelState>(); }

}  // namespace velmo::controls
