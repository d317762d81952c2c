#include "screens/avatar_picker_screen.h"

#include <utility>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/read_width.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using APM = AvatarPickerMetrics;

namespace {

El pickerLabel(const std::string& t) {
  return make<Text>({.text = t,
                     .style = WremType::mono(11, {.color = WremColors::text(), .letter = 0.14,
                                                  .weight = FontWeight::semiBold})});
}

El swatch(bool selected, std::function<void()> onTap, const std::string& label, El face, bool still) {
  El ringed = make<AnimatedContainer>(
      {.padding = EdgeInsets::all(APM::ring),
       .decoration = BoxDecoration{.border = Border::all(selected ? WremColors::amber() : WremColors::amber().withAlpha(0),
                                                         APM::ring),
                                   .shape = BoxShape::circle},
       .duration = Duration(still ? 0 : APM::ringMs),
       .curve = curves::easeOut,
       .child = excludeSemantics(std::move(face))});
  return make<Semantics>({.label = label,
                          .button = true,
                          .selected = selected,
                          .onTap = onTap,
                          .excludeSemantics = true,
                          .child = make<controls::PressScale>(
                              {.child = std::move(ringed), .onTap = onTap, .scale = APM::swatchPress})});
}

class AvatarPickerState final : public State<AvatarPickerScreen> {
 public:
  void initState() override { rt::detach(read(), "avatar picker: read"); }
  void dispose() override { *alive_ = false; }

  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    El bar = make<controls::PageBar>(
        {.title = l.avatarPickerPickAFace(),
         .actions = {make<controls::PressScale>(
             {.child = padding(EdgeInsets::symmetric(8, 6),
                               text(l.commonSave(), WremType::mono(12.5, {.color = WremColors::amberText(),
                                                                          .weight = FontWeight::semiBold}))),
              .onTap = [this] { rt::detach(save(), "avatar picker: save"); },
              .label = l.commonSave()})}});
    El body = shrink();
    if (model_) body = editor(ctx);
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {std::move(bar), Expanded(make<wide::DeskPage>({.child = std::move(body)}))}})});
  }

 private:
  El face(std::optional<std::int64_t> choice, double size) const {
    return make<controls::VelmoAvatar>(
        {.seed = element().props.n->ownId(), .size = size, .choice = choice, .showPhoto = false});
  }

  El editor(BuildContext& ctx) {
    const auto& l = loc::l10n();
    const AvatarChoiceModel& m = *model_;
    const bool still = motionStill(ctx);
    std::vector<El> items;
    const std::optional<std::int64_t> now = m.choice();
    items.push_back(center(make<controls::FadeSwap>(
        {.child = keyed(Key(now ? std::to_string(*now) : "initial"), face(now, APM::preview))})));
    items.push_back(vgap(APM::lineGap));
    items.push_back(center(text(l.avatarPickerThePeopleYouMessage(),
                                WremType::mono(10.5, {.color = WremColors::text()}))));

    items.push_back(vgap(APM::block));
    items.push_back(pickerLabel(l.avatarPickerShape()));
    items.push_back(vgap(APM::labelGap));
    std::vector<El> shapes;
    shapes.push_back(swatch(!m.shape(), [this] { pick([](AvatarChoiceModel& x) { x.pickInitial(); }); },
                            l.avatarPickerYourInitial(), face(std::nullopt, APM::swatch), still));
    for (int i = 0; i < kAvatarShapes; ++i) {
      shapes.push_back(swatch(m.shape() == i, [this, i] { pick([i](AvatarChoiceModel& x) { x.pickShape(i); }); },
                              avatarOptionLabel(l.avatarPickerShape(), i + 1, kAvatarShapes),
                              face(m.shapeFace(i), APM::swatch), still));
    }
    items.push_back(make<Wrap>({.spacing = APM::gap, .runSpacing = APM::gap, .children = std::move(shapes)}));

    items.push_back(vgap(APM::block));
    items.push_back(pickerLabel(l.avatarPickerColour()));
    items.push_back(vgap(APM::labelGap));
    std::vector<El> colours;
    for (int j = 0; j < kAvatarColours; ++j) {
      colours.push_back(swatch(m.colour() == j, [this, j] { pick([j](AvatarChoiceModel& x) { x.pickColour(j); }); },
                               avatarOptionLabel(l.avatarPickerColour(), j + 1, kAvatarColours),
                               face(m.colourFace(j), APM::swatch), still));
    }
    items.push_back(make<Wrap>({.spacing = APM::gap, .runSpacing = APM::gap, .children = std::move(colours)}));

    El turns = shrink();
    if (m.turnsShown()) {
      std::vector<El> row;
      for (int k = 0; k < kAvatarTurns; ++k) {
        row.push_back(swatch(m.turn() == k, [this, k] { pick([k](AvatarChoiceModel& x) { x.pickTurn(k); }); },
                             avatarOptionLabel(l.avatarPickerTurn(), k + 1, kAvatarTurns),
                             face(m.turnFace(k), APM::swatch), still));
        row.push_back(hgap(APM::gap));
      }
      turns = keyed(Key("turns"), Column({.mainAxisSize = MainAxisSize::min,
                                          .crossAxisAlignment = CrossAxisAlignment::start,
                                          .children = {vgap(APM::block), pickerLabel(l.avatarPickerTurn()),
                                                       vgap(APM::labelGap),
                                                       Row({.children = std::move(row)})}}));
    }
    items.push_back(make<controls::EaseSize>({.child = turns, .duration = Duration(APM::turnsMs)}));
    items.push_back(vgap(APM::block));
    return make<SingleChildScrollView>(
        {.padding = EdgeInsets::fromLTRB(20, 16, 20, 16),
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = std::move(items)})});
  }

  void pick(const std::function<void(AvatarChoiceModel&)>& change) {
    controls::haptic(controls::Haptic::selectionClick);
    setState([&] { change(*model_); });
    choice_ = model_->choice();
  }

  rt::Task<void> read() {
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<AvatarNeighbours> n = element().props.n;
    std::optional<std::int64_t> stored;
    try {
      auto reading = n->myAvatar();
      stored = co_await reading;
    } catch (...) {
      stored.reset();
    }
    if (auto a = alive.lock(); !a || !*a || !mounted()) co_return;
    setState([&] {
      model_ = std::make_unique<AvatarChoiceModel>(stored);
      choice_ = stored;
    });
  }

  rt::Task<void> save() {
    if (!model_) co_return;
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<AvatarNeighbours> n = element().props.n;
    const std::optional<std::int64_t> choice = choice_;
    auto storing = n->setMyAvatar(choice);
    co_await storing;  // a failing store ends the save here: no toast, the page stays
    if (auto a = alive.lock(); !a || !*a || !mounted()) co_return;
    const auto& l = loc::l10n();
    controls::showWremToast(context(), choice ? l.avatarPickerThatOneIsYours() : l.avatarPickerBackToYourInitial());
    Navigator::of(context()).pop();
  }

  std::unique_ptr<AvatarChoiceModel> model_;
  std::optional<std::int64_t> choice_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> AvatarPickerScreen::createState() const { return std::make_unique<AvatarPickerState>(); }

RoutePtr avatarPickerRoute(std::shared_ptr<AvatarNeighbours> n) {
  return controls::wremRoute(make<AvatarPickerScreen>({.n = std::move(n)}), RouteSettings{"avatar-picker"});
}

rt::Task<std::optional<std::int64_t>> NotYetAvatarNeighbours::myAvatar() {
  asked("myAvatar");
  co_return std::nullopt;
}
rt::Task<void> NotYetAvatarNeighbours::setMyAvatar(std::optional<std::int64_t>) {
  throw refused("setMyAvatar");
  co_return;
}
std::string NotYetAvatarNeighbours::ownId() {
  asked("ownId");
  return {};
}

}  // namespace velmo::screens
