#include "screens/chat_list.h"

#include <algorithm>
#include <utility>

#include "controls/avatar.h"
#include "controls/count_badge.h"
#include "controls/desk_menu.h"
#include "controls/entrance.h"
#include "controls/key_ring.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/secret_field.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "screens/dev_avatar.h"
#include "screens/row_set.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "wide/wide_pane.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using M = ChatListMetrics;

// ---- Glyphs -------------------------------------------------------------------------------------------------------

namespace {

const controls::StrokePaths& listPinPaths() {
  static const auto p = controls::strokePaths({"M9 4h6l-1 6 3 3H7l3-3z", "M12 13v7"});
  return p;
}
const controls::StrokePaths& listBellOffPaths() {
  static const auto p = controls::strokePaths(
      {"M6 16V11a6 6 0 0 1 9.5-4.9", "M18 11v5l2 2H8", "M10 20a2 2 0 0 0 4 0", "M4 4l16 16"});
  return p;
}
const controls::StrokePaths& listBellPaths() {
  static const auto p =
      controls::strokePaths({"M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z", "M10 20a2 2 0 0 0 4 0"});
  return p;
}
const controls::StrokePaths& listArchivePaths() {
  static const auto p = controls::strokePaths({"M4 5h16v4H4z", "M5 9v10h14V9", "M10 13h4"});
  return p;
}
const controls::StrokePaths& listBinPaths() {
  static const auto p = controls::strokePaths({"M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13"});
  return p;
}
const controls::StrokePaths& listLeavePaths() {
  static const auto p = controls::strokePaths({"M14 4h5v16h-5", "M10 8l-4 4 4 4", "M6 12h10"});
  return p;
}
const controls::StrokePaths& listPhonePaths() {
  static const auto p = controls::strokePaths({"M8 3h8v18H8z", "M11 18h2"});
  return p;
}
const controls::StrokePaths& listCheckPaths() {
  static const auto p = controls::strokePaths({"M6 12l4 4 8-9"});
  return p;
}
const controls::StrokePaths& listPlusPaths() {
  static const auto p = controls::strokePaths({"M12 5v14", "M5 12h14"});
  return p;
}
const controls::StrokePaths& listTimerPaths() {
  static const auto p = controls::strokePaths({"M12 13m-7 0a7 7 0 1 0 14 0a7 7 0 1 0-14 0", "M12 13V9", "M10 3h4"});
  return p;
}
const controls::StrokePaths& listPersonPlusPaths() {
  static const auto p = controls::strokePaths(
      {"M9 8m-4 0a4 4 0 1 0 8 0a4 4 0 1 0-8 0", "M2 20c0-4 3-6 7-6s7 2 7 6", "M19 8v6", "M16 11h6"});
  return p;
}

El glyph(const controls::StrokePaths& paths, double size, Color c) {
  return make<controls::StrokeIcon>({.paths = paths, .size = size, .colour = c});
}

const controls::StrokePaths& menuPaths(MenuGlyphName g) {
  switch (g) {
    case MenuGlyphName::bellOff:
      return listBellOffPaths();
    case MenuGlyphName::bell:
      return listBellPaths();
    case MenuGlyphName::archive:
      return listArchivePaths();
    case MenuGlyphName::eyeOff:
      return controls::SecretField::eyeCrossed();
    case MenuGlyphName::eye:
      return controls::SecretField::eyeOpen();
    case MenuGlyphName::bin:
      return listBinPaths();
    case MenuGlyphName::leave:
      return listLeavePaths();
    case MenuGlyphName::phone:
      return listPhonePaths();
    case MenuGlyphName::pinFilled:
    case MenuGlyphName::pinOutline:
      return listPinPaths();
  }
  return listBinPaths();
}

}  // namespace

// ---- The neutral neighbours and the entrance marks ------------------------------------------------------------

namespace {
rt::Task<void> listDone() {
  rt::Completer<void> c;
  c.complete();
  return c.task();
}
template <class T>
rt::Task<T> listAnswer(T v) {
  rt::Completer<T> c;
  c.complete(std::move(v));
  return c.task();
}
}  // namespace

rt::Task<void> NeutralChatListNeighbours::mute(std::string) {
  asked("mute");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::unmute(std::string) {
  asked("unmute");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::archive(std::string) {
  asked("archive");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::deleteConversation(std::string) {
  asked("deleteConversation");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::leaveGroupAndAnnounce(std::string) {
  asked("leaveGroupAndAnnounce");
  return listDone();
}
rt::Task<bool> NeutralChatListNeighbours::moveHiddenChat(BuildContext&, std::string, bool, bool) {
  asked("moveHiddenChat");
  return listAnswer(false);
}
rt::Task<std::optional<bool>> NeutralChatListNeighbours::groupIsAdmin(std::string) {
  asked("groupIsAdmin");
  return listAnswer<std::optional<bool>>(std::nullopt);
}
std::int64_t NeutralChatListNeighbours::queuedFor(const std::string&) { return 0; }
bool NeutralChatListNeighbours::linkUp() { return true; }
rt::ValueNotifier<bool>& NeutralChatListNeighbours::typing(const std::string&) {
  static auto* never = new rt::ValueNotifier<bool>(false);
  return *never;
}
bool NeutralChatListNeighbours::vaultOpen() { return false; }
bool NeutralChatListNeighbours::linkedComputer() { return false; }
std::string NeutralChatListNeighbours::endedLine(const std::string&) { return loc::l10n().groupEndedBar(); }
std::string NeutralChatListNeighbours::roomJoinLine(std::int64_t, bool full) {
  return full ? loc::l10n().roomJoinFullShort() : loc::l10n().roomJoinWaitingToJoin();
}
std::string NeutralChatListNeighbours::roomCountdown(std::int64_t) { return loc::l10n().homeRoom(); }
bool NeutralChatListNeighbours::roomFull(const std::string&) { return false; }
std::string NeutralChatListNeighbours::leaveLine(bool, bool room) {
  return room ? loc::l10n().groupInfoLeaveRoom() : loc::l10n().groupInfoLeaveGroup();
}
rt::Task<void> NeutralChatListNeighbours::setDevMuted(bool) {
  asked("setDevMuted");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::setDevArchived(bool) {
  asked("setDevArchived");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::setDevPinned(bool) {
  asked("setDevPinned");
  return listDone();
}
rt::Task<void> NeutralChatListNeighbours::deleteDevChat(BuildContext&, ListDev) {
  asked("deleteDevChat");
  return listDone();
}
bool NeutralChatListNeighbours::quiet() { return false; }

rt::Task<std::optional<std::string>> NeutralChatListNeighbours::menu(BuildContext& ctx, MenuEntries entries) {
  auto rows = [entries](BuildContext& menu) {
    controls::SheetGroups groups;
    for (const auto& group : entries) {
      groups.emplace_back();
      for (const MenuEntry& e : group) {
        const std::string word = e.word;
        const MenuGlyphName g = e.glyph;
        groups.back().push_back(controls::MenuSheetRow{
            .icon = [g](Color c, double size) { return glyph(menuPaths(g), size, c); },
            .label = e.label,
            .detail = e.detail,
            .handler = [&menu, word] { Navigator::of(menu).pop(std::any(word)); },
            .destructive = e.destructive,
            .color = e.violet ? std::optional<Color>(WremColors::violet()) : std::nullopt});
      }
    }
    return groups;
  };
  auto showing = controls::showMenuSheet(ctx, rows);
  std::any got = co_await showing;
  if (const auto* w = std::any_cast<std::string>(&got)) co_return *w;
  co_return std::nullopt;
}

rt::Task<bool> NeutralChatListNeighbours::confirm(BuildContext& ctx, ConfirmWords w) {
  return controls::showConfirmSheet(ctx, {.line = w.body, .title = w.title, .confirm = w.confirm, .shutOnLock = true});
}

bool& entrancesDone() {
  static bool done = false;
  return done;
}
bool& entranceHeld() {
  static bool held = false;
  return held;
}
void entranceLockLifted() {
  if (entranceHeld()) entrancesDone() = true;
}

// ---- Small marks --------------------------------------------------------------------------------------------------

El hiddenMark(bool hidden) {
  El mark = hidden ? padding(EdgeInsets::directional(M::hiddenGap, 0, 0, 0),
                             make<Semantics>({.label = loc::l10n().chatHidden(),
                                              .child = excludeSemantics(
                                                  glyph(controls::SecretField::eyeCrossed(), M::glyph,
                                                        WremColors::violet()))}))
                   : sizedBox(0, 0);
  return make<AnimatedScale>({.scale = hidden ? 1.0 : 0.0,
                              .duration = Duration(hidden ? M::hiddenInMs : M::hiddenOutMs),
                              .curve = hidden ? curves::easeOutBack : curves::easeInCubic,
                              .child = make<AnimatedOpacity>({.opacity = hidden ? 1.0 : 0.0,
                                                              .duration = Duration(hidden ? M::hiddenInMs : M::hiddenOutMs),
                                                              .child = mark})});
}

namespace {

El supporterPill() {
  return padding(EdgeInsets::directional(M::pillGap, 0, 0, 0),
                 make<Container>({.padding = EdgeInsets::symmetric(M::pillGap, 1),
                                  .decoration = BoxDecoration{
                                      .color = WremColors::amber().withOpacity(0.18),
                                      .border = Border::all(WremColors::amber().withOpacity(0.4), 1),
                                      .borderRadius = BorderRadius::circular(M::pillRadius)},
                                  .child = text(loc::l10n().homeSupporter(),
                                                WremType::mono(M::pillSize, {.color = WremColors::amberText()}))}));
}

El verifiedTick() {
  return make<Container>({.decoration = BoxDecoration{.color = WremColors::amber(),
                                                      .border = Border::all(WremColors::surface(), M::tickBorder),
                                                      .shape = BoxShape::circle},
                          .width = M::tick,
                          .height = M::tick,
                          .child = center(glyph(listCheckPaths(), M::tickCheck, WremColors::surface()))});
}

TextStyle statusStyle(bool unread) {
  return WremType::mono(M::status, {.color = unread ? WremColors::amberText() : WremColors::text2(),
                                    .weight = unread ? FontWeight::semiBold : FontWeight::normal});
}

// The frame every row shares: the unread highlight, the avatar, the two lines, the badge.
struct RowParts {
  El avatar;
  std::vector<El> title;   // the name and its marks
  std::vector<El> trail;   // pin, bell and status
  El line;
  std::int64_t unread = 0;
  std::string label;       // read by screen readers
  std::function<void()> onTap, onMenu;
};

// A row's line style held at the height of a Latin line in it: a name or a
// line in Arabic or Chinese script falls back to a face with taller metrics
// and would otherwise make its row stand taller than the others.
TextStyle rowLineStyle(TextStyle style) {
  style.lineBox = measureText("Ag", style).height;
  return style;
}

El rowFrame(RowParts p) {
  const bool unread = p.unread >= 1;
  std::vector<El> top{Expanded(Row({.children = std::move(p.title)}))};
  for (auto& t : p.trail) top.push_back(std::move(t));
  El lines = Column({.mainAxisSize = MainAxisSize::min,
                     .crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = {Row({.children = std::move(top)}), sizedBox(std::nullopt, M::lineGap),
                                  Row({.children = {Expanded(p.line),
                                                    make<controls::CountBadge>(controls::CountBadge::forRow(p.unread))}})}});
  El body = make<Container>(
      {.padding = EdgeInsets::symmetric(M::rowPadX, M::rowPadY),
       .decoration = BoxDecoration{.color = unread ? std::optional<Color>(WremColors::amber().withOpacity(M::unreadFill)) : std::nullopt,
                                   .border = unread ? std::optional<Border>(Border{.left = {WremColors::amber(), M::unreadEdge}})
                                                    : std::nullopt},
       .child = Row({.children = {p.avatar, hgap(M::avatarGap), Expanded(lines)}})});
  auto onMenu = p.onMenu;
  El tappable = make<GestureDetector>({.onTap = p.onTap,
                                       .onSecondaryTap = onMenu,
                                       .onLongPress = onMenu,
                                       .behavior = HitTestBehavior::opaque,
                                       .child = body});
  El ring = make<controls::KeyRing>({.child = tappable, .onActivate = p.onTap, .onMenu = onMenu});
  return make<Semantics>({.label = p.label, .button = true, .onTap = p.onTap, .excludeSemantics = true,
                          .child = make<controls::DeskMenuKeys>({.onMenu = onMenu, .child = ring})});
}

std::string joinLabel(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& s : parts) {
    if (s.empty()) continue;
    out += (out.empty() ? "" : ", ") + s;
  }
  return out;
}

std::string unreadLabel(std::int64_t n) { return n >= 1 ? std::to_string(n) + " unread" : std::string(); }

}  // namespace

// ---- Pull to search -----------------------------------------------------------------------------------------------

bool PullToSearch::update(double pixels, bool byUser) {
  if (pixels >= 0) {
    pulled_ = false;
    return false;
  }
  if (!byUser || pulled_ || pixels >= M::pullToSearch) return false;
  pulled_ = true;
  return true;
}

// ---- The entrance -------------------------------------------------------------------------------------------------

namespace {

class EnterState final : public State<Enter> {
 public:
  void initState() override {
    animate_ = !entrancesDone();
    if (!animate_) return;
    c_ = AnimationController::create(vsync(), {.value = 0.0, .duration = Duration(M::enterMs), .debugLabel = "row entrance"});
    tick_ = rt::listen(c_->changes(), [this] {
      if (mounted()) setState();
    });
    if (element().props.held) {
      entranceHeld() = true;
    } else {
      std::weak_ptr<bool> alive = alive_;
      context().view()->addPostFrameCallback([alive] {
        if (alive.lock()) entrancesDone() = true;
      });
    }
    std::weak_ptr<bool> alive = alive_;
    wait_ = rt::Timer::once(element().props.index * M::enterSlotMs, [this, alive] {
      if (!alive.lock() || !mounted()) return;
      entrance_.play(context(), c_);
    });
  }
  void didChangeDependencies() override {
    if (c_ && c_->value() < 1 && controls::entranceOff(context())) c_->setValue(1);
  }
  void dispose() override {
    alive_.reset();
    wait_.cancel();
    tick_.reset();
    entrance_.dispose();
    if (c_) c_->dispose();
  }
  El build(BuildContext& ctx) override {
    if (!animate_) return element().props.child;
    const double e = curves::easeOutCubic->transform(c_->value());
    const double rise = motionStill(ctx) ? 0 : M::enterRise * (1 - e);
    return opacity(e, Transform::translate(Offset(0, rise), element().props.child));
  }

 private:
  bool animate_ = false;
  Controller c_;
  rt::ListenerHandle tick_;
  controls::Entrance entrance_;
  rt::Timer wait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> Enter::createState() const { return std::make_unique<EnterState>(); }

// ---- Heads ------------------------------------------------------------------------------------------------------

namespace {

El sectionHead(const std::string& title, std::vector<El> actions) {
  std::vector<El> kids{Expanded(make<Semantics>(
      {.label = title,
       .header = true,
       .excludeSemantics = true,
       .child = make<Text>({.text = title,
                            .style = WremType::mono(M::headSize, {.color = WremColors::text(),
                                                                  .letter = M::headLetter,
                                                                  .weight = FontWeight::medium}),
                            .overflow = TextOverflow::ellipsis,
                            .maxLines = 2})}))};
  for (auto& a : actions) {
    kids.push_back(hgap(M::pillGap));
    kids.push_back(std::move(a));
  }
  return padding(EdgeInsets::fromLTRB(M::rowPadX, M::headPadTop, M::rowPadX, M::headPadBottom),
                 Row({.children = std::move(kids)}));
}

El headAction(const controls::StrokePaths& icon, const std::string& label, Color c, std::function<void()> action) {
  El pill = make<Container>(
      {.padding = EdgeInsets::symmetric(M::actionPadX, M::actionPadY),
       .decoration = BoxDecoration{.color = c.withOpacity(0.1),
                                   .border = Border::all(c.withOpacity(0.3), M::actionBorder),
                                   .borderRadius = BorderRadius::circular(999)},
       .child = excludeSemantics(Row({.mainAxisSize = MainAxisSize::min,
                                      .children = {glyph(icon, M::actionGlyph, c), hgap(M::actionGap),
                                                   text(label, WremType::mono(M::headSize,
                                                                              {.color = WremColors::wordsIn(c),
                                                                               .letter = 0.06,
                                                                               .weight = FontWeight::medium}))}}))});
  return make<controls::PressScale>({.child = pill, .onTap = std::move(action), .scale = M::actionScale, .label = label});
}

El groupsHead(const ChatsTabProps& p, bool linked) {
  const auto& l = loc::l10n();
  std::vector<El> actions;
  if (!linked) {
    actions.push_back(headAction(listTimerPaths(), l.homeRoom(), WremColors::violet(), p.onRoom));
    actions.push_back(headAction(listPlusPaths(), l.homeNew(), WremColors::amber(), p.onNewGroup));
  }
  El expired = p.expiredRoom
                   ? keyed(Key("expired-" + *p.expiredRoom),
                           padding(EdgeInsets::symmetric(M::rowPadX, 0),
                                   text(l.homeRoomExpired(*p.expiredRoom),
                                        WremType::mono(M::headSize, {.color = WremColors::violetText()}))))
                   : keyed(Key("no-expired"), sizedBox(kInfinity, 0));
  return Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {sectionHead(l.homeGroups(), std::move(actions)),
                              make<controls::GrowSwap>({.child = expired, .alignment = Alignment::topStart})}});
}

}  // namespace

// ---- The rows -----------------------------------------------------------------------------------------------------

namespace {

struct RowContext {
  std::shared_ptr<ChatListNeighbours> n;
  std::int64_t now = 0;
  bool still = false;
};

El statusText(RowStatus st, std::optional<std::int64_t> at, bool unread, std::int64_t now) {
  const auto& l = loc::l10n();
  switch (st) {
    case RowStatus::blocked:
      return text(l.homeBlocked(), statusStyle(unread));
    case RowStatus::queued:
      return text(l.homeQueued(), WremType::mono(M::queued, {.color = WremColors::text(), .letter = 0.08}));
    case RowStatus::time:
      return text(relTime(at, now), statusStyle(unread));
  }
  return sizedBox(0, 0);
}

El nameText(const std::string& name, bool unread, Color c) {
  return make<Flexible>({.child = make<Text>({.text = name,
                                              .style = rowLineStyle(WremType::sans(
                                                  {.color = c,
                                                   .size = M::name,
                                                   .weight = unread ? FontWeight::semiBold : FontWeight::medium})),
                                              .softWrap = false,
                                              .overflow = TextOverflow::ellipsis,
                                              .maxLines = 1})});
}

El lineText(const std::string& line, bool unread) {
  return make<Text>({.text = line,
                     .style = rowLineStyle(
                         WremType::sans({.color = unread ? WremColors::text() : WremColors::text2(), .size = M::line})),
                     .softWrap = false,
                     .overflow = TextOverflow::ellipsis,
                     .maxLines = 1});
}

void trailMarks(std::vector<El>& trail, bool pinned, bool muted) {
  if (pinned) {
    trail.push_back(glyph(listPinPaths(), M::pinGlyph, WremColors::text3()));
    trail.push_back(hgap(M::glyphGap));
  }
  if (muted) {
    trail.push_back(glyph(listBellOffPaths(), M::glyph, WremColors::text3()));
    trail.push_back(hgap(M::glyphGap));
  }
}

El contactRow(const RowContext& rc, const ListContact& c, std::function<void()> onTap, std::function<void()> onMenu) {
  const bool unread = c.unread >= 1;
  const std::string name = c.nickname && !c.nickname->empty() ? *c.nickname : c.peerId;
  El face = make<controls::VelmoAvatar>({.seed = c.avatarSeed, .size = M::avatar, .choice = c.avatar, .showPhoto = true});
  if (c.blocked) face = opacity(M::blockedFade, face);
  if (c.verified) {
    face = make<Stack>({
                        .children = {face, make<Positioned>({.right = -1, .bottom = -1, .child = verifiedTick()})}});
  }
  face = make<Hero>({.tag = "face-" + c.peerId, .child = face});
  std::vector<El> title{nameText(name, unread, c.blocked ? WremColors::text3() : WremColors::text())};
  if (c.supporterBadge) title.push_back(supporterPill());
  title.push_back(hiddenMark(c.hidden));
  std::vector<El> trail;
  trailMarks(trail, c.pinned, c.muted);
  const RowStatus st = contactStatus(c, rc.n->queuedFor(c.peerId), rc.n->linkUp());
  trail.push_back(statusText(st, c.time, unread, rc.now));
  const std::string line = contactLineText(c.line);
  El lineEl = lineText(line, unread);
  if (!c.blocked) {
    rt::ValueNotifier<bool>* typing = &rc.n->typing(c.peerId);
    lineEl = make<ValueListenableBuilder<bool>>(
        {.valueListenable = typing, .builder = [line, unread, lineEl](BuildContext&, const bool& on, const El&) -> El {
           if (!on) return lineEl;
           return text(loc::l10n().typingNow(), WremType::sans({.color = WremColors::amberText(), .size = M::line}));
         }});
  }
  const std::string status = st == RowStatus::blocked  ? loc::l10n().homeBlocked()
                             : st == RowStatus::queued ? loc::l10n().homeQueued()
                                                       : relTime(c.time, rc.now);
  return rowFrame({.avatar = face,
                   .title = std::move(title),
                   .trail = std::move(trail),
                   .line = lineEl,
                   .unread = c.unread,
                   .label = joinLabel({name, status, line, unreadLabel(c.unread)}),
                   .onTap = std::move(onTap),
                   .onMenu = std::move(onMenu)});
}

}  // namespace

namespace {

El devRowTile(const RowContext& rc, const ListDev& d, std::function<void()> onTap, std::function<void()> onMenu) {
  const auto& l = loc::l10n();
  const bool unread = d.unread >= 1;
  std::vector<El> title{nameText(l.devRowTitle(), unread, WremColors::text())};
  if (d.pinned) {
    title.push_back(hgap(M::pillGap));
    title.push_back(glyph(listPinPaths(), M::pinGlyph, WremColors::text3()));
  }
  if (d.muted) {
    title.push_back(hgap(M::glyphGap));
    title.push_back(glyph(listBellOffPaths(), M::glyph, WremColors::text3()));
  }
  std::vector<El> trail;
  const RowStatus st = devStatus(rc.n->queuedFor(d.chatId), rc.n->linkUp());
  std::string status;
  if (st == RowStatus::queued || d.time) {
    trail.push_back(statusText(st, d.time, unread, rc.now));
    status = st == RowStatus::queued ? l.homeQueued() : relTime(d.time, rc.now);
  }
  const std::string line = d.line.value_or(l.devWelcome());
  return rowFrame({.avatar = make<Hero>({.tag = "dev-face", .child = make<DevAvatar>({.size = M::avatar, .showTick = true, .popOnce = true})}),
                   .title = std::move(title),
                   .trail = std::move(trail),
                   .line = lineText(line, unread),
                   .unread = d.unread,
                   .label = joinLabel({l.devRowTitle(), status, line, unreadLabel(d.unread)}),
                   .onTap = std::move(onTap),
                   .onMenu = std::move(onMenu)});
}

El groupTile(const ListGroup& g) {
  Color fill, border, ink;
  switch (tileLookOf(g)) {
    case TileLook::ended:
      fill = WremColors::surface2();
      border = WremColors::line2();
      ink = WremColors::text2();
      break;
    case TileLook::room:
      fill = WremColors::violet().withOpacity(0.14);
      border = WremColors::violet().withOpacity(0.35);
      ink = WremColors::violetText();
      break;
    case TileLook::group:
      fill = WremColors::amberSoft();
      border = WremColors::amber().withOpacity(0.35);
      ink = WremColors::amberText();
      break;
  }
  El tile = make<AnimatedContainer>(
      {.decoration = BoxDecoration{.color = fill,
                                   .border = Border::all(border, M::tileBorder),
                                   .borderRadius = BorderRadius::circular(M::tileRadius)},
       .width = M::tile,
       .height = M::tile,
       .duration = Duration(M::tileColourMs),
       .curve = curves::easeOutCubic,
       .child = center(text(tileLetter(g.name), WremType::serif(M::tileLetter, {.color = ink, .italic = true})))});
  return make<Hero>({.tag = "group-" + g.groupId, .child = tile});
}

El groupRow(const RowContext& rc, const ListGroup& g, std::function<void()> onTap, std::function<void()> onMenu) {
  const auto& l = loc::l10n();
  const bool unread = g.unread >= 1;
  const GroupLine kind = groupLineOf(g);
  std::string line;
  TextStyle style = WremType::mono(M::headSize, {.color = WremColors::text()});
  switch (kind) {
    case GroupLine::ended:
      line = rc.n->endedLine(*g.endedBy);
      style = WremType::sans({.color = WremColors::text(), .size = M::line});
      style.fontStyle = controls::slant();
      break;
    case GroupLine::joining:
      line = rc.n->roomJoinLine(*g.joiningAt, rc.n->roomFull(g.groupId));
      break;
    case GroupLine::room:
      line = rc.n->roomCountdown(*g.expiresAt);
      break;
    case GroupLine::mentioned:
      line = l.homeMentionedYou();
      style = WremType::mono(M::headSize, {.color = WremColors::amberText(), .letter = 0.06, .weight = FontWeight::semiBold});
      break;
    case GroupLine::members:
      line = l.homeMembers(g.memberCount);
      break;
  }
  El lineEl = make<controls::RiseSwap>(
      {.child = keyed(Key(groupLineKey(kind)), make<Text>({.text = line, .style = style, .softWrap = false,
                                                           .overflow = TextOverflow::ellipsis, .maxLines = 1})),
       .alignment = Alignment::centerStart});
  std::vector<El> title{nameText(g.name, unread, g.endedBy ? WremColors::text2() : WremColors::text()),
                        hiddenMark(g.hidden)};
  return rowFrame({.avatar = groupTile(g),
                   .title = std::move(title),
                   .line = lineEl,
                   .unread = g.unread,
                   .label = joinLabel({g.name.empty() ? tileLetter(g.name) : g.name, line, unreadLabel(g.unread)}),
                   .onTap = std::move(onTap),
                   .onMenu = std::move(onMenu)});
}

// ---- Menus ------------------------------------------------------------------------------------------------------

// Runs a menu and hands its word on while the row's place is still on screen.
rt::Task<void> chatMenu(BuildContext& ctx, std::shared_ptr<ChatListNeighbours> n, ListContact c,
                        std::function<bool()> still) {
  auto asking = n->menu(ctx, chatMenuEntries(c, n->vaultOpen()));
  std::optional<std::string> word = co_await asking;
  if (!word || !still()) co_return;
  if (*word == "mute") {
    auto done = c.muted ? n->unmute(c.peerId) : n->mute(c.peerId);
    co_await done;
  } else if (*word == "archive") {
    auto done = n->archive(c.peerId);
    co_await done;
  } else if (*word == "hide") {
    auto done = n->moveHiddenChat(ctx, c.peerId, false, !c.hidden);
    co_await done;
  } else if (*word == "delete") {
    auto confirming = n->confirm(ctx, deleteChatWords(c, n->linkedComputer()));
    const bool yes = co_await confirming;
    if (!yes || !still()) co_return;
    auto done = n->deleteConversation(c.peerId);
    co_await done;
  }
}

rt::Task<void> groupMenu(BuildContext& ctx, std::shared_ptr<ChatListNeighbours> n, ListGroup g,
                         std::function<bool()> still) {
  auto asking = n->menu(ctx, groupMenuEntries(g, n->vaultOpen(), n->linkedComputer()));
  std::optional<std::string> word = co_await asking;
  if (!word || !still()) co_return;
  if (*word == "hide") {
    auto done = n->moveHiddenChat(ctx, g.groupId, true, !g.hidden);
    co_await done;
  } else if (*word == "leave") {
    auto reading = n->groupIsAdmin(g.groupId);
    std::optional<bool> admin = co_await reading;
    if (!still()) co_return;
    const ConfirmWords words = leaveGroupWords(g, n->leaveLine(admin.value_or(false), g.expiresAt.has_value()));
    auto confirming = n->confirm(ctx, words);
    const bool yes = co_await confirming;
    if (!yes || !still()) co_return;
    auto done = n->leaveGroupAndAnnounce(g.groupId);
    co_await done;
  }
}

rt::Task<void> devMenu(BuildContext& ctx, std::shared_ptr<ChatListNeighbours> n, ListDev d, std::function<bool()> still) {
  auto asking = n->menu(ctx, devMenuEntries(d));
  std::optional<std::string> word = co_await asking;
  if (!word || !still()) co_return;
  if (*word == "mute") {
    auto done = n->setDevMuted(!d.muted);
    co_await done;
  } else if (*word == "archive") {
    auto done = n->setDevArchived(true);
    co_await done;
  } else if (*word == "pin") {
    auto done = n->setDevPinned(!d.pinned);
    co_await done;
  } else if (*word == "delete") {
    auto done = n->deleteDevChat(ctx, d);
    co_await done;
  }
}

}  // namespace

// ---- The list ---------------------------------------------------------------------------------------------------

namespace {

std::string itemKey(const ChatItem& i) { return i.key; }

class ContactListState final : public State<ContactList> {
 public:
  void initState() override {
    ChatItems items = itemsNow();
    top_.start(items.top);
    groups_.start(items.groups);
    chats_.start(items.chats);
    held_ = element().props.n->quiet();
  }
  void didUpdateElement(const ContactList&) override {
    ChatItems items = itemsNow();
    const bool quiet = element().props.n->quiet();
    top_.update(std::move(items.top), quiet);
    groups_.update(std::move(items.groups), quiet);
    chats_.update(std::move(items.chats), quiet);
  }
  void dispose() override {
    *alive_ = false;
    top_.dispose();
    groups_.dispose();
    chats_.dispose();
  }
  El build(BuildContext& ctx) override {
    lines_ = listLinesOf(top_.rows().size(), groups_.rows().size(), chats_.rows().size());
    std::weak_ptr<bool> alive = alive_;
    ctx.view()->addPostFrameCallback([this, alive] {
      auto a = alive.lock();
      if (!a || !*a) return;
      top_.built();
      groups_.built();
      chats_.built();
    });
    rc_ = {.n = element().props.n, .now = rt::appClock().nowMs(), .still = motionStill(ctx)};
    const bool held = element().props.n->quiet();
    auto lines = lines_;
    El list = make<ListView>({.itemCount = static_cast<int>(lines.size()),
                              .itemBuilder = [this, held](BuildContext& c, int i) { return line(c, i, held); },
                              .findChildIndex = [this](const Key& k) { return indexOfKey(k); },
                              .physics = bouncingPhysics(),
                              .padding = EdgeInsets::fromLTRB(0, 0, 0, M::bottomSpace),
                              .estimatedItemExtent = M::estimatedRow});
    El watched = make<ScrollNotificationListener>(
        {.onNotification =
             [this](const ScrollNotification& n) {
               if (n.depth != 0 || n.metrics.axis != Axis::vertical) return false;
               if (n.kind != ScrollNotificationKind::update && n.kind != ScrollNotificationKind::overscroll) return false;
               if (pull_.update(n.metrics.pixels, n.dragging || wheel_)) {
                 if (element().props.onSearch) element().props.onSearch();
               }
               if (n.metrics.pixels >= 0) wheel_ = false;
               return false;
             },
         .child = list});
    return make<Listener>({.onPointerDown = [this](const PointerEvent&) { wheel_ = false; },
                           .onPointerScroll = [this](const PointerEvent&) { wheel_ = true; },
                           .child = watched});
  }

 private:
  ChatItems itemsNow() {
    const auto& p = element().props;
    return chatsTabItems(p.contacts, p.groups, p.devRow);
  }

  std::optional<int> indexOfKey(const Key& k) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (Key(lineKey(i)) == k) return static_cast<int>(i);
    }
    return std::nullopt;
  }

  std::string lineKey(std::size_t i) {
    const ListLine& l = lines_[i];
    switch (l.kind) {
      case ListLine::Kind::top:
        return top_.rows()[l.index].key;
      case ListLine::Kind::group:
        return groups_.rows()[l.index].key;
      case ListLine::Kind::chat:
        return chats_.rows()[l.index].key;
      case ListLine::Kind::groupsHead:
        return "head-groups";
      case ListLine::Kind::gap:
        return "gap-chats";
      case ListLine::Kind::chatsHead:
        return "head-chats";
    }
    return {};
  }

  El line(BuildContext& ctx, int i, bool held) {
    if (i < 0 || static_cast<std::size_t>(i) >= lines_.size()) return sizedBox(0, 0);
    const ListLine& l = lines_[static_cast<std::size_t>(i)];
    const Key key(lineKey(static_cast<std::size_t>(i)));
    switch (l.kind) {
      case ListLine::Kind::groupsHead:
        return keyed(key, groupsHead(element().props, element().props.n->linkedComputer()));
      case ListLine::Kind::gap:
        return keyed(key, sizedBox(std::nullopt, M::sectionGap));
      case ListLine::Kind::chatsHead:
        return keyed(key, sectionHead(loc::l10n().searchChats(), {}));
      case ListLine::Kind::top:
        return row(ctx, top_, top_.rows()[l.index], l, held);
      case ListLine::Kind::group:
        return row(ctx, groups_, groups_.rows()[l.index], l, held);
      case ListLine::Kind::chat:
        return row(ctx, chats_, chats_.rows()[l.index], l, held);
    }
    return sizedBox(0, 0);
  }

  El row(BuildContext&, RowSet<ChatItem>& set, const ChatItem& item, const ListLine& l, bool held) {
    const bool leaving = set.leaving(item);
    const bool fresh = set.fresh(item);
    const auto& p = element().props;
    auto n = p.n;
    auto still = stillHere();
    El content;
    if (const auto* g = std::get_if<ListGroup>(&item.row)) {
      const ListGroup group = *g;
      content = groupRow(
          rc_, group, [open = p.onOpenGroup, id = group.groupId] { if (open) open(id); },
          [this, n, group, still] {
            if (mounted()) rt::detach(groupMenu(context(), n, group, still), "group menu");
          });
    } else if (const auto* c = std::get_if<ListContact>(&item.row)) {
      const ListContact contact = *c;
      content = contactRow(
          rc_, contact, [open = p.onOpenChat, id = contact.peerId] { if (open) open(id); },
          [this, n, contact, still] {
            if (mounted()) rt::detach(chatMenu(context(), n, contact, still), "chat menu");
          });
    } else {
      const ListDev dev = std::get<ListDev>(item.row);
      content = devRowTile(
          rc_, dev, [open = p.onOpenDev, id = dev.chatId] { if (open) open(id); },
          [this, n, dev, still] {
            if (mounted()) rt::detach(devMenu(context(), n, dev, still), "developers menu");
          });
      if (leaving) content = heroMode(false, content);
    }
    El wrapped = make<wide::WideMark>({.id = item.chatId(), .row = content});
    wrapped = make<Enter>({.index = l.slot, .held = held, .child = wrapped});
    wrapped = make<controls::GrowIn>({.fresh = fresh, .child = wrapped});
    wrapped = make<IgnorePointer>({.ignoring = leaving,
                                   .child = make<controls::FadeFold>({.folding = leaving, .child = wrapped})});
    wrapped = make<controls::ShiftInPlace>({.child = wrapped, .duration = Duration(M::shiftMs), .slot = l.position});
    return keyed(Key(item.key), wrapped);
  }

  std::function<bool()> stillHere() {
    std::weak_ptr<bool> alive = alive_;
    return [alive] {
      auto a = alive.lock();
      return a && *a;
    };
  }

  void gone() {
    if (mounted()) setState();
  }

  RowSet<ChatItem> top_{itemKey, [this] { gone(); }};
  RowSet<ChatItem> groups_{itemKey, [this] { gone(); }};
  RowSet<ChatItem> chats_{itemKey, [this] { gone(); }};
  std::vector<ListLine> lines_;
  RowContext rc_;
  PullToSearch pull_;
  bool wheel_ = false;
  bool held_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> ContactList::createState() const { return std::make_unique<ContactListState>(); }

// ---- The empty state ----------------------------------------------------------------------------------------------

namespace {

struct EmptyMetrics {
  static constexpr double side = 40;
  static constexpr double title = 22;
  static constexpr double titleGap = 10;
  static constexpr double lineGap = 8;
  static constexpr double line = 13;
  static constexpr double buttonGap = 22;
  static constexpr double buttonRadius = 12;
  static constexpr double buttonText = 13.5;
  static constexpr double buttonIcon = 16;
  static constexpr double addGap = 4;
  static constexpr double buttonPadX = 20;
  static constexpr double buttonPadY = 12;
};

// The two ripples of the empty mark, drawn from the ring's value.
class EmptyRipplesPainter final : public CustomPainter {
 public:
  EmptyRipplesPainter(std::shared_ptr<AnimationController> ring, Color colour)
      : ring_(std::move(ring)), colour_(colour) {
    if (ring_) repaint = &ring_->changes();
  }
  void paint(Canvas& canvas, Size box) override {
    const double v = ring_ ? ring_->value() : 1;
    const Offset middle{box.width / 2, box.height / 2};
    for (int k = 0; k < 2; ++k) {
      const EmptyRipple r = emptyRippleAt(k, v);
      if (r.opacity > 0) canvas.drawCircle(middle, r.diameter / 2, Paint::fill(colour_.withOpacity(r.opacity)));
    }
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto& o = static_cast<const EmptyRipplesPainter&>(old);
    return o.ring_ != ring_ || !(o.colour_ == colour_);
  }

 private:
  std::shared_ptr<AnimationController> ring_;
  Color colour_;
};

// The pop of the disc over the first 300 ms of the ring, on the house curve (0 to 1).
class EmptyPopCurve final : public Curve {
 protected:
  double transformInternal(double v) const override {
    using EM = EmptyMarkMetrics;
    return controls::houseCurve()->transform(std::clamp(v * EM::ringMs / EM::popMs, 0.0, 1.0));
  }
};

class EmptyMarkState final : public State<EmptyMark> {
 public:
  using EM = EmptyMarkMetrics;
  void initState() override {
    ring_ = AnimationController::create(vsync(), {.value = 0.0, .duration = Duration(EM::ringMs), .debugLabel = "empty mark"});
    scale_ = DoubleTween{EM::popFrom, 1.0}.animate(curved(ring_, std::make_shared<EmptyPopCurve>()));
  }
  // Plays once: on its first surroundings, and on later changes while it is
  // neither running nor done; at its end at once under reduced motion.
  void didChangeDependencies() override {
    if (motionStill(context())) {
      ring_->setValue(1);
      return;
    }
    if (ring_->value() < 1 && ring_->status() != AnimationStatus::forward) rt::detach(ring_->forward(), "empty mark");
  }
  El build(BuildContext&) override {
    El disc = make<Container>(
        {.decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                     .border = Border::all(WremColors::amber().withOpacity(0.3), 0.5),
                                     .boxShadow = {BoxShadow{.color = WremColors::amber().withOpacity(EM::glowOpacity),
                                                             .blurRadius = EM::glowBlur,
                                                             .spreadRadius = EM::glowSpread}},
                                     .shape = BoxShape::circle},
         .width = EM::disc,
         .height = EM::disc,
         .child = center(glyph(listPersonPlusPaths(), EM::icon, WremColors::amber()))});
    return make<CustomPaint>(
        {.painter = std::make_shared<EmptyRipplesPainter>(ring_, WremColors::amber()),
         .size = Size(EM::side, EM::side),
         .child = sizedBox(EM::side, EM::side, center(make<ScaleTransition>({.scale = scale_, .child = disc})))});
  }

 private:
  std::shared_ptr<AnimationController> ring_;
  Anim scale_;
};

El emptyState(BuildContext& ctx, const ChatsTabProps& p, bool linked) {
  using E = EmptyMetrics;
  const auto& l = loc::l10n();
  std::vector<El> items;
  items.push_back(create<EmptyMark>());
  items.push_back(sizedBox(std::nullopt, E::titleGap));
  items.push_back(make<Text>({.text = l.homeNoVedadaYet(),
                              .style = WremType::serif(E::title, {.color = WremColors::text(), .italic = true,
                                                                  .weight = FontWeight::light}),
                              .align = TextAlign::center}));
  items.push_back(sizedBox(std::nullopt, E::lineGap));
  items.push_back(make<Text>({.text = linked ? l.linkedAddOnPhone() : l.homeScanTheirCodeSendShown(),
                              .style = WremType::sans({.color = WremColors::text(), .size = E::line}),
                              .align = TextAlign::center}));
  if (!linked) {
    // On the desktop the invite does what add does.
    auto add = p.onAdd;
    items.push_back(sizedBox(std::nullopt, E::buttonGap));
    items.push_back(make<controls::PressScale>(
        {.child = make<Container>(
             {.padding = EdgeInsets::symmetric(E::buttonPadX, E::buttonPadY),
              .decoration = BoxDecoration{.color = WremColors::amber(),
                                          .borderRadius = BorderRadius::circular(E::buttonRadius),
                                          .boxShadow = {BoxShadow{.color = WremColors::amber().withOpacity(0.25),
                                                                  .offset = Offset(0, 6),
                                                                  .blurRadius = 18}}},
              .child = excludeSemantics(Row({.mainAxisSize = MainAxisSize::min,
                                             .children = {glyph(listPersonPlusPaths(), E::buttonIcon, WremColors::onAmber()),
                                                          hgap(8),
                                                          text(l.homeInviteSomeone(),
                                                               WremType::sans({.color = WremColors::onAmber(),
                                                                               .size = E::buttonText,
                                                                               .weight = FontWeight::semiBold}))}}))}),
         .onTap = [add] { if (add) add(); },
         .scale = 0.95,
         .haptic = true,
         .label = l.homeInviteSomeone()}));
    items.push_back(sizedBox(std::nullopt, E::addGap));
    items.push_back(make<controls::PressScale>(
        {.child = padding(EdgeInsets::all(8), text(l.homeAddSomeone(), WremType::sans({.color = WremColors::amberText(),
                                                                                       .size = E::line,
                                                                                       .weight = FontWeight::medium}))),
         .onTap = [add] { if (add) add(); },
         .label = l.homeAddSomeone()}));
  }
  std::vector<El> shown = motionStill(ctx) ? std::move(items) : controls::staggerAll(std::move(items));
  return padding(EdgeInsets::symmetric(E::side, E::side),
                 center(Column({.mainAxisAlignment = MainAxisAlignment::center,
                                .mainAxisSize = MainAxisSize::min,
                                .children = std::move(shown)})));
}

}  // namespace

EmptyRipple emptyRippleAt(int k, double v) {
  using EM = EmptyMarkMetrics;
  const double p = std::clamp(v * 2 - k, 0.0, 1.0);
  if (p <= 0 || p >= 1) return {EM::disc, 0};
  return {EM::disc + EM::rippleGrowth * curves::easeOut->transform(p), (1 - p) * EM::rippleOpacity};
}

double emptyMarkScaleAt(double v) {
  using EM = EmptyMarkMetrics;
  const double t = std::clamp(v * EM::ringMs / EM::popMs, 0.0, 1.0);
  return EM::popFrom + (1 - EM::popFrom) * controls::houseCurve()->transform(t);
}

std::unique_ptr<StateBase> EmptyMark::createState() const { return std::make_unique<EmptyMarkState>(); }

El EmptyWithDev::build(BuildContext& ctx) const {
  const ChatsTabProps& p = props;
  auto n = p.n;
  ChatsTabShape shape = chatsTabShape(p.contacts, p.groups, p.devRow);
  El dev;
  if (shape.dev) {
    const ListDev d = *shape.dev;
    RowContext rc{.n = n, .now = rt::appClock().nowMs()};
    auto open = p.onOpenDev;
    dev = keyed(Key("dev"),
                make<Enter>({.index = 0,
                             .held = n->quiet(),
                             .child = devRowTile(rc, d, [open, id = d.chatId] { if (open) open(id); },
                                                 [&ctx, n, d] {
                                                   rt::detach(devMenu(ctx, n, d, [] { return true; }), "developers menu");
                                                 })}));
  } else {
    dev = keyed(Key("no-dev"), sizedBox(kInfinity, 0));
  }
  El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                    .children = {make<controls::GrowSwap>({.child = dev, .alignment = Alignment::topStart}),
                                 groupsHead(p, n->linkedComputer()), emptyState(ctx, p, n->linkedComputer())}});
  return make<SingleChildScrollView>({.physics = bouncingPhysics(), .child = body});
}

// ---- The tab ------------------------------------------------------------------------------------------------------

El ChatsTab::build(BuildContext&) const {
  El body = chatsTabShowsList(props.contacts, props.groups) ? keyed(Key("list"), make<ContactList>(props))
                                                           : keyed(Key("empty"), make<EmptyWithDev>(props));
  std::vector<El> column = props.above;
  column.push_back(Expanded(make<controls::FadeSwap>({.child = body})));
  return make<Container>({.color = WremColors::surface(),
                          .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(column)})});
}

}  // namespace velmo::screens
