#include "controls/new_poll_sheet.h"

#include <algorithm>

#include "controls/motion.h"
#include "controls/poll_theme.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/sheet.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "groups/polls.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

namespace {

const StrokePaths& newPollChartPaths() {
  static const StrokePaths p = strokePaths({"M4 20h16", "M7.5 16.5v-5", "M12 16.5V6", "M16.5 16.5v-8"});
  return p;
}
const StrokePaths& newPollCrossPaths() {
  static const StrokePaths p = strokePaths({"M6 6l12 12", "M18 6 6 18"});
  return p;
}

// ---- The two animations ---------------------------------------------------------------------------------------

// A row that grows in from its top edge while it fades in (unless instant),
// and shrinks away once gone, then tells its owner.
class PollGrow final : public StatefulElement {
 public:
  struct Props {
    bool instant = false;
    std::function<void()> onShown;
    bool gone = false;
    std::function<void()> onGone;
    El child;
  };
  explicit PollGrow(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class PollGrowState final : public State<PollGrow> {
 public:
  void initState() override {
    const bool instant = element().props.instant || motionStill(context());
    ctrl_ = AnimationController::create(vsync(), {.value = instant ? 1.0 : 0.0,
                                                  .duration = poll::growIn,
                                                  .reverseDuration = poll::growOut,
                                                  .debugLabel = "poll field"});
    anim_ = curved(ctrl_, curves::easeOutCubic, curves::easeInCubic);
    status_ = rt::listen(ctrl_->statusChanges(), [this] { statusChanged(); });
    if (!instant) {
      rt::detach(ctrl_->forward(), "poll field: grow");
    }
  }
  void didUpdateElement(const PollGrow& old) override {
    if (element().props.gone && !old.props.gone) leave();
  }
  void dispose() override {
    status_.reset();
    ctrl_->dispose();
  }
  El build(BuildContext&) override {
    const auto& p = element().props;
    return make<IgnorePointer>(
        {.ignoring = p.gone,
         .child = make<SizeTransition>(
             {.sizeFactor = anim_, .axisAlignment = -1, .child = make<FadeTransition>({anim_, p.child})})});
  }

 private:
  void statusChanged() {
    if (!mounted()) return;
    const AnimationStatus s = ctrl_->status();
    if (s == AnimationStatus::completed && !told_) {
      told_ = true;
      if (auto f = element().props.onShown) f();
    }
  }
  void leave() {
    if (motionStill(context())) {
      ctrl_->setValue(0);
      goneLater();
      return;
    }
    auto run = ctrl_->reverse();
    std::weak_ptr<bool> alive = alive_;
    rt::detach(afterReverse(std::move(run), alive, this), "poll field: shrink");
  }
  static rt::Task<void> afterReverse(rt::Task<void> run, std::weak_ptr<bool> alive, PollGrowState* self) {
    co_await run;
    if (alive.expired() || !self->mounted()) co_return;
    self->goneLater();
  }
  void goneLater() {
    std::weak_ptr<bool> alive = alive_;
    auto fire = [this, alive] {
      if (alive.expired() || !mounted()) return;
      if (auto f = element().props.onGone) f();
    };
    if (View* v = context().view()) {
      v->addPostFrameCallback(fire);
      v->requestFrame();
    } else {
      fire();
    }
  }
  Controller ctrl_;
  Anim anim_;
  rt::ListenerHandle status_;
  bool told_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> PollGrow::createState() const { return std::make_unique<PollGrowState>(); }

// The remove button's entrance: scale and fade; hidden it takes no taps and is not read.
El popIn(BuildContext& ctx, bool shown, El child) {
  const bool still = motionStill(ctx);
  return make<IgnorePointer>(
      {.ignoring = !shown,
       .child = excludeSemantics(
           make<AnimatedOpacity>(
               {.opacity = shown ? 1.0 : 0.0,
                .duration = poll::removeFade,
                .child = make<AnimatedScale>({.scale = shown || still ? 1.0 : poll::removeFrom,
                                              .duration = poll::removePop,
                                              .curve = shown ? houseCurve() : curves::easeInCubic,
                                              .child = std::move(child)})}),
           !shown)});
}

El pollFieldText(TextEditingController* tc, FocusNode* focus, const std::string& hint, int lines, int most,
                 TextInputAction action, std::function<void()> onAction, bool autofocus) {
  return make<WrittenDir>({.controller = tc, .builder = [=](std::optional<TextDirection> dir) {
    EditableText::Props f;
    f.controller = tc;
    f.focusNode = focus;
    f.style = WremType::sans({.height = poll::questionHeight, .size = poll::fieldText});
    f.hint = hint;
    f.hintStyle = WremType::sans({.color = WremColors::text3(), .height = poll::questionHeight, .size = poll::fieldHint});
    f.cursorColor = WremColors::amber();
    f.minLines = 1;
    f.maxLines = lines;
    f.autofocus = autofocus;
    f.inputFormatters = {UnmarkedInput{}, utf16Limit(most)};
    f.action = action;
    if (onAction) f.onSubmitted = [onAction](const std::string&) { onAction(); };
    f.direction = dir;
    f.semanticsLabel = hint;
    f.autocorrect = false;
    f.enableSuggestions = false;
    El e = make<EditableText>(std::move(f));
    e = make<ShiftTapGuard>({.controller = tc, .child = std::move(e)});
    return dir ? provide(*dir, std::move(e)) : e;
  }});
}

BoxDecoration fieldBox(bool lit) {
  BoxDecoration d;
  d.color = WremColors::surface();
  d.border = Border::all(lit ? WremColors::amber() : WremColors::line2(), lit ? poll::fieldFocusBorder : poll::fieldBorder);
  d.borderRadius = BorderRadius::circular(poll::fieldRadius);
  return d;
}

}  // namespace

// ---- Opening ----------------------------------------------------------------------------------------------------

rt::Task<std::optional<NewPoll>> showNewPollSheet(BuildContext& ctx) {
  auto shown = showWremSheet<NewPoll>(
      ctx,
      [](BuildContext& c) -> El {
        BuildContext* at = &c;
        return make<NewPollSheet>({.onSend = [at](NewPoll p) { closeSheet(*at, std::move(p)); }});
      },
      {.label = loc::l10n().pollNewTitle()});
  co_return co_await shown;
}

std::unique_ptr<StateBase> NewPollSheet::createState() const { return std::make_unique<NewPollSheetState>(); }

// ---- The fields -------------------------------------------------------------------------------------------------

void NewPollSheetState::initState() {
  questionWatch_ = question_.addListener([this] { setState(); });
  addField(true);
  addField(true);
}

void NewPollSheetState::dispose() {
  question_.removeListener(questionWatch_);
  for (auto& f : fields_) release(*f);
  fields_.clear();
}

std::shared_ptr<NewPollSheetState::Field> NewPollSheetState::addField(bool settled) {
  auto f = std::make_shared<Field>();
  f->id = nextId_++;
  f->text = std::make_unique<TextEditingController>();
  f->focus = std::make_unique<FocusNode>("poll option");
  f->settled = settled;
  std::weak_ptr<Field> weak = f;
  f->textWatch = f->text->addListener([this, weak] {
    if (auto s = weak.lock()) changed(s);
  });
  // The box's accent border follows the focus.
  f->focusWatch = f->focus->changes().addListener([this] { setState(); });
  fields_.push_back(f);
  return f;
}

void NewPollSheetState::release(Field& f) {
  if (f.text) f.text->removeListener(f.textWatch);
  if (f.focus) f.focus->changes().removeListener(f.focusWatch);
  f.text.reset();
  f.focus.reset();
}

std::vector<std::shared_ptr<NewPollSheetState::Field>> NewPollSheetState::live() const {
  std::vector<std::shared_ptr<Field>> out;
  for (const auto& f : fields_) {
    if (!f->gone) out.push_back(f);
  }
  return out;
}

bool NewPollSheetState::removable(const Field& f) const {
  if (f.gone) return false;
  const auto l = live();
  if (l.size() < 3) return false;
  const bool last = !l.empty() && l.back().get() == &f;
  return !last || l.size() == groups::kPollOptionsMost;
}

void NewPollSheetState::changed(const std::shared_ptr<Field>& f) {
  if (!mounted()) return;
  const auto l = live();
  if (!f->gone && !l.empty() && l.back() == f && !groups::trimPollText(f->text->text()).empty() &&
      l.size() < groups::kPollOptionsMost) {
    addField(false);
  }
  setState();
}

void NewPollSheetState::remove(const std::shared_ptr<Field>& f) {
  if (!mounted() || f->gone) return;
  haptic(Haptic::selectionClick);
  const auto l = live();
  const auto at = std::find(l.begin(), l.end(), f);
  f->gone = true;
  if (at != l.end() && at != l.begin()) (*(at - 1))->focus->requestFocus();
  setState();
}

void NewPollSheetState::dropGone(const std::shared_ptr<Field>& f) {
  if (!mounted()) return;
  const auto it = std::find(fields_.begin(), fields_.end(), f);
  if (it == fields_.end()) return;
  setState([&] { fields_.erase(it); });
  // Nothing of the sheet listens to it any more; its controller and focus
  // node go after the frame that no longer shows it.
  if (f->text) f->text->removeListener(f->textWatch);
  if (f->focus) f->focus->changes().removeListener(f->focusWatch);
  std::shared_ptr<Field> keep = f;
  auto drop = [keep] {
    keep->text.reset();
    keep->focus.reset();
  };
  if (View* v = context().view()) {
    v->addPostFrameCallback(drop);
  } else {
    drop();
  }
}

void NewPollSheetState::focusAfter(const Field& f) {
  const auto l = live();
  for (std::size_t i = 0; i + 1 < l.size(); ++i) {
    if (l[i].get() == &f) {
      l[i + 1]->focus->requestFocus();
      return;
    }
  }
}

std::optional<NewPoll> NewPollSheetState::draft() const {
  std::vector<std::string> texts;
  for (const auto& f : live()) texts.push_back(f->text->text());
  auto d = groups::tidyDraft(question_.text(), texts);
  if (!d) return std::nullopt;
  return NewPoll{.multi = multi_, .options = std::move(d->options), .question = std::move(d->question)};
}

void NewPollSheetState::send() {
  if (!mounted()) return;
  auto d = draft();
  if (!d) return;
  haptic(Haptic::lightImpact);
  if (auto onSend = element().props.onSend) onSend(std::move(*d));
}

void NewPollSheetState::setMulti(bool on) {
  if (!mounted() || on == multi_) return;
  haptic(Haptic::selectionClick);
  setState([&] { multi_ = on; });
}

// ---- Building ---------------------------------------------------------------------------------------------------

El NewPollSheetState::fieldRow(BuildContext& ctx, const std::shared_ptr<Field>& f, bool lastLive, int liveCount) {
  const auto& l = loc::l10n();
  const std::string hint = lastLive && f->index >= 2 ? l.pollAddOption() : l.pollOptionHint(loc::whole(f->index + 1));
  std::weak_ptr<Field> weak = f;
  std::function<void()> onAction;
  if (!lastLive) {
    onAction = [this, weak] {
      if (auto s = weak.lock(); s && mounted()) focusAfter(*s);
    };
  }
  El field = pollFieldText(f->text.get(), f->focus.get(), hint, 1, poll::optionMaxUnits,
                           lastLive ? TextInputAction::done : TextInputAction::next, onAction, false);
  El cross = make<PressScale>({.child = sizedBox(poll::removeSide, poll::removeSide,
                                                 center(make<StrokeIcon>({.paths = newPollCrossPaths(),
                                                                          .size = poll::removeIcon,
                                                                          .colour = WremColors::text2()}))),
                               .onTap = [this, weak] {
                                 if (auto s = weak.lock()) remove(s);
                               },
                               .scale = poll::removePress,
                               .label = l.commonDelete()});
  const bool lit = !f->gone && f->focus && f->focus->hasFocus();
  El box = make<AnimatedContainer>(
      {.padding = EdgeInsets::directional(poll::fieldPadX, poll::fieldPadY, poll::fieldPadY, poll::fieldPadY),
       .decoration = fieldBox(lit),
       .duration = poll::fieldFocusRun,
       .child = Row({.children = {Expanded(field), popIn(ctx, removable(*f), cross)}})});
  (void)liveCount;
  return make<PollGrow>(Key::of(f->id),
                        {.instant = f->settled,
                         .onShown = [weak] {
                           if (auto s = weak.lock()) s->settled = true;
                         },
                         .gone = f->gone,
                         .onGone = [this, weak] {
                           if (auto s = weak.lock()) dropGone(s);
                         },
                         .child = padding(EdgeInsets::fromLTRB(0, 0, 0, poll::fieldGap), box)});
}

El NewPollSheetState::build(BuildContext& ctx) {
  const auto& l = loc::l10n();
  const Color a = WremColors::amber();
  const auto liveFields = live();
  for (std::size_t i = 0; i < liveFields.size(); ++i) liveFields[i]->index = int(i);
  const int liveCount = int(liveFields.size());

  // 1. The title row.
  BoxDecoration tile;
  tile.color = a.withOpacity(poll::newTileTint);
  tile.borderRadius = BorderRadius::circular(poll::newTileRadius);
  El title = Row({.children = {make<Container>({.alignment = Alignment::center,
                                                .decoration = tile,
                                                .width = poll::newTile,
                                                .height = poll::newTile,
                                                .child = make<StrokeIcon>({.paths = newPollChartPaths(),
                                                                           .size = poll::newTileIcon,
                                                                           .colour = WremColors::amberText()})}),
                               hgap(poll::newTitleGap), Expanded(sheetTitle(l.pollNewTitle()))}});

  // 2. The question.
  El questionField = pollFieldText(
      &question_, &questionFocus_, l.pollQuestionHint(), poll::questionMaxLines, poll::questionMaxUnits,
      TextInputAction::next,
      [this] {
        auto lv = live();
        if (!lv.empty()) lv.front()->focus->requestFocus();
      },
      true);
  El questionBox = make<Container>({.padding = EdgeInsets::symmetric(poll::fieldPadX, poll::fieldPadY),
                                    .decoration = fieldBox(false),
                                    .child = questionField});

  // 3. The options.
  std::vector<El> items{title, vgap(poll::newSectionGap), questionBox, vgap(poll::newSectionGap),
                        padding(EdgeInsets::fromLTRB(0, 0, 0, poll::newLabelBelow),
                                text(l.pollOptionsLabel(), WremType::mono(poll::newLabelSize, {.color = WremColors::text3()})))};
  for (const auto& f : fields_) {
    const bool lastLive = !f->gone && !liveFields.empty() && liveFields.back() == f;
    items.push_back(fieldRow(ctx, f, lastLive, liveCount));
  }

  // 5. The note at twelve.
  const bool full = std::size_t(liveCount) >= groups::kPollOptionsMost;
  items.push_back(make<AnimatedSize>(
      {.duration = poll::maxNoteRoom,
       .alignment = Alignment::topCenter,
       .child = full ? padding(EdgeInsets::fromLTRB(0, 0, 0, poll::fieldGap),
                               text(l.pollMaxLine(), WremType::sans({.color = WremColors::text3(), .size = poll::maxNoteSize})))
                     : shrink()}));

  // 6. Several answers.
  El multiRow = Row({.children = {Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                                   .crossAxisAlignment = CrossAxisAlignment::start,
                                                   .children = {text(l.pollMultiple(), WremType::sans({.size = poll::multiTitle,
                                                                                                       .weight = FontWeight::w600})),
                                                                text(l.pollMultipleLine(),
                                                                     WremType::sans({.color = WremColors::text2(),
                                                                                     .size = poll::multiLine}))}})),
                                  make<WremSwitch>({.value = multi_, .onChanged = [this](bool on) { setMulti(on); }})}});
  items.push_back(vgap(poll::newSectionGap));
  items.push_back(make<Semantics>({.label = l.pollMultiple() + ", " + l.pollMultipleLine(),
                                   .toggled = multi_,
                                   .onTap = [this] { setMulti(!multi_); },
                                   .excludeSemantics = true,
                                   .child = multiRow}));

  // 7. Send.
  const bool ready = draft().has_value();
  BoxDecoration sendBox;
  sendBox.color = ready ? a : WremColors::surface3();
  sendBox.borderRadius = BorderRadius::circular(poll::sendRadius);
  El sendLabel = text(l.pollSend(), WremType::sans({.color = ready ? WremColors::onAmber() : WremColors::text3(),
                                                   .size = poll::sendText,
                                                   .weight = FontWeight::w600}));
  items.push_back(vgap(poll::newSectionGap));
  items.push_back(make<PressScale>({.child = make<AnimatedContainer>({.alignment = Alignment::center,
                                                                       .decoration = sendBox,
                                                                       .height = poll::sendHeight,
                                                                       .duration = poll::sendLook,
                                                                       .child = sendLabel}),
                                    .onTap = ready ? std::function<void()>([this] { send(); }) : nullptr,
                                    .scale = poll::sendPress,
                                    .label = l.pollSend(),
                                    .radius = poll::sendRadius}));
  return sheetFrame(std::move(items));
}

}  // namespace velmo::controls
