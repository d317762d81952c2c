#include "screens/archived_screen.h"

#include <map>
#include <utility>

#include "controls/avatar.h"
#include "controls/entrance.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/clock.h"
#include "screens/chat_list.h"
#include "screens/dev_avatar.h"
#include "screens/row_set.h"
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
using ARL = ArchivedLook;

// ---- The stand-ins ------------------------------------------------------------------------------------------------

std::vector<ListContact> NeutralArchivedNeighbours::contacts() {
  asked("contacts");
  return {};
}
std::optional<ListDev> NeutralArchivedNeighbours::devRow() {
  asked("devRow");
  return std::nullopt;
}
rt::Subscription NeutralArchivedNeighbours::listenState(std::function<void()>) {
  asked("listenState");
  return {};
}
bool NeutralArchivedNeighbours::quiet() {
  asked("quiet");
  return true;
}
rt::Task<void> NeutralArchivedNeighbours::unarchive(std::string) {
  asked("unarchive");
  return rt::ready();
}
rt::Task<void> NeutralArchivedNeighbours::setDevArchived(bool) {
  asked("setDevArchived");
  return rt::ready();
}
void NeutralArchivedNeighbours::openChat(BuildContext&, const std::string&) { asked("openChat"); }
void NeutralArchivedNeighbours::openDevChat(BuildContext&, const std::string&) { asked("openDevChat"); }

// ---- The page -----------------------------------------------------------------------------------------------------

namespace {

class ArchivedScreenState final : public State<ArchivedScreen> {
 public:
  void initState() override {
    listen_ = element().props.n->listenState([this] {
      if (mounted()) setState();
    });
  }
  void dispose() override { listen_ = {}; }
  El build(BuildContext& ctx) override {
    auto n = element().props.n;
    BuildContext* here = &ctx;
    std::vector<ListContact> archived;
    for (ListContact& c : n->contacts()) {
      if (c.archived) archived.push_back(std::move(c));
    }
    std::optional<ListDev> dev = n->devRow();
    if (dev && !dev->archived) dev.reset();
    return make<ArchivedList>(ArchivedListProps{
        .contacts = std::move(archived),
        .onUnarchive = [n](const std::string& id) { rt::detach(n->unarchive(id), "unarchive"); },
        .onOpen = [this, n, here](const std::string& id) { if (mounted()) n->openChat(*here, id); },
        .devRow = dev,
        .onUnarchiveDev = [n] { rt::detach(n->setDevArchived(false), "unarchive developers chat"); },
        .onOpenDev = [this, n, here](const std::string& id) { if (mounted()) n->openDevChat(*here, id); },
        .quiet = n->quiet()});
  }

 private:
  rt::Subscription listen_;
};

// The count line's change: the new line fades in sliding down from half its
// height above, the old one fades out sliding down by half its height.
El archivedCountTransition(El child, Anim anim) {
  return make<AnimatedBuilder>({.animation = anim, .builder = [anim](BuildContext& ctx, const El& c) -> El {
                                  const double v = anim->value();
                                  const bool leaving = anim->status() == AnimationStatus::reverse ||
                                                       anim->status() == AnimationStatus::dismissed;
                                  const double slide = motionStill(ctx) ? 0 : (leaving ? 0.5 : -0.5) * (1 - v);
                                  return opacity(v, make<FractionalTranslation>({.translation = Offset(0, slide),
                                                                                 .child = c}));
                                },
                                .child = std::move(child)});
}

El archivedCountLine(BuildContext& ctx, std::int64_t n) {
  TextSpan span;
  span.children = {TextSpan{.text = archivedCountWord(n) + "  ",
                            .style = WremType::serif(ARL::countText, {.color = WremColors::amberText(), .italic = true})},
                   TextSpan{.text = archivedCountSentence(n),
                            .style = WremType::sans({.color = WremColors::text2(), .size = ARL::line})}};
  El line = keyed(Key("count-" + std::to_string(n)),
                  padding(EdgeInsets::symmetric(ARL::countPadX, ARL::countPadY),
                          make<Text>({.text = span.toPlainText(), .span = span})));
  const int ms = motionStill(ctx) ? ARL::countStillMs : ARL::countMs;
  return make<AnimatedSwitcher>({.child = line,
                                 .duration = Duration(ms),
                                 .switchInCurve = curves::easeOutCubic,
                                 .switchOutCurve = curves::easeInCubic,
                                 .transitionBuilder = archivedCountTransition,
                                 .layoutBuilder = [](El current, const std::vector<El>& previous) -> El {
                                   std::vector<El> kids = previous;
                                   if (current) kids.push_back(current);
                                   return make<Stack>({.alignment = Alignment::topStart, .children = std::move(kids)});
                                 }});
}

El archivedFooter() {
  return make<Container>(
      {.padding = EdgeInsets::symmetric(ARL::countPadX, ARL::footerPadY),
       .decoration = BoxDecoration{.border = Border{.top = {WremColors::line(), ARL::footerBorder}}},
       .width = kInfinity,
       .child = make<Text>({.text = loc::l10n().archivedArchivedChatsAreStill(),
                            .style = WremType::mono(ARL::footer, {.color = WremColors::text3()}),
                            .align = TextAlign::center})});
}

class ArchivedListState final : public State<ArchivedList> {
 public:
  void initState() override { rows_.start(archivedEntriesOf(element().props)); }
  void didUpdateElement(const ArchivedList&) override {
    rows_.update(archivedEntriesOf(element().props), element().props.quiet);
  }
  void dispose() override {
    *alive_ = false;
    rows_.dispose();
  }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    const std::int64_t n = static_cast<std::int64_t>(p.contacts.size()) + (p.devRow ? 1 : 0);
    El count = n > 0 ? keyed(Key("count"), archivedCountLine(ctx, n)) : keyed(Key("no-count"), sizedBox(kInfinity, 0));
    El footer = n > 0 ? keyed(Key("footer"), archivedFooter()) : keyed(Key("no-footer"), sizedBox(kInfinity, 0));
    El body;
    if (rows_.rows().empty()) {
      body = keyed(Key("nothing"),
                   make<controls::StaggerIn>(
                       {.slot = 0,
                        .child = center(make<Text>(
                            {.text = l.archivedNothingArchived(),
                             .style = WremType::serif(ARL::nothing, {.color = WremColors::text2(), .italic = true}),
                             .align = TextAlign::center}))}));
    } else {
      const std::vector<ArchivedEntry> rows = rows_.rows();
      body = keyed(Key("rows"),
                   make<ListView>({.itemCount = static_cast<int>(rows.size()),
                                   .itemBuilder = [this, rows](BuildContext&, int i) { return entry(rows, i); },
                                   .findChildIndex = [rows](const Key& k) -> std::optional<int> {
                                     for (std::size_t i = 0; i < rows.size(); ++i) {
                                       if (Key(rows[i].key()) == k) return static_cast<int>(i);
                                     }
                                     return std::nullopt;
                                   },
                                   .controller = &scroll_,
                                   .physics = bouncingPhysics(),
                                   .estimatedItemExtent = ARL::estimatedRow}));
    }
    std::weak_ptr<bool> alive = alive_;
    ctx.view()->addPostFrameCallback([this, alive] {
      if (auto a = alive.lock(); a && *a) rows_.built();
    });
    El page = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {make<controls::PageBar>({.title = l.archivedArchived()}),
                                   make<controls::GrowSwap>({.child = count, .alignment = Alignment::topStart}),
                                   make<controls::HeadLine>({.scrollController = &scroll_}),
                                   Expanded(make<controls::FadeSwap>({.child = body})),
                                   make<controls::GrowSwap>({.child = footer, .alignment = Alignment::topStart})}});
    return make<Container>({.color = WremColors::surface(), .child = make<wide::DeskPage>({.child = page})});
  }

 private:
  static std::vector<ArchivedEntry> archivedEntriesOf(const ArchivedListProps& p) {
    std::vector<ListContact> marked = p.contacts;
    for (ListContact& c : marked) c.archived = true;
    std::optional<ListDev> dev = p.devRow;
    if (dev) dev->archived = true;
    return archivedEntries(marked, dev);
  }

  El entry(const std::vector<ArchivedEntry>& rows, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= rows.size()) return shrink();
    const ArchivedEntry& e = rows[static_cast<std::size_t>(i)];
    const auto& p = element().props;
    const bool leaving = rows_.leaving(e);
    ArchivedRowProps rp{.entry = e, .number = i + 1};
    if (e.contact) {
      rp.onOpen = [open = p.onOpen, id = e.contact->peerId] { if (open) open(id); };
      rp.onUnarchive = [un = p.onUnarchive, id = e.contact->peerId] { if (un) un(id); };
    } else {
      rp.onOpen = [open = p.onOpenDev, id = e.dev->chatId] { if (open) open(id); };
      rp.onUnarchive = p.onUnarchiveDev;
    }
    El row = make<ArchivedRow>(std::move(rp));
    if (staggers(e.key())) row = make<controls::StaggerIn>({.slot = i, .child = row});
    row = make<controls::GrowIn>({.fresh = rows_.fresh(e), .child = row});
    row = make<IgnorePointer>({.ignoring = leaving, .child = make<controls::FadeFold>({.folding = leaving, .child = row})});
    row = make<controls::ShiftInPlace>({.child = row, .duration = Duration(controls::motion::shiftInPlace), .slot = i});
    return keyed(Key(e.key()), row);
  }

  void gone() {
    if (mounted()) setState();
  }

  // Rows first built in the page's entrance enter at their slots; rows that
  // scroll into view later are simply there (each keeps what it was given).
  bool staggers(const std::string& key) {
    if (auto it = staggered_.find(key); it != staggered_.end()) return it->second;
    const bool entering = rt::appClock().monoMs() - startMs_ <= ARL::entranceMs;
    staggered_.emplace(key, entering);
    return entering;
  }

  std::int64_t startMs_ = rt::appClock().monoMs();
  std::map<std::string, bool> staggered_;
  RowSet<ArchivedEntry> rows_{[](const ArchivedEntry& e) { return e.key(); }, [this] { gone(); }};
  ScrollController scroll_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- A row --------------------------------------------------------------------------------------------------------

class ArchivedRowState final : public State<ArchivedRow> {
 public:
  El build(BuildContext&) override {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    const ArchivedEntry& e = p.entry;
    El face = e.contact ? El(make<controls::VelmoAvatar>({.seed = e.contact->avatarSeed,
                                                       .size = ARL::avatar,
                                                       .choice = e.contact->avatar,
                                                       .showPhoto = true}))
                        : El(make<DevAvatar>({.size = ARL::avatar, .showTick = true}));
    // The greyed face is drawn once and kept while the list scrolls.
    face = repaintBoundary(make<ColorFiltered>(
        {.filter = pressed_ ? std::nullopt : std::optional<ColorFilter>(ColorFilter::ofMatrix(archivedSleepMatrix())),
         .child = face}));
    face = make<AnimatedOpacity>(
        {.opacity = pressed_ ? 1.0 : ARL::sleepOpacity, .duration = Duration(ARL::opacityMs), .child = face});
    if (e.contact) face = make<controls::WremHero>({.tag = "face-" + e.contact->avatarSeed, .child = face});
    const Color nameInk = pressed_ ? WremColors::text() : WremColors::text2();
    std::vector<El> title{make<Flexible>({.child = make<Text>({.text = rowName(e),
                                                                .style = WremType::sans({.color = nameInk, .size = ARL::name}),
                                                                .softWrap = false,
                                                                .overflow = TextOverflow::ellipsis,
                                                                .maxLines = 1})})};
    if (e.contact) title.push_back(hiddenMark(e.contact->hidden));
    std::vector<El> lines{Row({.children = std::move(title)})};
    const std::optional<std::string> line = rowLine(e);
    if (line) {
      lines.push_back(vgap(ARL::lineGap));
      lines.push_back(make<Text>({.text = *line,
                                  .style = WremType::sans({.color = WremColors::text3(), .size = ARL::line}),
                                  .softWrap = false,
                                  .overflow = TextOverflow::ellipsis,
                                  .maxLines = 1}));
    }
    El number = text(loc::twoDigits(p.number),
                     WremType::mono(ARL::number, {.color = pressed_ ? WremColors::text2() : WremColors::text3()}));
    El content = excludeSemantics(Row({.children = {number, hgap(ARL::numberGap), face, hgap(ARL::avatarGap),
                                                   Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                                    .children = std::move(lines)}))}}));
    El unarchive = make<controls::PressScale>(
        {.child = padding(EdgeInsets::all(ARL::buttonPad),
                          excludeSemantics(text(l.archivedUnarchive(),
                                                WremType::mono(ARL::button, {.color = WremColors::amberText()})))),
         .onTap = p.onUnarchive,
         .scale = ARL::buttonPress,
         .haptic = true,
         .label = l.archivedUnarchive()});
    El body = make<AnimatedContainer>(
        {.padding = EdgeInsets::symmetric(ARL::rowPadX, ARL::rowPadY),
         .decoration = BoxDecoration{.color = pressed_ ? WremColors::surface() : Color::transparent()},
         .duration = Duration(ARL::washMs),
         .child = Row({.children = {Expanded(content), unarchive}})});
    const bool dev = !e.contact;
    auto open = p.onOpen;
    std::function<void()> tap = [open, dev] {
      if (!dev) controls::haptic(controls::Haptic::selectionClick);
      if (open) open();
    };
    El touch = make<GestureDetector>({.onTap = tap,
                                      .onTapDown = [this](const TapDetails&) { set(true); },
                                      .onTapUp = [this](const TapDetails&) { set(false); },
                                      .onTapCancel = [this] { set(false); },
                                      .behavior = HitTestBehavior::opaque,
                                      .child = body});
    return make<Semantics>({.label = archivedRowLabel(e, p.number), .button = true, .container = true, .onTap = tap,
                            .child = touch});
  }
  bool pressed() const { return pressed_; }

 private:
  static std::string rowName(const ArchivedEntry& e) {
    if (!e.contact) return loc::l10n().devRowTitle();
    return e.contact->nickname && !e.contact->nickname->empty() ? *e.contact->nickname : e.contact->peerId;
  }
  static std::optional<std::string> rowLine(const ArchivedEntry& e) {
    if (!e.contact) return e.dev->line.value_or(loc::l10n().devWelcome());
    if (e.contact->line && !e.contact->line->empty()) return *e.contact->line;
    return std::nullopt;
  }
  void set(bool on) {
    if (mounted() && on != pressed_) setState([&] { pressed_ = on; });
  }
  bool pressed_ = false;
};

}  // namespace

std::unique_ptr<StateBase> ArchivedScreen::createState() const { return std::make_unique<ArchivedScreenState>(); }
std::unique_ptr<StateBase> ArchivedList::createState() const { return std::make_unique<ArchivedListState>(); }
std::unique_ptr<StateBase> ArchivedRow::createState() const { return std::make_unique<ArchivedRowState>(); }

std::string archivedRowLabel(const ArchivedEntry& e, int number) {
  std::string name, line;
  if (e.contact) {
    name = e.contact->nickname && !e.contact->nickname->empty() ? *e.contact->nickname : e.contact->peerId;
    line = e.contact->line.value_or("");
  } else {
    name = loc::l10n().devRowTitle();
    line = e.dev->line.value_or(loc::l10n().devWelcome());
  }
  std::string out = loc::twoDigits(number) + ", " + name;
  if (e.contact && e.contact->hidden) out += ", " + loc::l10n().chatHidden();
  if (!line.empty()) out += ", " + line;
  return out;
}

}  // namespace velmo::screens
