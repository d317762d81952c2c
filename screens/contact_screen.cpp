#include "screens/contact_screen.h"

#include <utility>

#include "app/db/message_rules.h"
#include "app/db/row_forms.h"
#include "controls/avatar.h"
#include "controls/face_view.h"
#include "controls/key_held.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/photo_sheet.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/sheet.h"
#include "controls/secret_field.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "screens/key_verification_screen.h"
#include "screens/vouchers_sheet.h"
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
using CSM = ContactScreenMetrics;

std::string ownDeleteLine(bool linkedComputer) {
  const auto& l = loc::l10n();
  return linkedComputer ? l.linkedDeleteHereOnly() : l.contactEveryMessageAndTheShown();
}

namespace {

// The supporter badge's label: the tier's glyph and name, or the plain word.
std::string badgeLabel(const std::string& badge, bool withGlyph) {
  const auto& l = loc::l10n();
  if (badge == "supporter") return std::string(withGlyph ? "● " : "") + "Supporter";
  if (badge == "patron") return std::string(withGlyph ? "◆ " : "") + "Patron";
  if (badge == "guardian") return std::string(withGlyph ? "✦ " : "") + "Guardian";
  return l.chatSupporter();
}

const controls::StrokePaths& peopleIcon() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 1 0 0 7z", "M3 20c0-3.3 2.7-6 6-6s6 2.7 6 6",
                             "M16 4.5a3.2 3.2 0 0 1 0 6", "M18 14.2c1.8.8 3 2.7 3 4.8"});
  return p;
}
const controls::StrokePaths& bellIcon(bool off) {
  static const controls::StrokePaths on =
      controls::strokePaths({"M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z", "M10 20.5a2 2 0 0 0 4 0"});
  static const controls::StrokePaths muted = controls::strokePaths(
      {"M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z", "M10 20.5a2 2 0 0 0 4 0", "M4 4l16 16"});
  return off ? muted : on;
}
const controls::StrokePaths& pinIcon(bool filled) {
  static const controls::StrokePaths outline =
      controls::strokePaths({"M9 4h6l-1 6 3 3H7l3-3z", "M12 13v7"});
  static const controls::StrokePaths solid =
      controls::strokePaths({"M9 4h6l-1 6 3 3H7l3-3z", "M10.5 5.5h3l-.7 4.8 1.9 1.9H9.3l1.9-1.9z", "M12 13v7"});
  return filled ? solid : outline;
}

const controls::StrokePaths& cameraIcon() {
  static const controls::StrokePaths p = controls::strokePaths(
      {"M4 8h3l2-2.5h6L17 8h3v11H4z", "M12 16.5a3.5 3.5 0 1 0 0-7 3.5 3.5 0 1 0 0 7z"});
  return p;
}
const controls::StrokePaths& phoneIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M8 3h8v18H8z", "M11 18h2"});
  return p;
}
const controls::StrokePaths& archiveIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M4 5h16v4H4z", "M5 9v10h14V9", "M10 13h4"});
  return p;
}
const controls::StrokePaths& blockIcon() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M12 20a8 8 0 1 0 0-16 8 8 0 1 0 0 16z", "M6.4 6.4l11.2 11.2"});
  return p;
}
const controls::StrokePaths& binIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13"});
  return p;
}

El statCard(const std::string& value, const std::string& label, Color valueColour, bool serif,
            std::function<void()> onTap) {
  TextStyle vs = serif ? WremType::serif(CSM::statHeight * 0.8, {.color = valueColour})
                       : WremType::sans({.color = valueColour, .height = 1.1, .size = CSM::statHeight * 0.6,
                                         .weight = FontWeight::medium});
  El face = make<Container>(
      {.padding = EdgeInsets::all(CSM::gap),
       .decoration = BoxDecoration{.color = WremColors::surface2(),
                                   .border = Border::all(WremColors::line(), 0.5),
                                   .borderRadius = BorderRadius::circular(CSM::side)},
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .children = {sizedBox(std::nullopt, CSM::statHeight,
                                              make<FittedBox>({.fit = BoxFit::scaleDown,
                                                               .child = excludeSemantics(text(value, vs))})),
                                     excludeSemantics(text(label, WremType::mono(10, {.color = WremColors::text2()})))}})});
  return make<controls::PressScale>({.child = std::move(face),
                                     .onTap = std::move(onTap),
                                     .scale = CSM::statPress,
                                     .label = label + ", " + value});
}

class ContactScreenState final : public State<ContactScreen> {
 public:
  void initState() override {
    const auto& p = element().props;
    flow_ = std::make_unique<ContactFlow>(p.n, p.in, [this] {
      if (mounted()) setState();
    });
    // The face follows the photo store: it can be opened while a photo is there.
    photos_ = rt::listen(controls::avatarPhotos().changes(), [this] {
      if (mounted()) setState();
    });
    // Under reduced motion the controller's ticker is still: the face shows at full size.
    pop_ = AnimationController::create(vsync(), {.duration = Duration(CSM::facePopMs), .debugLabel = "contact face"});
    rt::detach(pop_->forward(), "contact face pop");
    rt::detach(flow_->load(), "contact page: first load");
  }
  void activate() override { flow_->shots().want(flow_->shotsBlocking(), true); }
  void deactivate() override { flow_->shots().release(); }
  void dispose() override {
    *alive_ = false;
    photos_.reset();
    pop_->dispose();
    flow_->shots().release();
    flow_.reset();
  }

  El build(BuildContext&) override {
    const ContactModel& m = flow_->model();
    ContactNeighbours& n = *element().props.n;
    const auto& l = loc::l10n();
    const std::string id = m.inputs().contactId;
    const bool dev = db::isDevId(id);
    std::vector<El> items;

    // ---- the head
    std::vector<El> head;
    head.push_back(face(m));
    head.push_back(vgap(CSM::faceGap));
    head.push_back(make<controls::PressScale>(
        {.child = Row({.mainAxisSize = MainAxisSize::min,
                       .children = {make<Flexible>({.child = make<Text>({.text = m.name(),
                                                                         .style = WremType::serif(
                                                                             CSM::nameSize,
                                                                             {.color = WremColors::text(),
                                                                              .weight = FontWeight::light}),
                                                                         .softWrap = false,
                                                                         .overflow = TextOverflow::ellipsis,
                                                                         .maxLines = 1})}),
                                    hgap(6),
                                    excludeSemantics(text("✎", WremType::sans({.color = WremColors::text3(),
                                                                               .size = CSM::pencil})))}}),
         .onTap = [this] { rt::detach(rename(), "contact page: rename"); },
         .scale = CSM::namePress,
         .label = m.name()}));
    if (m.showsIdLine()) {
      head.push_back(text(id, WremType::mono(11, {.color = WremColors::amberText()})));
    }
    if (auto b = m.badge()) {
      head.push_back(vgap(6));
      head.push_back(make<Semantics>(
          {.label = badgeLabel(*b, false),
           .excludeSemantics = true,
           .child = make<Container>(
               {.padding = EdgeInsets::symmetric(10, 3),
                .decoration = BoxDecoration{.color = WremColors::amber().withOpacity(0.15),
                                            .borderRadius = BorderRadius::circular(CSM::gap)},
                .child = text(badgeLabel(*b, true), WremType::sans({.color = WremColors::amberText(),
                                                                    .size = 11}))})}));
    }
    const std::optional<std::string> status = n.statusLine(m.accepted(), m.blocked(), m.verified(), m.vouchNames());
    if (status) {
      const Color c = m.blocked()   ? WremColors::rose()
                      : m.verified() ? WremColors::green()
                      : !m.vouchNames().empty() ? WremColors::amberText()
                                                : WremColors::text();
      head.push_back(vgap(6));
      head.push_back(make<controls::RiseSwap>(
          {.child = make<Text>(Key(*status), {.text = *status,
                                              .style = WremType::mono(11, {.color = c}),
                                              .align = TextAlign::center})}));
    }
    if (!m.note().empty()) {
      head.push_back(vgap(8));
      head.push_back(make<Text>({.text = m.note(),
                                 .style = WremType::serif(15, {.color = WremColors::text2(), .italic = true}),
                                 .align = TextAlign::center}));
    }
    items.push_back(make<controls::ParallaxHead>(
        {.scrollController = &scroll_,
         .child = Column({.mainAxisSize = MainAxisSize::min, .children = std::move(head)})}));

    // ---- the cards
    El cards = shrink();
    if (m.heldCardShown()) {
      cards = keyed(Key("held"), make<controls::KeyHeldCard>(
                                     {.name = m.name(),
                                      .onCheck = [this] { rt::detach(checkNumber(false), "contact page: number"); },
                                      .onAccept = [this] { rt::detach(acceptNewKey(), "contact page: accept"); },
                                      .margin = EdgeInsets::fromLTRB(0, CSM::side, 0, 0),
                                      .heal = m.heal()}));
    } else if (m.compareShown() && !m.inputs().support) {
      cards = keyed(Key("compare"), compareCard(m.name()));
    }
    items.push_back(make<controls::FadeSwap>({.child = cards}));

    // ---- statistics
    if (m.statsShown()) {
      std::vector<El> stats;
      if (m.verified()) stats.push_back(Expanded(statCard("✓", l.contactVerified(), WremColors::green(), false, {})));
      if (!m.vouchNames().empty()) {
        if (!stats.empty()) stats.push_back(hgap(CSM::statGap));
        stats.push_back(Expanded(statCard(std::to_string(m.vouchNames().size()), l.contactVouches(),
                                          WremColors::amberText(), true,
                                          [this] { rt::detach(openVouchers(), "contact page: vouchers"); })));
      }
      if (m.firstAt()) {
        if (!stats.empty()) stats.push_back(hgap(CSM::statGap));
        stats.push_back(Expanded(statCard(contactAge(*m.firstAt(), n.nowMs()), l.contactChatting(),
                                          WremColors::text(), false, {})));
      }
      if (!stats.empty()) {
        items.push_back(vgap(CSM::side));
        items.push_back(Row({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(stats)}));
      }
    }

    // ---- the vouches row, growing in once there are vouches
    El vouches = shrink();
    if (!m.vouchNames().empty()) {
      vouches = padding(EdgeInsets::fromLTRB(0, CSM::side, 0, 0),
                        make<controls::WremGroup>({.children = {make<controls::WremRow>(
                                                       {.title = l.contactVouches(),
                                                        .detail = status,
                                                        .onTap = [this] {
                                                          rt::detach(openVouchers(), "contact page: vouchers");
                                                        },
                                                        .icon = peopleIcon()})}}));
    }
    items.push_back(make<controls::EaseSize>({.child = vouches, .duration = Duration(CSM::vouchRowMs)}));

    // ---- the shared media
    if (El media = n.sharedMedia(mediaAsk(m))) {
      items.push_back(vgap(CSM::side));
      items.push_back(std::move(media));
    }

    // ---- settings
    std::vector<El> settings;
    settings.push_back(make<controls::WremRow>(
        {.title = l.homeMute(), .onTap = [this] { toggle(ContactModel::Switch::mute); },
         .icon = bellIcon(m.muteShown()), .switchValue = m.muteShown()}));
    settings.push_back(make<controls::WremRow>(
        {.title = l.contactPinToTop(), .onTap = [this] { toggle(ContactModel::Switch::pin); },
         .icon = pinIcon(m.pinShown()), .switchValue = m.pinShown()}));
    if (m.photoRow(n.desktop(), dev)) {
      settings.push_back(make<controls::WremRow>(
          {.title = m.ownPhoto() ? l.photoChangeTheirs() : l.photoSetTheirs(),
           .detail = l.photoOnlyHereShown(),
           .onTap = [this] { rt::detach(photoTapped(), "contact page: photo"); },
           .icon = cameraIcon()}));
    }
    if (m.shotsRow(dev)) {
      const db::ChatShots shots = db::ChatShots::ofRow(m.row(), n.quietContainer());
      const bool on = m.pendingShots().value_or(shots.on);
      std::string detail = !shots.peerCan() ? l.chatShotsWhenTheyUpdateShown()
                           : on             ? l.chatShotsBothPhones()
                                            : l.chatShotsBlocksBoth();
      std::function<void()> tap;
      if (shots.peerCan() && m.loaded()) tap = [this] { toggle(ContactModel::Switch::shots); };
      settings.push_back(make<controls::WremRow>(
          {.title = l.chatBlockScreenshots(), .detail = detail, .onTap = tap, .icon = phoneIcon(),
           .switchValue = m.pendingShots().value_or(shots.blocking())}));
    }
    settings.push_back(make<controls::WremRow>({.title = l.homeArchive(),
                                                .detail = l.contactOutOfTheList(),
                                                .onTap = [this] { rt::detach(archive(), "contact page: archive"); },
                                                .icon = archiveIcon()}));
    if (m.hideRow(n.vaultOpen())) {
      const bool hidden = n.hidden(id);
      settings.push_back(make<controls::WremRow>(
          {.title = hidden ? l.chatShowInList() : l.chatHide(),
           .onTap = [this, hidden] { rt::detach(moveHidden(!hidden), "contact page: hide"); },
           .icon = hidden ? controls::SecretField::eyeOpen() : controls::SecretField::eyeCrossed()}));
    }
    items.push_back(vgap(CSM::side));
    items.push_back(make<controls::WremGroup>({.children = std::move(settings)}));

    // ---- danger
    std::vector<El> danger;
    danger.push_back(make<controls::WremRow>(
        {.title = m.blocked() ? l.commonUnblock() : l.commonBlock(),
         .onTap = [this] { rt::detach(blockTapped(), "contact page: block"); },
         .icon = blockIcon(),
         .danger = !m.blocked()}));
    danger.push_back(make<controls::WremRow>({.title = l.contactDeleteChat(),
                                              .detail = l.contactMessagesAndContactGoneShown(),
                                              .onTap = [this] { rt::detach(deleteChat(), "contact page: delete"); },
                                              .icon = binIcon(),
                                              .danger = true}));
    items.push_back(vgap(CSM::side));
    items.push_back(make<controls::WremGroup>({.children = std::move(danger), .danger = true}));
    items.push_back(vgap(CSM::side * 2));

    El list = make<SingleChildScrollView>(
        {.controller = &scroll_,
         .padding = EdgeInsets::fromLTRB(CSM::side, 0, CSM::side, CSM::side),
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = std::move(items)})});
    El bar = padding(
        EdgeInsets::fromLTRB(CSM::side, CSM::gap / 2, CSM::side, CSM::gap),
        Row({.children = {Expanded(make<controls::WremPrimaryButton>(
                                       {.label = l.contactMessage(), .onTap = [this] { Navigator::of(context()).pop(); }}),
                                   2),
                          hgap(CSM::gap),
                          Expanded(make<controls::WremGhostButton>(
                                       {.label = m.verified() ? l.contactKeysVerified() : l.contactVerifyKeys(),
                                        .onTap = [this] { rt::detach(checkNumber(false), "contact page: number"); }}),
                                   2)}}));
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column(
             {.crossAxisAlignment = CrossAxisAlignment::stretch,
              .children = {make<controls::PageBar>(
                               {.title = "",
                                .below = make<controls::HeadTitle>({.scrollController = &scroll_, .title = m.name()}),
                                .scrollController = &scroll_}),
                           Expanded(make<wide::DeskPage>({.child = std::move(list)})),
                           make<wide::DeskPage>({.child = std::move(bar)})}})});
  }

 private:
  // The face in the head: it pops in, flies as "face-" and the face key, and
  // opens the stored photo while there is one.
  El face(const ContactModel& m) {
    const auto& l = loc::l10n();
    const std::string key = m.inputs().faceKey;
    El avatar = make<controls::VelmoAvatar>({.seed = key, .size = CSM::face, .choice = m.avatar(), .showPhoto = true});
    avatar = make<controls::WremHero>({.tag = "face-" + key, .child = std::move(avatar)});
    avatar = make<ScaleTransition>({.scale = drive<double>(pop_, [](double t) {
                                      return CSM::facePopFrom + (1 - CSM::facePopFrom) * controls::houseCurve()->transform(t);
                                    }),
                                    .child = std::move(avatar)});
    if (!controls::faceOpens(key)) return excludeSemantics(std::move(avatar));
    return make<controls::PressScale>(
        {.child = excludeSemantics(std::move(avatar)),
         .onTap = [this] { rt::detach(openFaceOf(true), "contact page: face"); },
         .scale = CSM::statPress,
         .label = l.photoView()});
  }

  // The photo set for them, full screen: from the head it flies from the face.
  rt::Task<void> openFaceOf(bool fromHead) {
    const ContactModel& m = flow_->model();
    const std::string key = m.inputs().faceKey;
    auto opening = controls::openFace(context(), key, loc::l10n().photoOf(m.name()),
                                      fromHead ? "face-" + key : std::string(), fromHead ? CSM::faceRadius : 0);
    co_await opening;
  }

  SharedMediaAsk mediaAsk(const ContactModel& m) {
    SharedMediaAsk a{.paths = m.media(),
                     .secure = m.secure(),
                     .count = std::int64_t(m.media().size()),
                     .loaded = m.loaded(),
                     .name = m.name()};
    if (!m.media().empty()) {
      a.onOpen = [this] {
        if (!mounted()) return;
        const ContactModel& mm = flow_->model();
        rt::detach(element().props.n->openGallery(context(), mm.media(), mm.secure(), mm.name()),
                   "contact page: gallery");
      };
    }
    return a;
  }

  rt::Task<void> moveHidden(bool hide) {
    auto still = stillFn();
    auto moving = element().props.n->moveHiddenChat(context(), flow_->model().inputs().contactId, hide);
    const bool moved = co_await moving;
    if (moved && still()) backToFirst();
  }

  El compareCard(const std::string& name) {
    const auto& l = loc::l10n();
    return make<Container>(
        {.padding = EdgeInsets::all(CSM::side),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(WremColors::line()),
                                     .borderRadius = BorderRadius::circular(CSM::side)},
         .margin = EdgeInsets::fromLTRB(0, CSM::side, 0, 0),
         .child = Column(
             {.mainAxisSize = MainAxisSize::min,
              .crossAxisAlignment = CrossAxisAlignment::stretch,
              .children = {Row({.children = {controls::keyHeldShield(true, CSM::side, WremColors::amber()), hgap(8),
                                             Expanded(text(l.chatCompareTitle(),
                                                           WremType::serif(15, {.color = WremColors::text()})))}}),
                           vgap(8),
                           text(l.chatCompareLine(name), WremType::sans({})),
                           vgap(CSM::gap),
                           Row({.children = {Expanded(make<controls::WremGhostButton>(
                                                          {.label = l.chatCompareLater(),
                                                           .onTap = [this] { setState([this] { flow_->model().later(); }); },
                                                           .quiet = true})),
                                             hgap(8),
                                             Expanded(make<controls::WremPrimaryButton>(
                                                          {.label = l.chatCompareNow(),
                                                           .onTap = [this] {
                                                             rt::detach(checkNumber(false), "contact page: compare");
                                                           }}),
                                                      2)}}),
                           make<controls::PressScale>(
                               {.child = padding(EdgeInsets::fromLTRB(0, CSM::gap, 0, 0),
                                                 text(l.notThemNumbersDiffer(),
                                                      WremType::sans({.color = WremColors::text2(), .size = 12}))),
                                .onTap = [this] { rt::detach(checkNumber(true), "contact page: not them"); },
                                .label = l.notThemNumbersDiffer()})}})});
  }

  bool still() const {
    auto a = alive_;
    return *a && mounted();
  }
  std::function<bool()> stillFn() {
    std::weak_ptr<bool> alive = alive_;
    return [alive, this] {
      auto a = alive.lock();
      return a && *a && mounted();
    };
  }
  void backToFirst() {
    Navigator::of(context()).popUntil([](const Route& r) { return r.isFirst(); });
  }

  void toggle(ContactModel::Switch s) { rt::detach(flow_->toggle(s), "contact page: switch"); }

  rt::Task<void> rename() {
    auto still = stillFn();
    const auto& l = loc::l10n();
    const ContactModel& m = flow_->model();
    const std::string current = m.row() ? (*m.row())["nickname"].text() : std::string();
    auto asking = controls::showInputSheet(context(), {.title = l.contactYourNameForThem(),
                                                       .hint = m.inputs().contactId,
                                                       .initial = current,
                                                       .line = l.contactStaysOnThisPhoneShown(),
                                                       .maxLength = 1 << 20,
                                                       .save = l.commonSave()});
    const std::optional<std::string> typed = co_await asking;
    if (!typed || !still()) co_return;
    auto renaming = flow_->rename(*typed);
    co_await renaming;
  }

  rt::Task<void> checkNumber(bool notThem) {
    auto still = stillFn();
    const std::shared_ptr<ContactNeighbours> n = element().props.n;
    const std::shared_ptr<TrustNeighbours> trust = n->trust();
    const ContactModel& m = flow_->model();
    const std::optional<std::int64_t> heal = m.heal();
    std::string myKey;
    {
      auto reading = trust->ownKeyFor(m.inputs().contactId);
      myKey = co_await reading;
    }
    if (!still()) co_return;
    KeyVerificationScreen::Props p{.n = trust,
                                   .contactId = m.inputs().contactId,
                                   .name = m.name(),
                                   .myKey = myKey,
                                   .theirKey = m.inputs().theirKey,
                                   .verified = m.verified(),
                                   .notThem = notThem};
    auto shown = wide::deskPush(context(), keyVerificationRoute(std::move(p)));
    co_await shown;
    if (!still()) co_return;
    auto after = flow_->numberChecked(heal);
    co_await after;
  }

  rt::Task<void> openVouchers() {
    auto showing = showVouchersSheet(context(), stillFn(), element().props.n, flow_->model().inputs().contactId);
    co_await showing;
  }

  rt::Task<void> acceptNewKey() {
    auto still = stillFn();
    const ContactModel& m = flow_->model();
    if (!m.heal()) {
      auto asking = acceptNewKeyAsked(context(), element().props.n->trust(), m.inputs().contactId, m.name());
      const bool accepted = co_await asking;
      if (!accepted || !still()) co_return;
      auto loading = flow_->load();
      co_await loading;
      co_return;
    }
    auto keeping = flow_->healKept();
    co_await keeping;
  }

  rt::Task<void> photoTapped() {
    auto still = stillFn();
    const std::shared_ptr<ContactNeighbours> n = element().props.n;
    const auto& l = loc::l10n();
    const ContactModel& m = flow_->model();
    const bool has = m.ownPhoto();
    const std::string id = m.inputs().contactId;
    // No picture can be picked on the desktop: there the sheet offers only
    // viewing and removing the photo set here.
    auto asking = controls::showPhotoSheet(context(), {.pick = !n->desktop(),
                                                       .avatar = m.avatar(),
                                                       .hasPhoto = has,
                                                       .line = l.photoOnlyHereLineShown(),
                                                       .seed = m.inputs().faceKey,
                                                       .title = l.photoForThem(m.name()),
                                                       .look = has && controls::faceOpens(id)});
    const std::optional<controls::PhotoChoice> choice = co_await asking;
    if (!choice || !still()) co_return;
    switch (*choice) {
      case controls::PhotoChoice::view: {
        auto opening = openFaceOf(false);
        co_await opening;
        break;
      }
      case controls::PhotoChoice::remove: {
        auto removing = flow_->removePhoto();
        co_await removing;
        break;
      }
      case controls::PhotoChoice::camera:
      case controls::PhotoChoice::gallery: {
        // The picture lands only in the databases of the session it was picked in.
        const std::string stamp = n->sessionStamp();
        std::weak_ptr<bool> alive = alive_;
        auto picking = n->pickProfilePhoto(context(), *choice == controls::PhotoChoice::camera,
                                           [this, alive, stamp](std::vector<std::uint8_t> bytes) {
                                             auto a = alive.lock();
                                             if (!a || !*a) return;
                                             rt::detach(photoPicked(stamp, std::move(bytes)), "contact page: photo");
                                           });
        const PhotoPicked picked = co_await picking;
        if (picked == PhotoPicked::unclean && still())
          controls::showWremToast(context(), l.photoCouldNotUse());
        break;
      }
      case controls::PhotoChoice::faces:
        break;
    }
  }

  rt::Task<void> photoPicked(std::string stamp, std::vector<std::uint8_t> bytes) {
    auto still = stillFn();
    const bool sameSession = element().props.n->sessionStamp() == stamp;
    auto storing = flow_->photoPicked(std::move(stamp), std::move(bytes));
    const bool stored = co_await storing;
    if (sameSession && !stored && still()) controls::showWremToast(context(), loc::l10n().photoCouldNotUse());
  }

  rt::Task<void> archive() {
    auto still = stillFn();
    auto archiving = element().props.n->archive(flow_->model().inputs().contactId);
    co_await archiving;
    if (still()) backToFirst();
  }

  rt::Task<void> blockTapped() {
    auto still = stillFn();
    const std::shared_ptr<ContactNeighbours> n = element().props.n;
    const ContactModel& m = flow_->model();
    if (m.blocked()) {
      auto unblocking = flow_->unblock();
      co_await unblocking;
      co_return;
    }
    const auto& l = loc::l10n();
    auto asking = controls::showConfirmSheet(
        context(), {.line = n->linkedComputer() ? l.linkedBlockHereOnly() : l.contactTheirMessagesStopArriving(),
                    .title = l.contactBlock(m.name()),
                    .confirm = l.commonBlock()});
    const bool yes = co_await asking;
    if (!yes || !still()) co_return;
    auto blocking = n->block(m.inputs().contactId);
    co_await blocking;
    if (!still()) co_return;
    controls::haptic(controls::Haptic::mediumImpact);
    backToFirst();
  }

  rt::Task<void> deleteChat() {
    auto still = stillFn();
    const std::shared_ptr<ContactNeighbours> n = element().props.n;
    const auto& l = loc::l10n();
    const std::string id = flow_->model().inputs().contactId;
    auto asking = controls::showConfirmSheet(
        context(), {.line = ownDeleteLine(n->linkedComputer()), .title = l.homeDeleteThisChat(),
                    .confirm = l.commonDelete()});
    const bool yes = co_await asking;
    if (!yes || !still()) co_return;
    auto deleting = n->deleteConversation(id);
    co_await deleting;
    n->refreshContacts();
    if (!still()) co_return;
    controls::haptic(controls::Haptic::mediumImpact);
    controls::showWremToast(context(), l.contactDeleted());
    backToFirst();
  }

  std::unique_ptr<ContactFlow> flow_;
  ScrollController scroll_;
  rt::ListenerHandle photos_;
  Controller pop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> ContactScreen::createState() const { return std::make_unique<ContactScreenState>(); }

El contactScreen(std::shared_ptr<ContactNeighbours> n, ContactInputs in) {
  return make<ContactScreen>({.n = std::move(n), .in = std::move(in)});
}

RoutePtr contactRoute(std::shared_ptr<ContactNeighbours> n, ContactInputs in) {
  return controls::wremRoute(contactScreen(std::move(n), std::move(in)), RouteSettings{"contact"});
}

}  // namespace velmo::screens
