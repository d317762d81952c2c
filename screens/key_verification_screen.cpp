#include "screens/key_verification_screen.h"

#include <utility>

#include "controls/key_held.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/entrance.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/read_width.h"
#include "wide/wide_pane.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using KVM = KeyVerificationMetrics;

namespace {

// ---- The card -------------------------------------------------------------------------------------------------------

class SafetyNumberCardState final : public State<SafetyNumberCard> {
 public:
  void initState() override {
    ctl_ = AnimationController::create(vsync(), {.value = element().props.verified ? 1.0 : 0.0,
                                                 .duration = Duration(KVM::colourInMs),
                                                 .reverseDuration = Duration(KVM::colourOutMs)});
  }
  void didUpdateElement(const SafetyNumberCard& old) override {
    const auto& p = element().props;
    if (old.props.verified == p.verified) return;
    if (!p.animate || motionStill(context())) {
      ctl_->setValue(p.verified ? 1.0 : 0.0);
      return;
    }
    if (p.verified) {
      rt::detach(ctl_->forward(0.0), "safety number green");
    } else {
      rt::detach(ctl_->reverse(), "safety number back");
    }
  }
  void dispose() override { ctl_->dispose(); }

  El build(BuildContext& ctx) override {
    const auto& groups = element().props.groups;
    std::string spoken;
    for (const auto& g : groups) spoken += (spoken.empty() ? "" : " ") + g;
    const bool still = motionStill(ctx);
    return make<Semantics>(
        {.label = spoken,
         .excludeSemantics = true,
         .child = make<AnimatedBuilder>(
             {.animation = ctl_, .builder = [this, still](BuildContext&, const El&) -> El { return card(still); }})});
  }

 private:
  El card(bool still) const {
    const auto& groups = element().props.groups;
    const double t = ctl_->value();
    const bool staggered = !still && ctl_->status() == AnimationStatus::forward;
    const Color green = WremColors::green();
    std::vector<El> cells;
    const int n = int(groups.size());
    for (int i = 0; i < n; ++i) {
      const double ti = safetyGroupT(i, n, t, staggered);
      TextStyle st = WremType::mono(KVM::groupSize, {.color = lerp(WremColors::text(), green, ti),
                                                     .letter = 1,
                                                     .weight = KVM::groupWeight});
      // Each group enters in its own slot (group i in slot i + 2).
      cells.push_back(make<controls::StaggerIn>({.slot = i + 2,
                                                 .child = make<Text>({.text = groups[std::size_t(i)],
                                                                      .style = st,
                                                                      .direction = TextDirection::ltr,
                                                                      .softWrap = false,
                                                                      .maxLines = 1})}));
    }
    return make<Container>(
        {.padding = EdgeInsets::symmetric(KVM::groupGap, KVM::groupGap),
         .decoration =
             BoxDecoration{.color = lerp(WremColors::surface2(), WremColors::greenSoft(), KVM::fillShare * t),
                           .border = Border::all(lerp(WremColors::line(), green.withOpacity(KVM::borderShare), t),
                                                 0.5 + t / 2),
                           .borderRadius = BorderRadius::circular(KVM::cardRadius)},
         .child = directionality(TextDirection::ltr, make<Wrap>({.alignment = WrapAlignment::center,
                                                                  .spacing = KVM::groupGap,
                                                                  .runSpacing = KVM::rowGap,
                                                                  .children = std::move(cells)}))});
  }

  Controller ctl_;
};

// ---- The button ------------------------------------------------------------------------------------------------------

// A filled shield when verified, an outlined one otherwise.
El verifyShield(bool verified, Color colour) {
  static const controls::StrokePaths outline =
      controls::strokePaths({"M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z"});
  static const controls::StrokePaths filled = controls::strokePaths(
      {"M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z", "M12 5.2l5.2 2.2v4.1c0 3.3-2.2 6-5.2 7.3-3-1.3-5.2-4-5.2-7.3V7.4z",
       "M12 7.4l3.4 1.5v2.6c0 2.2-1.4 4-3.4 5-2-1-3.4-2.8-3.4-5V8.9z"});
  return excludeSemantics(make<controls::StrokeIcon>(
      {.paths = verified ? filled : outline, .size = KVM::iconSize, .colour = colour, .stroke = verified ? 2.4 : 1.6}));
}

El verifyButton(bool verified, std::function<void()> onTap) {
  const auto& l = loc::l10n();
  const std::string label = verified ? l.keyVerificationVerified() : l.keyVerificationMarkAsVerified();
  const Color green = WremColors::green();
  El icon = make<controls::RiseSwap>(
      {.child = keyed(Key(verified ? "on" : "off"),
                      verifyShield(verified, verified ? green : WremColors::text2()))});
  El words = make<controls::RiseSwap>(
      {.child = make<Text>(Key(label), {.text = label,
                                        .style = WremType::sans({.color = verified ? WremColors::greenText()
                                                                                   : WremColors::text(),
                                                                 .height = 1.2,
                                                                 .size = KVM::labelSize,
                                                                 .weight = FontWeight::medium}),
                                        .align = TextAlign::center})});
  El face = make<AnimatedContainer>(
      {.alignment = Alignment::center,
       .padding = EdgeInsets::symmetric(16, 14),
       .decoration = BoxDecoration{.color = verified ? WremColors::greenSoft() : WremColors::surface2(),
                                   .border = Border::all(verified ? green.withOpacity(KVM::borderShare)
                                                                  : WremColors::line()),
                                   .borderRadius = BorderRadius::circular(KVM::buttonRadius)},
       .duration = Duration(KVM::buttonMs),
       .child = Row({.mainAxisAlignment = MainAxisAlignment::center,
                     .children = {std::move(icon), hgap(8), std::move(words)}})});
  return make<controls::PressScale>(
      {.child = std::move(face), .onTap = std::move(onTap), .scale = KVM::buttonPress, .label = label});
}

// ---- The page ---------------------------------------------------------------------------------------------------------

class KeyVerificationState final : public State<KeyVerificationScreen> {
 public:
  void initState() override {
    const auto& p = element().props;
    model_ = std::make_unique<KeyVerificationModel>(p.theirKey, p.verified);
    read();
    sub_ = p.n->listenState([this] { read(); });
  }
  void dispose() override {
    *alive_ = false;
    sub_ = {};
  }

  El build(BuildContext&) override {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    const KeyVerificationModel& m = *model_;
    std::vector<El> items;
    items.push_back(make<controls::StaggerIn>({.slot = 0, .child = make<Text>({.text = l.keyVerificationWith(p.name),
                                                                               .style = WremType::sans({})})}));
    items.push_back(make<controls::EaseSize>(
        {.child = m.keyMoved() ? padding(EdgeInsets::fromLTRB(0, 10, 0, 0),
                                         make<Text>({.text = l.keyVerificationNewNumber(),
                                                     .style = WremType::sans({.color = WremColors::amberText()})}))
                               : shrink(),
         .duration = Duration(KVM::foldMs)}));
    items.push_back(vgap(16));
    El area;
    if (!m.loaded()) {
      area = keyed(Key("wait"), sizedBox(std::nullopt, KVM::emptyHeight));
    } else if (m.noKey()) {
      area = keyed(Key("none"), make<Text>({.text = l.keyVerificationNoKeyYet(p.name), .style = WremType::sans({})}));
    } else {
      area = make<SafetyNumberCard>(Key("n-" + m.key()), {.groups = safetyNumberGroups(p.myKey, m.key()),
                                                          .verified = m.verified(),
                                                          .animate = m.flipped()});
    }
    items.push_back(make<controls::StaggerIn>({.slot = 1, .child = make<controls::FadeSwap>({.child = area})}));
    if (m.showsCompare()) {
      items.push_back(vgap(16));
      items.push_back(make<controls::StaggerIn>(
          {.slot = 4, .child = make<Text>({.text = l.keyVerificationCompareAll(p.name),
                                           .style = WremType::sans({.color = WremColors::text2()})})}));
      items.push_back(vgap(16));
      items.push_back(make<controls::StaggerIn>(
          {.slot = 6, .child = verifyButton(m.verified(), [this] { tapped(); })}));
    }
    El fold = shrink();
    if (m.showsFold(p.n->devId(p.contactId))) {
      El f = p.n->notThemFold(p.contactId, m.key(), p.notThem);
      if (f) fold = keyed(Key("not-them-" + m.key()), padding(EdgeInsets::fromLTRB(0, 16, 0, 0), f));
    }
    items.push_back(make<controls::StaggerIn>(
        {.slot = 7, .child = make<controls::EaseSize>({.child = fold, .duration = Duration(KVM::foldMs)})}));

    El body = make<SingleChildScrollView>(
        {.padding = EdgeInsets::fromLTRB(20, 8, 20, 32),
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = std::move(items)})});
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<controls::PageBar>({.title = l.keyVerificationSafetyNumber()}),
                                       Expanded(make<wide::DeskPage>({.child = std::move(body)}))}})});
  }

  const KeyVerificationModel& model() const { return *model_; }

 private:
  void read() { rt::detach(readTask(), "safety number read"); }

  rt::Task<void> readTask() {
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<TrustNeighbours> n = element().props.n;
    const std::string id = element().props.contactId;
    const int gen = model_->startRead();
    std::optional<std::string> key;
    bool verified = false;
    {
      auto reading = n->heldKey(id);
      key = co_await reading;
    }
    {
      auto reading = n->isVerified(id);
      verified = co_await reading;
    }
    auto still = alive.lock();
    if (!still || !*still || !mounted()) co_return;
    if (gen != model_->reads()) co_return;
    setState([&] { model_->readDone(gen, std::move(key), verified); });
    // A tap that came before the first read is carried out now, unless the
    // number it was made on is not the one stored.
    if (pendingTap_ && model_->loaded()) {
      const PendingTap tap = std::move(*pendingTap_);
      pendingTap_.reset();
      if (model_->key() == tap.key && model_->verified() != tap.target) rt::detach(toggle(), "mark verified");
    }
  }

  void tapped() {
    if (model_->loaded()) {
      rt::detach(toggle(), "mark verified");
      return;
    }
    pendingTap_ = PendingTap{!model_->verified(), model_->key()};
  }

  rt::Task<void> toggle() {
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<TrustNeighbours> n = element().props.n;
    const std::string id = element().props.contactId;
    const bool target = !model_->verified();
    auto writing = toggleVerified(*n, id, target, model_->key());
    const bool stored = co_await writing;
    auto still = alive.lock();
    if (!still || !*still || !mounted()) co_return;
    if (stored) {
      if (target) controls::haptic(controls::Haptic::mediumImpact);
      setState([&] { model_->toggled(target); });
      co_return;
    }
    read();
    controls::showWremToast(context(), loc::l10n().keyVerificationKeyMoved());
  }

  struct PendingTap {
    bool target;
    std::string key;
  };
  std::unique_ptr<KeyVerificationModel> model_;
  std::optional<PendingTap> pendingTap_;
  rt::Subscription sub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> SafetyNumberCard::createState() const { return std::make_unique<SafetyNumberCardState>(); }
std::unique_ptr<StateBase> KeyVerificationScreen::createState() const {
  return std::make_unique<KeyVerificationState>();
}

RoutePtr keyVerificationRoute(KeyVerificationScreen::Props p) {
  return controls::wremRoute(make<KeyVerificationScreen>(std::move(p)), RouteSettings{"key-verification"});
}

// ---- Changed-key holds -------------------------------------------------------------------------------------------------

rt::Task<bool> acceptNewKeyAsked(BuildContext& ctx, std::shared_ptr<TrustNeighbours> n, std::string contactId,
                                 std::string name) {
  const auto& l = loc::l10n();
  auto asking = controls::showConfirmSheet(ctx, {.line = l.chatAcceptNewKeyLine(name),
                                                 .title = l.chatAcceptNewKeyTitle(),
                                                 .confirm = l.chatAcceptNewKey(),
                                                 .rose = false});
  if (!co_await asking) co_return false;
  auto accepting = n->acceptNewKey(contactId);
  co_await accepting;
  controls::haptic(controls::Haptic::mediumImpact);
  n->refreshContacts();
  n->drainOutbox();
  co_return true;
}

rt::Task<void> checkTheNumber(BuildContext& ctx, StillShown still, std::shared_ptr<TrustNeighbours> n,
                              std::string contactId, std::string name) {
  std::optional<db::Row> row;
  {
    auto reading = n->contact(contactId);
    row = co_await reading;
  }
  std::string myKey;
  {
    auto reading = n->ownKeyFor(contactId);
    myKey = co_await reading;
  }
  if (still()) {
    KeyVerificationScreen::Props p{.n = n,
                                   .contactId = contactId,
                                   .name = name,
                                   .myKey = myKey,
                                   .theirKey = row ? (*row)["xpub"].text() : std::string(),
                                   .verified = row && (*row)["verified"].intOr(0) == 1,
                                   .notThem = false};
    auto shown = wide::deskPush(ctx, keyVerificationRoute(std::move(p)));
    co_await shown;
  }
  // A heal hold is released once the number has been shown, whether or not it
  // was marked verified: the hold only asks that the user look. A key-moved
  // hold is not touched here; it lasts until the new key is verified or accepted.
  auto releasing = n->releaseHealHold(contactId);
  co_await releasing;
  n->drainOutbox();
}

namespace {
enum class HeldWay { accept, check };
}

rt::Task<bool> showKeyHeldSheet(BuildContext& ctx, StillShown still, std::shared_ptr<TrustNeighbours> n,
                                std::string contactId, std::string name) {
  std::optional<std::int64_t> heal;
  {
    auto reading = healHoldShown(*n, contactId);
    heal = co_await reading;
  }
  if (!still()) co_return false;
  auto asking = controls::showWremSheet<HeldWay>(ctx, [name, heal](BuildContext&) -> El {
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                   .children = {controls::sheetHandle(),
                                builder([name, heal](BuildContext& c) -> El {
                                  return make<controls::KeyHeldCard>(
                                      {.name = name,
                                       .onCheck = [&c] { controls::closeSheet(c, HeldWay::check); },
                                       .onAccept = [&c] { controls::closeSheet(c, HeldWay::accept); },
                                       .margin = EdgeInsets::fromLTRB(16, 14, 16, 16),
                                       .heal = heal});
                                })}});
  });
  const std::optional<HeldWay> way = co_await asking;
  if (!way || !still()) co_return false;
  if (*way == HeldWay::accept && heal) {
    controls::haptic(controls::Haptic::mediumImpact);
    auto releasing = n->releaseHealHold(contactId);
    co_await releasing;
  } else if (*way == HeldWay::check) {
    auto checking = checkTheNumber(ctx, still, n, contactId, name);
    co_await checking;
  } else {
    auto accepting = acceptNewKeyAsked(ctx, n, contactId, name);
    if (!co_await accepting) co_return false;
  }
  auto reading = keyHeldShown(*n, contactId);
  co_return !co_await reading;
}

}  // namespace velmo::screens
