#include "screens/requests_screen.h"

#include <algorithm>
#include <utility>

#include "controls/avatar.h"
#include "controls/breathing_ring.h"
#include "controls/entrance.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/shield_note.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "screens/home_ports.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "wide/read_width.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using RQM = RequestsMetrics;

// ---- The stand-ins ------------------------------------------------------------------------------------------------

namespace {

rt::Task<void> requestsRefused(const char* what) {
  return rt::failedTask<void>(std::make_exception_ptr(std::runtime_error(std::string("error: ") + what + " not yet")));
}

}  // namespace

rt::Subscription NeutralRequestsNeighbours::listenState(std::function<void()>) {
  asked("listenState");
  return {};
}
rt::Task<void> NeutralRequestsNeighbours::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}
bool NeutralRequestsNeighbours::quiet() {
  asked("quiet");
  return true;
}
rt::Task<db::Rows> NeutralRequestsNeighbours::requestsInbox() {
  asked("requestsInbox");
  return rt::ready(db::Rows{});
}
rt::Task<std::optional<std::string>> NeutralRequestsNeighbours::shieldLine(std::string) {
  asked("shieldLine");
  return rt::ready(std::optional<std::string>());
}
rt::Task<db::Rows> NeutralRequestsNeighbours::vouchesFor(std::string) {
  asked("vouchesFor");
  return rt::ready(db::Rows{});
}
rt::Task<db::Rows> NeutralRequestsNeighbours::messagesFor(std::string) {
  asked("messagesFor");
  return rt::ready(db::Rows{});
}
rt::Task<void> NeutralRequestsNeighbours::acceptRequest(std::string) {
  asked("acceptRequest");
  return requestsRefused("accept");
}
rt::Task<void> NeutralRequestsNeighbours::declineRequest(std::string) {
  asked("declineRequest");
  return requestsRefused("decline");
}
rt::Task<void> NeutralRequestsNeighbours::clearUnread(std::string) {
  asked("clearUnread");
  return rt::ready();
}
rt::Task<void> NeutralRequestsNeighbours::dismissShield(std::string) {
  asked("dismissShield");
  return requestsRefused("dismiss");
}
rt::Task<void> NeutralRequestsNeighbours::afterAccept(std::string) {
  asked("afterAccept");
  return requestsRefused("after accept");
}
rt::Task<void> NeutralRequestsNeighbours::block(std::string) {
  asked("block");
  return requestsRefused("block");
}
std::string NeutralRequestsNeighbours::requestTitle(const std::string& id) {
  asked("requestTitle");
  return id;
}
std::string NeutralRequestsNeighbours::vouchNames(const std::vector<std::string>& names) {
  asked("vouchNames");
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}
std::function<void(const std::string&)> NeutralRequestsNeighbours::traceSteps(const std::string&) {
  asked("traceSteps");
  return [](const std::string&) {};
}
void NeutralRequestsNeighbours::trace(const std::string&) { asked("trace"); }
ui::El NeutralRequestsNeighbours::chatPage(const RequestRow& row) {
  asked("chatPage");
  return plainHomePage(row.nickname.value_or(row.id), "");
}
void NeutralRequestsNeighbours::toast(ui::BuildContext& ctx, const std::string& text) {
  controls::showWremToast(ctx, text);
}
rt::Task<bool> NeutralRequestsNeighbours::confirm(ui::BuildContext& ctx, RequestConfirm w) {
  return controls::showConfirmSheet(ctx, {.line = w.line, .title = w.title, .confirm = w.confirm, .rose = w.destructive});
}

// ---- Process-wide -------------------------------------------------------------------------------------------------

std::vector<RequestsScreenState*>& openRequests() {
  static std::vector<RequestsScreenState*> open;
  return open;
}

bool backToRequests(ui::NavigatorState* nav) {
  if (!nav) return false;
  const std::vector<RequestsScreenState*> open = openRequests();
  for (RequestsScreenState* s : open) {
    if (!s->mounted()) continue;
    Route* r = s->route();
    if (!r || r->navigator() != nav || !r->isActive()) continue;
    nav->popUntil([r](const Route& each) { return &each == r; });
    return true;
  }
  return false;
}

ui::RoutePtr requestsChatRouteOf(const std::shared_ptr<RequestsNeighbours>& n, const RequestRow& row) {
  return controls::wremRoute(n->chatPage(row));
}

std::function<ui::RoutePtr(const RequestRow&)>& requestChatRoute() {
  static std::function<ui::RoutePtr(const RequestRow&)> f = [](const RequestRow& row) {
    static auto neutral = std::make_shared<NeutralRequestsNeighbours>();
    return requestsChatRouteOf(neutral, row);
  };
  return f;
}

// ---- The parts of a card ------------------------------------------------------------------------------------------

namespace {

const controls::StrokePaths& requestsInboxPaths() {
  static const auto p = controls::strokePaths({"M4 13l3-8h10l3 8", "M4 13v6h16v-6", "M4 13h5l1 2h4l1-2h5"});
  return p;
}
const controls::StrokePaths& requestsChevronPaths() {
  static const auto p = controls::strokePaths({"M9 5l7 7-7 7"});
  return p;
}

// One answer: a full pill at least 34 high.
El requestAnswer(const std::string& label, bool primary, std::optional<Color> colour, std::function<void()> onTap) {
  const Color ink = colour ? *colour : primary ? WremColors::onAmber() : WremColors::text2();
  BoxDecoration d;
  d.borderRadius = BorderRadius::circular(RQM::answerHeight);
  if (primary) {
    d.color = WremColors::amber();
  } else {
    d.border = Border::all(WremColors::line(), RQM::answerBorder);
  }
  El pill = make<Container>(
      {.padding = EdgeInsets::symmetric(RQM::answerPadX, 0),
       .decoration = d,
       .height = RQM::answerHeight,
       .child = Row({.mainAxisSize = MainAxisSize::min,
                     .children = {excludeSemantics(text(
                         label, WremType::sans({.color = ink, .size = RQM::answerText, .weight = FontWeight::semiBold})))}})});
  return make<controls::PressScale>({.child = pill, .onTap = std::move(onTap), .scale = RQM::answerPress, .label = label});
}

// Appears `delayMs` after the card.
class RequestsLate final : public StatefulElement {
 public:
  struct Props {
    int delayMs = 0;
    El child;
  };
  explicit RequestsLate(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class RequestsLateState final : public State<RequestsLate> {
 public:
  void initState() override {
    std::weak_ptr<bool> alive = alive_;
    wait_ = rt::Timer::once(element().props.delayMs, [this, alive] {
      if (alive.lock() && mounted()) setState([this] { shown_ = true; });
    });
  }
  void dispose() override {
    alive_.reset();
    wait_.cancel();
  }
  El build(BuildContext& ctx) override {
    const bool shown = shown_ || motionStill(ctx);
    return make<AnimatedOpacity>({.opacity = shown ? 1.0 : 0.0,
                                  .duration = Duration(RQM::lateFadeMs),
                                  .child = element().props.child});
  }

 private:
  rt::Timer wait_;
  bool shown_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> RequestsLate::createState() const { return std::make_unique<RequestsLateState>(); }

}  // namespace

// ---- The state ----------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> RequestsScreen::createState() const { return std::make_unique<RequestsScreenState>(); }

void RequestsScreenState::initState() {
  openRequests().push_back(this);
  scroll_ = std::make_unique<ScrollController>();
  model_ = std::make_unique<RequestsModel>(element().props.n, *this);
  model_->start();
}

void RequestsScreenState::dispose() {
  auto& open = openRequests();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  *alive_ = false;
  model_->dispose();
  scroll_.reset();
}

void RequestsScreenState::rebuild() {
  if (mounted()) setState();
}

Route* RequestsScreenState::route() { return mounted() ? routeOf(context()) : nullptr; }

bool RequestsScreenState::inFront() {
  Route* r = route();
  return r && r->isCurrent();
}

rt::Task<void> RequestsScreenState::openOver(RequestRow row) {
  NavigatorState* nav = mounted() ? Navigator::maybeOf(context()) : nullptr;
  if (!nav) co_return;
  co_await nav->push(requestsChatRouteOf(element().props.n, row));
}

void RequestsScreenState::replaceWith(RequestRow row) {
  NavigatorState* nav = mounted() ? Navigator::maybeOf(context()) : nullptr;
  if (!nav) return;
  rt::detach(nav->pushReplacement(requestsChatRouteOf(element().props.n, row)), "request chat");
}

void RequestsScreenState::toast(const std::string& text) {
  if (mounted()) element().props.n->toast(context(), text);
}

rt::Task<bool> RequestsScreenState::confirm(RequestConfirm words) {
  if (!mounted()) return rt::ready(false);
  return element().props.n->confirm(context(), std::move(words));
}

El RequestsScreenState::emptyState(BuildContext& ctx) {
  const auto& l = loc::l10n();
  El disc = make<Container>({.decoration = BoxDecoration{.color = WremColors::amberSoft(), .shape = BoxShape::circle},
                             .width = RQM::emptyDisc,
                             .height = RQM::emptyDisc,
                             .child = center(make<controls::StrokeIcon>(
                                 {.paths = requestsInboxPaths(), .size = RQM::emptyIcon, .colour = WremColors::amber()}))});
  std::vector<El> items{
      make<controls::BreathingRing>({.child = disc, .ring = RQM::emptyRing, .core = RQM::emptyDisc}),
      padding(EdgeInsets::fromLTRB(0, RQM::emptyGap, 0, 0),
              make<Text>({.text = l.requestsNoRequests(),
                          .style = WremType::serif(RQM::emptyTitle, {.color = WremColors::text(), .italic = true}),
                          .align = TextAlign::center})),
      padding(EdgeInsets::fromLTRB(0, RQM::lineGap, 0, 0),
              make<Text>({.text = l.requestsMessagesFromPeopleYou(),
                          .style = WremType::sans({.color = WremColors::text2(), .size = RQM::emptyLine}),
                          .align = TextAlign::center}))};
  return padding(EdgeInsets::symmetric(RQM::emptySide, RQM::emptySide),
                 center(Column({.mainAxisAlignment = MainAxisAlignment::center,
                                .mainAxisSize = MainAxisSize::min,
                                .children = controls::staggerAllIn(ctx, std::move(items))})));
}

El RequestsScreenState::card(int index, const RequestRow& row) {
  auto n = element().props.n;
  RequestsModel* m = model_.get();
  const std::string id = row.id;
  const std::string title = n->requestTitle(id);
  const bool generated = title != id;
  std::vector<El> lines;
  lines.push_back(make<Text>(
      {.text = title,
       .style = generated ? WremType::sans({.color = WremColors::text(), .size = RQM::titleSans, .weight = FontWeight::semiBold})
                          : WremType::mono(RQM::titleMono, {.color = WremColors::text(), .weight = FontWeight::medium}),
       .softWrap = false,
       .overflow = TextOverflow::ellipsis,
       .maxLines = 1}));
  if (auto intro = m->introducerOf(id)) {
    // The introducer chip of the contact pages: its text until that chip lands.
    lines.push_back(padding(EdgeInsets::fromLTRB(0, RQM::chipGap, 0, 0),
                            make<RequestsLate>({.delayMs = RQM::chipAfterMs + RQM::perCardMs * index,
                                                .child = text(intro->text, WremType::sans({.color = WremColors::amberText(),
                                                                                           .size = RQM::chipSize}))})));
  }
  if (auto flag = m->flagOf(id)) {
    lines.push_back(keyed(Key("shield-" + id),
                          make<RequestsLate>({.delayMs = RQM::noteAfterMs + RQM::perCardMs * index,
                                              .child = make<controls::ShieldNote>(
                                                  {.line = *flag,
                                                   // The dismissal runs on after the page has gone.
                                                   .onDismiss = [m, n, id, live = std::weak_ptr<bool>(alive_)] {
                                                     auto a = live.lock();
                                                     return a && *a ? m->dismissShield(id) : n->dismissShield(id);
                                                   },
                                                   .margin = EdgeInsets::fromLTRB(0, RQM::chipGap, 0, 0)})})));
  }
  lines.push_back(padding(EdgeInsets::fromLTRB(0, RQM::lineGap, 0, 0),
                          make<Text>({.text = m->lineOf(id),
                                      .style = WremType::sans({.color = WremColors::text2(), .size = RQM::lineSize}),
                                      .overflow = TextOverflow::ellipsis,
                                      .maxLines = 2})));
  const auto& l = loc::l10n();
  El answers = make<Wrap>(
      {.spacing = RQM::answersGap,
       .runSpacing = RQM::answersGap,
       .children = {requestAnswer(l.commonAccept(), true, std::nullopt,
                                  [m, id] { m->tap([m, id] { return m->accept(id); }, "accept"); }),
                    requestAnswer(l.requestsDecline(), false, std::nullopt,
                                  [m, id] { m->tap([m, id] { return m->decline(id); }, "decline"); }),
                    requestAnswer(l.commonBlock(), false, WremColors::roseText(),
                                  [m, id] { m->tap([m, id] { return m->block(id); }, "block"); })}});
  lines.push_back(padding(EdgeInsets::fromLTRB(0, RQM::answersTop, 0, 0), answers));
  El face = make<controls::WremHero>(
      {.tag = "face-" + id,
       .child = make<controls::VelmoAvatar>({.seed = id, .size = RQM::avatar, .choice = row.avatar, .showPhoto = true})});
  El body = make<Container>(
      {.padding = EdgeInsets::all(RQM::cardPad),
       .decoration = BoxDecoration{.color = WremColors::surface2(),
                                   .border = Border::all(WremColors::line(), RQM::cardBorder),
                                   .borderRadius = BorderRadius::circular(RQM::cardRadius)},
       .child = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                     .children = {face, hgap(RQM::avatarGap),
                                  Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                   .children = std::move(lines)})),
                                  hgap(RQM::avatarGap),
                                  make<controls::StrokeIcon>({.paths = requestsChevronPaths(),
                                                              .size = RQM::chevron,
                                                              .colour = WremColors::text3()})}})});
  return make<controls::PressScale>(
      {.child = body,
       .onTap = [m, row] { m->tap([m, row] { return m->open(row); }, "open"); },
       .scale = RQM::cardPress,
       .label = title});
}

El RequestsScreenState::build(BuildContext& ctx) {
  RequestsModel& m = *model_;
  const auto& l = loc::l10n();
  El body;
  if (m.first()) {
    body = shrink();
  } else if (m.rows().rows().empty()) {
    body = keyed(Key("none"), emptyState(ctx));
  } else {
    const std::vector<RequestRow> rows = m.rows().rows();
    El list = make<ListView>(
        {.itemCount = static_cast<int>(rows.size()),
         .itemBuilder =
             [this, rows](BuildContext&, int i) -> El {
               const RequestRow& row = rows[static_cast<std::size_t>(i)];
               RequestsModel& model = *model_;
               const bool leaving = model.rows().leaving(row);
               El c = padding(EdgeInsets::fromLTRB(RQM::side, i == 0 ? RQM::top : 0, RQM::side, RQM::cardGap),
                              card(i, row));
               c = make<controls::StaggerIn>({.slot = i, .child = c});
               c = make<controls::GrowIn>({.fresh = model.rows().fresh(row), .child = c});
               c = make<IgnorePointer>(
                   {.ignoring = leaving, .child = make<controls::FadeFold>({.folding = leaving, .child = c})});
               return keyed(Key("req_" + row.id), c);
             },
         .findChildIndex =
             [rows](const Key& k) -> std::optional<int> {
               for (std::size_t i = 0; i < rows.size(); ++i) {
                 if (Key("req_" + rows[i].id) == k) return static_cast<int>(i);
               }
               return std::nullopt;
             },
         .controller = scroll_.get(),
         .physics = bouncingPhysics(),
         .padding = EdgeInsets::fromLTRB(0, 0, 0, RQM::bottom),
         .estimatedItemExtent = RQM::estimatedCard});
    body = keyed(Key("cards"), list);
  }
  std::weak_ptr<bool> alive = alive_;
  ctx.view()->addPostFrameCallback([this, alive] {
    if (auto a = alive.lock(); a && *a) model_->built();
  });
  El page = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                    .children = {make<controls::PageBar>({.title = l.homeRequests(), .scrollController = scroll_.get()}),
                                 Expanded(m.first() ? body : make<controls::FadeSwap>({.child = body}))}});
  return make<Container>({.color = WremColors::surface(), .child = make<wide::DeskPage>({.child = page})});
}

}  // namespace velmo::screens
