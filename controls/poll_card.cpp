#include "controls/poll_card.h"

#include <algorithm>

#include "controls/avatar.h"
#include "controls/bar.h"
#include "controls/entrance.h"
#include "controls/poll_theme.h"
#include "controls/press_scale.h"
#include "controls/roll_text.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

namespace {

using Choices = std::vector<std::int64_t>;

// The bar chart of the header, and the tick of a chosen option.
const StrokePaths& pollChartPaths() {
  static const StrokePaths p = strokePaths({"M4 20h16", "M7.5 16.5v-5", "M12 16.5V6", "M16.5 16.5v-8"});
  return p;
}
const StrokePaths& pollTickPaths() {
  static const StrokePaths p = strokePaths({"M6.5 12.5l3.8 3.8 7.2-8"});
  return p;
}

// A text in its own writing direction (its surroundings' when it has no letter).
El pollOwnText(const std::string& s, TextStyle st, std::optional<TextAlign> align = std::nullopt) {
  return make<Text>({.text = s, .style = std::move(st), .align = align, .direction = writtenDirection(s)});
}

El pollOneLine(const std::string& s, TextStyle st) {
  return make<Text>({.text = s, .style = std::move(st), .softWrap = false, .overflow = TextOverflow::ellipsis, .maxLines = 1});
}

// The switchers' stack: the texts and lists at the start of the line, the newest on top.
El pollStartStack(El current, const std::vector<El>& previous) {
  std::vector<El> kids = previous;
  if (current) kids.push_back(std::move(current));
  return make<Stack>({.alignment = Alignment::topStart, .children = std::move(kids)});
}

// Heights, row boxes and bars keep their time under reduced motion: `wrap`
// runs where motion is not reduced, and what it wraps gets the screen
// information of its place back (its ticks and switches still jump).
El pollKeepTime(std::function<El(El)> wrap, El child) {
  return builder([wrap = std::move(wrap), child = std::move(child)](BuildContext& c) -> El {
    if (!motionStill(c)) return wrap(child);
    const ScreenInfo here = screenInfoOf(c);
    ScreenInfo moving = here;
    moving.disableAnimations = false;
    return screenScope(moving, wrap(child ? screenScope(here, child) : nullptr));
  });
}

// A room that follows its child's height, from the top.
El pollRoom(Duration d, El child) {
  return pollKeepTime(
      [d](El inner) {
        return make<AnimatedSize>({.duration = d, .curve = curves::easeOutCubic, .alignment = Alignment::topCenter,
                                   .child = std::move(inner)});
      },
      std::move(child));
}

El voterFace(const std::function<El(const std::string&, double)>& faceOf, const std::string& id, double size) {
  El face = faceOf ? faceOf(id, size) : nullptr;
  if (!face) face = initialAvatar(id, size);
  return sizedBox(size, size, clipOval(std::move(face)));
}

// ---- The mark -------------------------------------------------------------------------------------------------

// A circle (single choice) or a rounded square (several); with its outline a
// ring, accent when ticked; on top an accent disc or square with a tick that
// grows in with an overshoot when ticked.
El pollMark(bool ticked, bool multi, bool outlined) {
  const double s = poll::markSize;
  const BorderRadius r = BorderRadius::circular(multi ? poll::markSquare : s / 2);
  std::vector<El> layers;
  if (outlined) {
    BoxDecoration ring;
    ring.border = Border::all(ticked ? WremColors::amber() : WremColors::text3(), poll::markRing);
    ring.borderRadius = r;
    layers.push_back(make<Container>({.decoration = ring, .width = s, .height = s}));
  }
  BoxDecoration fill;
  fill.color = WremColors::amber();
  fill.borderRadius = r;
  El tick = make<Container>(
      {.alignment = Alignment::center,
       .decoration = fill,
       .width = s,
       .height = s,
       .child = make<StrokeIcon>(
           {.paths = pollTickPaths(), .size = s, .colour = WremColors::onAmber(), .stroke = poll::markTick})});
  layers.push_back(make<TweenAnimationBuilder<double>>(
      {.end = ticked ? 1.0 : 0.0,
       .duration = poll::markRun,
       .curve = curves::easeOutBack,
       .builder = [](BuildContext&, const double& v, const El& child) -> El {
         return Transform::scale(v, child);
       },
       .child = tick}));
  return sizedBox(s, s, make<Stack>({.alignment = Alignment::center, .children = std::move(layers)}));
}

// ---- The rows -------------------------------------------------------------------------------------------------

El pickRow(const std::string& option, bool selected, bool multi, std::function<void()> onTap) {
  const Color a = WremColors::amber();
  BoxDecoration d;
  d.color = selected ? a.withOpacity(poll::pickTint) : Color::transparent();
  d.border = Border::all(selected ? a : WremColors::line2(), selected ? poll::pickBorder : poll::pickQuietBorder);
  d.borderRadius = BorderRadius::circular(poll::pickRadius);
  El box = pollKeepTime(
      [d](El inner) {
        return make<AnimatedContainer>({.padding = EdgeInsets::symmetric(poll::pickPadX, poll::pickPadY),
                                        .decoration = d,
                                        .duration = poll::pickLook,
                                        .child = std::move(inner)});
      },
      Row({.children = {pollMark(selected, multi, true), hgap(poll::markGap),
                        Expanded(pollOwnText(option, WremType::sans({.height = poll::optionHeight,
                                                                     .size = poll::optionText})))}}));
  return make<Semantics>({.label = option,
                          .button = true,
                          .selected = selected,
                          .inMutuallyExclusiveGroup = !multi,
                          .onTap = onTap,
                          .excludeSemantics = true,
                          .child = make<PressScale>({.child = box, .onTap = onTap, .scale = poll::pickPress,
                                                     .radius = poll::pickRadius})});
}

El resultRow(const std::string& option, double share, bool chosen, bool leader, bool multi,
             std::function<void()> onTap) {
  const bool strong = chosen || leader;
  const Color a = WremColors::amber();
  const std::string pct = loc::percent(share);
  El line = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                 .children = {pollMark(chosen, multi, false), hgap(poll::markGap),
                              Expanded(pollOwnText(option, WremType::sans({.height = poll::optionHeight,
                                                                       .size = poll::optionText,
                                                                       .weight = strong ? FontWeight::w600
                                                                                        : FontWeight::normal}))),
                              hgap(poll::shareGap),
                              make<RollText>({.text = pct,
                                              .value = share,
                                              .style = WremType::mono(poll::shareSize,
                                                                      {.color = strong ? WremColors::amberText()
                                                                                       : WremColors::text2()})})}});
  const Color barColour = strong ? a : a.withOpacity(poll::resultBarFaded);
  El bar = pollKeepTime(
      [share, barColour](El) {
        return make<WremBar>(
            {.value = share, .height = poll::resultBar, .colour = barColour, .duration = poll::resultBarRun});
      },
      nullptr);
  El body = padding(EdgeInsets::symmetric(0, poll::resultPadY),
                    Column({.mainAxisSize = MainAxisSize::min,
                            .crossAxisAlignment = CrossAxisAlignment::stretch,
                            .children = {line, vgap(poll::resultBarAbove), bar}}));
  return make<Semantics>({.label = loc::l10n().pollResultLabel(option, pct),
                          .button = true,
                          .selected = chosen,
                          .onTap = onTap,
                          .excludeSemantics = true,
                          .child = make<PressScale>({.child = body, .onTap = onTap, .scale = poll::resultPress})});
}

// A text action, at least 44 by 44; the strong one (closing) in the accent.
El pollLink(const std::string& label, std::function<void()> onTap, bool strong) {
  El words = make<Text>({.text = label,
                         .style = WremType::sans({.color = strong ? WremColors::amberText() : WremColors::text2(),
                                                  .size = poll::linkText,
                                                  .weight = strong ? FontWeight::w600 : FontWeight::normal}),
                         .maxLines = 1});
  return make<PressScale>(
      {.child = make<ConstrainedBox>(
           {BoxConstraints{poll::linkSide, kInfinity, poll::linkSide, kInfinity}, align(Alignment::centerStart, words)}),
       .onTap = std::move(onTap),
       .scale = poll::linkPress,
       .label = label});
}

// Up to three faces overlapping along the reading direction.
El pollFaces(const std::vector<std::string>& ids, const std::function<El(const std::string&, double)>& faceOf,
             Color ring) {
  const double s = poll::faceSize, step = poll::faceSize - poll::faceOverlap;
  std::vector<El> kids;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    BoxDecoration d;
    d.color = ring;
    d.borderRadius = BorderRadius::circular(s);
    El face = make<Container>({.padding = EdgeInsets::all(poll::faceRing),
                               .decoration = d,
                               .child = voterFace(faceOf, ids[i], s - 2 * poll::faceRing)});
    kids.push_back(make<Positioned>({.top = 0, .width = s, .height = s, .start = step * double(i), .child = face}));
  }
  return sizedBox(s + step * double(ids.size() - 1), s, make<Stack>({.children = std::move(kids)}));
}

}  // namespace

// ---- What the card shows --------------------------------------------------------------------------------------

double PollCardLook::shareOf(std::size_t option) const {
  if (total <= 0 || option >= counts.size()) return 0;
  return double(counts[option]) / double(total);
}

PollCardLook PollCardLook::of(const PollCard::Props& p, const std::optional<Choices>& pending) {
  PollCardLook l;
  l.tally = groups::tallyPoll(p.spec, p.votes, p.me);
  l.shown = pending ? *pending : l.tally.mine;
  const bool closed = p.spec.closed;
  l.results = closed || !l.shown.empty() || (p.ownPoll && l.tally.total > 0);
  if (closed) l.leaders = l.tally.leaders();
  l.counts = l.tally.counts;
  l.total = l.tally.total;
  if (pending) {
    for (std::int64_t i : l.tally.mine) --l.counts[std::size_t(i)];
    for (std::int64_t i : *pending) {
      if (i >= 0 && std::size_t(i) < l.counts.size()) ++l.counts[std::size_t(i)];
    }
    if (l.tally.mine.empty() && !pending->empty()) ++l.total;
    if (!l.tally.mine.empty() && pending->empty()) --l.total;
  }
  l.actionRow = !closed && (!l.shown.empty() || p.ownPoll);
  l.takeBack = l.actionRow && !l.shown.empty();
  l.closeLink = l.actionRow && p.ownPoll && bool(p.onClose);
  return l;
}

PollTap PollTap::of(const db::PollSpec& spec, std::int64_t option, const Choices& shown, bool fromResult,
                    const std::set<std::int64_t>& picked) {
  if (spec.closed) return {Kind::voters, {}};
  if (!spec.multi) {
    if (shown.size() == 1 && shown[0] == option) return {Kind::stands, {}};
    return {Kind::vote, {option}};
  }
  if (fromResult) {
    Choices next;
    bool had = false;
    for (std::int64_t i : shown) {
      if (i == option) {
        had = true;
      } else {
        next.push_back(i);
      }
    }
    if (!had) next.push_back(option);
    return {Kind::vote, next};
  }
  std::set<std::int64_t> ticks = picked;
  if (!ticks.erase(option)) ticks.insert(option);
  return {Kind::pick, Choices(ticks.begin(), ticks.end())};
}

// ---- The card -------------------------------------------------------------------------------------------------

namespace {

rt::Task<void> pollAskClose(BuildContext* ctx, std::weak_ptr<bool> alive, PollCardState* self) {
  const auto& l = loc::l10n();
  auto asked = showConfirmSheet(*ctx, {.line = l.pollCloseLine(), .title = l.pollCloseTitle(),
                                       .confirm = l.pollCloseYes(), .rose = false});
  const bool yes = co_await asked;
  if (!yes || alive.expired() || !self->mounted()) co_return;
  auto onClose = self->element().props.onClose;
  if (!onClose) co_return;
  haptic(Haptic::mediumImpact);
  onClose();
}

}  // namespace

std::unique_ptr<StateBase> PollCard::createState() const { return std::make_unique<PollCardState>(); }

Key PollCard::keyFor(std::string_view messageUid) { return Key("poll_" + std::string(messageUid)); }

void PollCardState::didUpdateElement(const PollCard&) {
  const auto& p = element().props;
  if (p.spec.closed) {
    pending_.reset();
    picked_.clear();
    return;
  }
  if (pending_ && *pending_ == groups::tallyPoll(p.spec, p.votes, p.me).mine) pending_.reset();
}

void PollCardState::tap(std::int64_t option, bool fromResult) {
  if (!mounted()) return;
  const auto& p = element().props;
  const PollCardLook look = PollCardLook::of(p, pending_);
  const PollTap t = PollTap::of(p.spec, option, look.shown, fromResult, picked_);
  switch (t.kind) {
    case PollTap::Kind::voters:
      showVoters();
      break;
    case PollTap::Kind::stands:
      haptic(Haptic::lightImpact);
      break;
    case PollTap::Kind::vote:
      haptic(Haptic::selectionClick);
      vote(t.choices);
      break;
    case PollTap::Kind::pick:
      haptic(Haptic::selectionClick);
      setState([&] { picked_ = std::set<std::int64_t>(t.choices.begin(), t.choices.end()); });
      break;
  }
}

void PollCardState::vote(const Choices& raw) {
  if (!mounted() || element().props.spec.closed) return;
  const Choices cleaned = groups::cleanChoices(raw, element().props.spec);
  setState([&] {
    pending_ = cleaned;
    picked_.clear();
  });
  if (auto onVote = element().props.onVote) onVote(cleaned);
}

void PollCardState::takeBack() {
  haptic(Haptic::selectionClick);
  vote({});
}

void PollCardState::close() {
  if (!mounted() || !element().props.onClose || element().props.spec.closed) return;
  rt::detach(pollAskClose(&context(), alive_, this), "poll: close");
}

void PollCardState::showVoters() {
  if (!mounted()) return;
  const auto& p = element().props;
  auto content = [question = p.question, spec = p.spec, tally = groups::tallyPoll(p.spec, p.votes, p.me), me = p.me,
                  nameOf = p.nameOf, faceOf = p.faceOf](BuildContext&) {
    return pollVotersSheet(question, spec, tally, me, nameOf, faceOf);
  };
  rt::detach(showWremSheetAny(context(), content, {.label = loc::l10n().pollWhoVoted()}), "poll: voters");
}

El PollCardState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const auto& l = loc::l10n();
  const PollCardLook look = PollCardLook::of(p, pending_);
  const bool closed = p.spec.closed;
  const TextDirection dir = directionOf(ctx);
  const Color a = WremColors::amber();
  const Color fill = p.outgoing ? alphaBlend(a.withOpacity(poll::cardTint), WremColors::bubbleIn()) : WremColors::bubbleIn();

  // 1. The header.
  const std::string kind = closed ? l.pollKindClosed() : p.spec.multi ? l.pollKindMulti() : l.pollKindOne();
  El kindLine = make<AnimatedSwitcher>({.child = keyed(Key("kind:" + kind),
                                                       pollOneLine(kind, WremType::mono(poll::kindSize, {.color = WremColors::amberText()}))),
                                        .duration = poll::kindFade,
                                        .layoutBuilder = pollStartStack});
  El header = Row({.children = {make<StrokeIcon>({.paths = pollChartPaths(), .size = poll::headerIcon, .colour = WremColors::amberText()}),
                                hgap(poll::headerGap), Expanded(kindLine)}});

  // 2. The question (aligned to the reading start whatever its own direction), 3. the hint.
  El question = pollOwnText(p.question, WremType::sans({.height = poll::questionHeight, .size = poll::questionSize,
                                                    .weight = FontWeight::w600}),
                        dir == TextDirection::rtl ? TextAlign::right : TextAlign::left);
  El hint = look.results ? shrink()
                         : padding(EdgeInsets::fromLTRB(0, poll::hintAbove, 0, 0),
                                   pollOneLine(p.spec.multi ? l.pollPickSeveral() : l.pollPickOne(),
                                           WremType::sans({.color = WremColors::text3(), .size = poll::hintSize})));

  // 4. The options.
  std::vector<El> rows;
  for (std::size_t i = 0; i < p.spec.options.size(); ++i) {
    const auto idx = std::int64_t(i);
    if (i > 0) rows.push_back(vgap(poll::optionGap));
    if (look.results) {
      const bool chosen = std::find(look.shown.begin(), look.shown.end(), idx) != look.shown.end();
      rows.push_back(resultRow(p.spec.options[i], look.shareOf(i), chosen, look.leaders.count(idx) > 0, p.spec.multi,
                               [this, idx] { tap(idx, true); }));
    } else {
      rows.push_back(pickRow(p.spec.options[i], picked_.count(idx) > 0, p.spec.multi, [this, idx] { tap(idx, false); }));
    }
  }
  El options = make<AnimatedSwitcher>(
      {.child = Column(Key(look.results ? "results" : "pick"),
                       {.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = std::move(rows)}),
       .duration = poll::modeFade,
       .switchInCurve = curves::easeOutCubic,
       .switchOutCurve = curves::easeInCubic,
       .layoutBuilder = pollStartStack});

  // 5. The Vote button.
  El voteButton = shrink();
  if (!look.results && !picked_.empty()) {
    auto cast = [this] {
      haptic(Haptic::lightImpact);
      vote(Choices(picked_.begin(), picked_.end()));
    };
    BoxDecoration d;
    d.color = a;
    d.borderRadius = BorderRadius::circular(poll::voteRadius);
    El box = make<Container>({.alignment = Alignment::center,
                              .decoration = d,
                              .height = poll::voteHeight,
                              .child = pollOneLine(l.pollVote(), WremType::sans({.color = WremColors::onAmber(),
                                                                             .size = poll::voteText,
                                                                             .weight = FontWeight::w600}))});
    voteButton = padding(EdgeInsets::fromLTRB(0, poll::voteAbove, 0, 0),
                         make<PressScale>({.child = box, .onTap = cast, .scale = poll::votePress,
                                           .label = l.pollVote(), .radius = poll::voteRadius}));
  }

  // 6. The footer.
  std::vector<std::string> faces;
  for (const auto& [voter, v] : p.votes) {
    if (faces.size() >= poll::facesShown) break;
    if (!groups::cleanChoices(v.choices, p.spec).empty()) faces.push_back(voter);
  }
  std::vector<El> tapKids;
  if (look.total > 0 && !faces.empty()) {
    tapKids.push_back(pollFaces(faces, p.faceOf, fill));
    tapKids.push_back(hgap(poll::footerGap));
  }
  tapKids.push_back(make<Flexible>({.child = make<RollText>(
                                        {.text = l.pollVotes(look.total),
                                         .value = double(look.total),
                                         .style = WremType::mono(poll::countSize, {.color = WremColors::text2()})})}));
  El tapArea = Row({.mainAxisSize = MainAxisSize::min, .children = std::move(tapKids)});
  if (look.total >= 1) {
    tapArea = make<PressScale>({.child = tapArea, .onTap = [this] { showVoters(); }, .scale = poll::linkPress});
  }
  std::vector<El> footerKids{Expanded(align(Alignment::centerStart, tapArea))};
  if (p.burnPill) {
    footerKids.push_back(hgap(poll::footerGap));
    footerKids.push_back(p.burnPill);
  }
  if (p.meta) {
    footerKids.push_back(hgap(poll::footerGap));
    footerKids.push_back(p.meta);
  }
  El footer = padding(EdgeInsets::fromLTRB(0, poll::footerAbove, 0, 0), Row({.children = std::move(footerKids)}));

  // 7. The action row.
  El actions = shrink();
  if (look.actionRow) {
    El back = make<AnimatedOpacity>(
        {.opacity = look.takeBack ? 1.0 : 0.0,
         .duration = poll::linkFade,
         .child = make<IgnorePointer>({.ignoring = !look.takeBack,
                                       .child = excludeSemantics(pollLink(l.pollTakeBack(), [this] { takeBack(); }, false),
                                                                 !look.takeBack)})});
    std::vector<El> kids{Expanded(align(Alignment::centerStart, back))};
    if (look.closeLink) kids.push_back(pollLink(l.pollClose(), [this] { close(); }, true));
    actions = Row({.children = std::move(kids)});
  }

  const double width =
      std::clamp(screenInfoOf(ctx).size.width * poll::cardShare, poll::cardLeast, poll::cardMost);
  const Radius round = Radius::circular(poll::cardRadius), tail = Radius::circular(poll::cardTail);
  // The tail: bottom end for an own card, bottom start otherwise (on the screen: left or right by direction).
  const bool tailRight = p.outgoing == (dir == TextDirection::ltr);
  BoxDecoration box;
  box.color = fill;
  box.border = Border::all(p.outgoing ? a.withOpacity(poll::cardBorderAlpha) : WremColors::line(), poll::cardBorder);
  box.borderRadius = BorderRadius::only(round, round, tailRight ? tail : round, tailRight ? round : tail);
  El column = Column({.mainAxisSize = MainAxisSize::min,
                      .crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {header, vgap(poll::questionAbove), question, pollRoom(poll::hintRoom, hint),
                                   vgap(poll::optionsAbove), options, pollRoom(poll::voteRoom, voteButton), footer,
                                   pollRoom(poll::actionRoom, actions)}});
  return make<Container>({.padding = EdgeInsets::fromLTRB(poll::cardPadX, poll::cardPadTop, poll::cardPadX,
                                                          poll::cardPadBottom),
                          .decoration = box,
                          .width = width,
                          .child = pollRoom(poll::cardRoom, column)});
}

// ---- The voters sheet -----------------------------------------------------------------------------------------

El pollVotersSheet(const std::string& question, const db::PollSpec& spec, const groups::PollTally& tally,
                   const std::string& me, std::function<std::string(const std::string&)> nameOf,
                   std::function<El(const std::string&, double)> faceOf) {
  return builder([=](BuildContext& ctx) {
    const auto& l = loc::l10n();
    const TextAlign side = directionOf(ctx) == TextDirection::rtl ? TextAlign::right : TextAlign::left;
    std::vector<El> items{sheetTitle(l.pollWhoVoted()), vgap(poll::whoTitleBelow),
                          pollOwnText(question, WremType::sans({.color = WremColors::text2(), .size = poll::whoQuestion})),
                          vgap(poll::whoCardsAbove)};
    for (std::size_t i = 0; i < spec.options.size(); ++i) {
      const std::int64_t count = i < tally.counts.size() ? tally.counts[i] : 0;
      const double share = tally.share(i);
      std::vector<El> rows;
      rows.push_back(Row({.crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {Expanded(pollOwnText(spec.options[i],
                                                        WremType::sans({.size = poll::whoOption, .weight = FontWeight::w600}),
                                                        side)),
                                       hgap(poll::shareGap),
                                       text(loc::whole(count) + " \xC2\xB7 " + loc::percent(share),
                                            WremType::mono(poll::whoCount, {.color = WremColors::text2()}))}}));
      rows.push_back(vgap(poll::whoBarAbove));
      rows.push_back(make<WremBar>({.value = share, .height = poll::whoBar, .growIn = true, .duration = poll::whoBarRun}));
      rows.push_back(vgap(poll::whoChipsAbove));
      const std::vector<std::string> none;
      const auto& who = i < tally.voters.size() ? tally.voters[i] : none;
      if (who.empty()) {
        rows.push_back(text(l.pollNobody(), WremType::sans({.color = WremColors::text3(), .size = poll::whoNobody})));
      } else {
        std::vector<El> chips;
        for (const std::string& id : who) {
          const std::string name = id == me ? l.pollVoterYou() : nameOf ? nameOf(id) : id;
          BoxDecoration d;
          d.color = WremColors::surface2();
          d.borderRadius = BorderRadius::circular(poll::whoChipFace);
          chips.push_back(make<Container>(
              {.padding = EdgeInsets::symmetric(poll::whoChipPadX, poll::whoChipPadY),
               .decoration = d,
               .child = Row({.mainAxisSize = MainAxisSize::min,
                             .children = {voterFace(faceOf, id, poll::whoChipFace), hgap(poll::whoChipGap),
                                          make<Flexible>({.child = pollOneLine(name, WremType::sans({.size = poll::whoChipText}))})}})}));
        }
        rows.push_back(make<Wrap>({.spacing = poll::whoChipGap, .runSpacing = poll::whoChipGap, .children = std::move(chips)}));
      }
      BoxDecoration card;
      card.color = WremColors::surface();
      card.borderRadius = BorderRadius::circular(poll::whoCardRadius);
      if (i > 0) items.push_back(vgap(poll::whoCardGap));
      items.push_back(make<StaggerIn>(
          {.slot = int(i),
           .child = make<Container>({.padding = EdgeInsets::all(poll::whoCardPad),
                                     .decoration = card,
                                     .child = Column({.mainAxisSize = MainAxisSize::min,
                                                      .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                      .children = std::move(rows)})})}));
    }
    return sheetFrame(std::move(items));
  });
}

}  // namespace velmo::controls
