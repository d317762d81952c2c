#include "controls/pair_join.h"

#include <cmath>
#include <optional>
#include <utility>

#include "controls/press_scale.h"
#include "controls/rows_more.h"
#include "controls/send_pill.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/pair_code_input.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_view.h"

namespace velmo::controls {

double pairShakeOffset(double v) {
  return std::sin(PairViewMetrics::shakeTurns * M_PI * v) * PairViewMetrics::shakeBy * (1 - v);
}

namespace {

using namespace ui;
using PJM = PairViewMetrics;

class PairJoinState final : public State<PairJoin> {
 public:
  void initState() override {
    shake_ = AnimationController::create(vsync(), {.duration = Duration(PJM::shakeMs), .debugLabel = "pair field shake"});
    focusListen_ = rt::listen(focus_.changes(), [this] {
      if (mounted()) setState();
    });
    fieldListen_ = rt::listen(field_, [this] { typed(); });
  }
  void dispose() override {
    *alive_ = false;
    runListen_.reset();
    if (run_) run_->dispose();
    run_.reset();
    focusListen_.reset();
    fieldListen_.reset();
    shake_->dispose();
  }

  El build(BuildContext&) override {
    El view;
    const PairPhase phase = run_ ? run_->phase() : PairPhase::idle;
    if (run_ && run_->peer() && (phase == PairPhase::matched || phase == PairPhase::adding)) {
      std::weak_ptr<PairShown> weak = run_;
      std::weak_ptr<bool> alive = alive_;
      view = keyed(Key("matched"), make<PairMatched>({.id = run_->peer()->peerId,
                                                      .busy = phase == PairPhase::adding,
                                                      .onAdd = [weak] {
                                                        if (auto r = weak.lock()) rt::detach(r->confirm(), "pair confirm");
                                                      },
                                                      .onNotThem = [this, alive] {
                                                        if (auto a = alive.lock(); a && *a) notThem();
                                                      }}));
    } else {
      view = keyed(Key("entry"), entry());
    }
    return make<SingleChildScrollView>({.child = pairViewSwap(std::move(view))});
  }

 private:
  bool busy() const {
    if (!run_) return false;
    return run_->phase() == PairPhase::making || run_->phase() == PairPhase::live;
  }

  El entry() {
    const auto& l = loc::l10n();
    const bool isBusy = busy();
    const PairLine line = isBusy ? run_->line() : localLine_;
    const bool warn = isBusy ? run_->warn() : localWarn_;
    const std::string status =
        isBusy || localText_.empty() ? pairLineText(line, false, element().props.views->torWait()) : localText_;
    std::weak_ptr<bool> alive = alive_;
    auto join = [this, alive] {
      if (auto a = alive.lock(); a && *a) this->join();
    };

    EditableText::Props e;
    e.controller = &field_;
    e.focusNode = &focus_;
    e.style = WremType::mono(PJM::field, {.color = WremColors::text(), .weight = FontWeight::semiBold});
    e.hint = "00 000 000";
    e.hintStyle = WremType::mono(PJM::field, {.color = WremColors::text3(), .weight = FontWeight::semiBold});
    e.cursorColor = WremColors::amber();
    e.inputFormatters = {PairCodeFormatter{}};
    e.readOnly = isBusy;
    e.onSubmitted = [join](const std::string&) { join(); };
    e.direction = TextDirection::ltr;
    e.autocorrect = false;
    e.enableSuggestions = false;
    e.smartQuotes = false;
    e.semanticsLabel = l.pairCodeTypeTheEightDigits();
    const Color border = warn ? WremColors::roseText().withOpacity(PJM::warnBorderAlpha)
                              : focus_.hasFocus() ? WremColors::amber().withOpacity(PJM::focusBorderAlpha)
                                                  : WremColors::line();
    El box = make<Container>(
        {.padding = EdgeInsets::symmetric(PJM::gap, PJM::fieldPadY),
         .decoration = BoxDecoration{.color = WremColors::surface(),
                                     .border = Border::all(border, PJM::fieldBorder),
                                     .borderRadius = BorderRadius::circular(PJM::fieldRadius)},
         .child = center(sizedBox(PJM::fieldWidth, std::nullopt, make<EditableText>(std::move(e))))});
    auto shake = shake_;
    El shaking = make<AnimatedBuilder>({.animation = shake,
                                        .builder = [shake](BuildContext&, const El& c) -> El {
                                          if (!shake->isAnimating()) return c;
                                          return Transform::translate(Offset(pairShakeOffset(shake->value()), 0), c);
                                        },
                                        .child = box});
    El button = isBusy ? make<WremPrimaryButton>({.label = l.pairCodeLooking(), .busy = true})
                       : make<WremPrimaryButton>({.label = l.appAddThem(), .onTap = join});
    std::vector<El> kids{
        make<Text>({.text = l.pairCodeTypeTheEightDigits(),
                    .style = WremType::sans({.color = WremColors::text2(), .size = PJM::lead}),
                    .align = TextAlign::center}),
        shaking, button};
    if (!status.empty()) {
      El text = make<Text>({.text = status,
                            .style = warn ? pairWarnStyle(PJM::warnSize)
                                          : WremType::sans({.color = WremColors::text3(), .size = PJM::warnSize}),
                            .align = TextAlign::center});
      if (run_ && run_->phase() == PairPhase::live && !warn) {
        text = Row({.mainAxisAlignment = MainAxisAlignment::center,
                    .spacing = PJM::gap / 2,
                    .children = {make<BreathDot>({.color = WremColors::amber(), .size = PJM::dot}),
                                 make<Flexible>(Flexible::Props{.child = text})}});
      }
      kids.push_back(make<EaseSize>({.child = make<RiseSwap>({.child = keyed(Key(status), text)}),
                                     .duration = Duration(PJM::statusGrowMs)}));
    }
    kids.push_back(make<Text>({.text = l.pairCodeBothNeed06Shown(),
                               .style = WremType::sans({.color = WremColors::text3(), .size = PJM::note}),
                               .align = TextAlign::center}));
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                   .spacing = PJM::gapWide,
                   .children = std::move(kids)});
  }

  // Typing while a line of a past attempt shows clears it.
  void typed() {
    if (field_.text() == lastText_) return;
    lastText_ = field_.text();
    if (localLine_ == PairLine::none && localText_.empty() && !localWarn_) return;
    localLine_ = PairLine::none;
    localText_.clear();
    localWarn_ = false;
    if (mounted()) setState();
  }

  void join() {
    if (run_) {
      const PairPhase p = run_->phase();
      if (p == PairPhase::making || p == PairPhase::adding || p == PairPhase::live || p == PairPhase::matched) return;
    }
    const std::string text = field_.text();
    const auto digits = pairDigits(text);
    if (pairOldCode(text) || !digits || digits->size() != kPairCodeDigits) {
      localLine_ = pairOldCode(text) ? PairLine::oldCode : PairLine::eightDigits;
      localText_.clear();
      localWarn_ = true;
      nudge();
      setState();
      return;
    }
    runListen_.reset();
    if (run_) run_->dispose();
    run_ = element().props.views->newJoin();
    runListen_ = rt::listen(run_->changes(), [this] { changed(); });
    localLine_ = PairLine::none;
    localText_.clear();
    localWarn_ = false;
    setState();
    rt::detach(run_->begin(text), "pair join");
  }

  void changed() {
    if (!*alive_ || !mounted() || !run_) return;
    const PairPhase p = run_->phase();
    if (p == PairPhase::added) {
      haptic(Haptic::lightImpact);
      if (element().props.onAdded) element().props.onAdded(run_->message().value_or(std::string()));
      return;
    }
    if (p == PairPhase::matched) haptic(Haptic::lightImpact);
    if (p == PairPhase::ended) {
      if (run_->warn()) nudge();
      localText_ = run_->message().value_or(std::string());
      localLine_ = run_->line();
      localWarn_ = run_->warn();
    }
    setState();
  }

  void nudge() {
    haptic(Haptic::heavyImpact);
    if (!motionStill(context())) rt::detach(shake_->forward(0.0), "pair field shake");
  }

  void notThem() {
    if (!run_) return;
    rt::detach(run_->notThem(), "pair not them");
    field_.clear();
  }

  std::shared_ptr<PairShown> run_;
  rt::ListenerHandle runListen_, focusListen_, fieldListen_;
  TextEditingController field_;
  FocusNode focus_{"pair code field"};
  std::shared_ptr<AnimationController> shake_;
  PairLine localLine_ = PairLine::none;
  std::string localText_;
  bool localWarn_ = false;
  std::string lastText_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> PairJoin::createState() const { return std::make_unique<PairJoinState>(); }

}  // namespace velmo::controls
