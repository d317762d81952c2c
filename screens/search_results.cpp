// The search body's views: the introduction and the empty state, the results
// with their sections (chats by name, chat cards with hit rows or a photo
// grid, the people block), the highlighted text, the faces, and the people
// section with its person sheet.
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/bar.h"
#include "controls/motion.h"
#include "controls/notice_banner.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "screens/search_screen.h"
#include "ui/animated.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::PressScale;
using controls::StrokeIcon;
using controls::WremColors;
using controls::WremType;

namespace {

struct SearchResultMetrics {
  static constexpr double side = 16, sectionGap = 14, labelGap = 8, tail = 24;
  static constexpr double labelSize = 10, labelLetter = 0.14;
  static constexpr double nameFace = 40, nameGap = 12, nameTitle = 15, nameSub = 10.5, namePress = 0.98;
  static constexpr double rowPad = 8;
  static constexpr double cardRadius = 16, cardBorder = 0.5, cardPad = 12, cardGap = 10;
  static constexpr int cardSizeMs = 240;
  static constexpr double cardFace = 28, cardName = 14, cardCount = 10, headPress = 0.99;
  static constexpr double keptSize = 13, moreSize = 12.5, morePress = 0.95;
  static constexpr double hitPad = 10, hitLead = 40, hitLeadRadius = 8, hitIcon = 16, hitMeta = 10;
  static constexpr double hitBody = 13.5, hitLine = 1.35, hairline = 0.5, hitGap = 10;
  static constexpr int hitLines = 3;
  static constexpr double thumbGap = 4, thumbRadius = 8, thumbPress = 0.96;
  static constexpr double centreCircle = 64, centreIcon = 28, centreTitle = 22, centreLine = 13;
  static constexpr double centreGapTop = 18, centreGapLine = 8, centreAlign = -0.35, centreFrom = 0.6;
  static constexpr int centreGrowMs = 300;
  static constexpr double faceRadius = 0.3, faceBorderAlpha = 0.35, faceLetter = 0.45;
  static constexpr double peopleFoot = 9.5, askSize = 13.5, askPress = 0.98, askIcon = 20;
  static constexpr int peopleSwapMs = 200, peopleSizeMs = 240;
  static constexpr double personSeal = 42, personHandle = 15, personName = 13, personBio = 12, personTick = 14;
  static constexpr double personPress = 0.98;
  static constexpr double sheetSeal = 68, sheetHandle = 24, sheetTick = 13, sheetVerified = 10.5;
  static constexpr double sheetVerifiedLetter = 0.4, sheetName = 15, sheetBio = 13.5, sheetBioLine = 1.45;
  static constexpr double fpRadius = 10, fpSize = 11, fpLine = 11.5, fpPad = 12;
  static constexpr double addHeight = 48, addRadius = 14, addText = 15, addPress = 0.95, errorSize = 13;
  static constexpr int addFillMs = 180, errorSizeMs = 220;
  static constexpr double sealLetter = 0.44, tickMark = 0.72, tickStroke = 2.6;
  static constexpr double gap = 6;
};
using RM = SearchResultMetrics;

// The seal's fixed colours: a warm gradient that does not follow the palette.
struct SealColours {
  static constexpr Color from = controls::artColor("sealFrom");
  static constexpr Color to = controls::artColor("sealTo");
  static constexpr Color letter = controls::artColor("sealLetter");
};

const controls::StrokePaths& resultGlass() {
  static const controls::StrokePaths p = controls::strokePaths({controls::svgCircle(11, 11, 6.5), "M16 16l4.5 4.5"});
  return p;
}
const controls::StrokePaths& resultGlassMinus() {
  static const controls::StrokePaths p =
      controls::strokePaths({controls::svgCircle(11, 11, 6.5), "M16 16l4.5 4.5", "M8 11h6"});
  return p;
}
const controls::StrokePaths& pollIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M6 20V11", "M12 20V5", "M18 20v-6"});
  return p;
}
const controls::StrokePaths& cameraIcon() {
  static const controls::StrokePaths p =
      controls::strokePaths({controls::svgRect(3, 6, 13, 12, 2.5), "M16 10.5l5-3v9l-5-3"});
  return p;
}
const controls::StrokePaths& documentIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M7 3h7l5 5v13H7z", "M14 3v5h5"});
  return p;
}
const controls::StrokePaths& personIcon() {
  static const controls::StrokePaths p = controls::strokePaths(
      {"M15.6 8.5a3.6 3.6 0 1 1-7.2 0 3.6 3.6 0 1 1 7.2 0zM5 19.5c1.3-3.4 4-4.9 7-4.9s5.7 1.5 7 4.9"});
  return p;
}
const controls::StrokePaths& forwardIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M9 5l7 7-7 7"});
  return p;
}
const controls::StrokePaths& tickIcon() {
  static const controls::StrokePaths p = controls::strokePaths({"M6 12.5l4 4 8-9"});
  return p;
}

std::string upperFirst(const std::string& text, const char* empty) {
  const std::string first = firstGrapheme(text);
  if (first.empty()) return empty;
  gchar* up = g_utf8_strup(first.c_str(), static_cast<gssize>(first.size()));
  std::string out = up ? up : first;
  g_free(up);
  return out;
}

El sectionLabel(const std::string& text) {
  return padding(EdgeInsets::fromLTRB(RM::side, RM::sectionGap, RM::side, RM::labelGap),
                 make<Semantics>({.header = true,
                                  .child = make<Text>(Text::Props{
                                      .text = text,
                                      .style = WremType::mono(RM::labelSize, {.color = WremColors::text(),
                                                                              .letter = RM::labelLetter})})}));
}

// The small face of a chat.
El face(const std::optional<std::string>& groupId, const std::optional<std::string>& peer,
        std::optional<std::int64_t> avatar, const std::string& name, double size) {
  if (groupId) {
    BoxDecoration d;
    d.color = WremColors::amberSoft();
    d.borderRadius = BorderRadius::circular(RM::faceRadius * size);
    d.border = Border::all(WremColors::amber().withOpacity(RM::faceBorderAlpha), 1);
    return make<Container>(
        {.alignment = Alignment::center,
         .decoration = d,
         .width = size,
         .height = size,
         .child = make<Text>(Text::Props{.text = upperFirst(name, "\xC2\xB7"),
                                         .style = WremType::serif(RM::faceLetter * size,
                                                                  {.color = WremColors::amberText(),
                                                                   .height = 1,
                                                                   .italic = true})})});
  }
  return make<controls::VelmoAvatar>({.seed = peer.value_or(""), .size = size, .choice = avatar, .showPhoto = true});
}

// ---- the centred views -------------------------------------------------------------------------------------------

class CentreGrow final : public StatefulElement {
 public:
  struct Props {
    El child;
  };
  explicit CentreGrow(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class CentreGrowState final : public State<CentreGrow> {
 public:
  void initState() override {
    c_ = AnimationController::create(vsync(), {.value = 0, .duration = Duration(RM::centreGrowMs)});
    scale_ = curved(c_, controls::houseCurve());
    rt::detach(c_->forward(0.0), "search centre");
  }
  void dispose() override {
    scale_.reset();
    if (c_) c_->dispose();
  }
  El build(BuildContext& ctx) override {
    if (motionStill(ctx)) return element().props.child;
    auto s = scale_;
    return make<AnimatedBuilder>({.animation = s,
                                  .builder = [s](BuildContext&, const El& child) -> El {
                                    const double v = RM::centreFrom + (1 - RM::centreFrom) * s->value();
                                    return Transform::scale(v, child);
                                  },
                                  .child = element().props.child});
  }

 private:
  std::shared_ptr<AnimationController> c_;
  Anim scale_;
};
std::unique_ptr<StateBase> CentreGrow::createState() const { return std::make_unique<CentreGrowState>(); }

El centre(const controls::StrokePaths& icon, const std::string& title, const std::string& line) {
  El circle = make<Container>({.alignment = Alignment::center,
                               .decoration = BoxDecoration{.color = WremColors::amberSoft(), .shape = BoxShape::circle},
                               .width = RM::centreCircle,
                               .height = RM::centreCircle,
                               .child = make<StrokeIcon>({.paths = icon, .size = RM::centreIcon,
                                                          .colour = WremColors::amber()})});
  return align(Alignment(0, RM::centreAlign),
               padding(EdgeInsets::symmetric(RM::side * 2, 0),
                       Column({.mainAxisSize = MainAxisSize::min,
                               .children = {make<CentreGrow>({.child = circle}), vgap(RM::centreGapTop),
                                            make<Text>(Text::Props{.text = title,
                                                                   .style = WremType::serif(RM::centreTitle),
                                                                   .align = TextAlign::center}),
                                            vgap(RM::centreGapLine),
                                            make<Text>(Text::Props{
                                                .text = line,
                                                .style = WremType::sans({.color = WremColors::text2(),
                                                                         .size = RM::centreLine}),
                                                .align = TextAlign::center})}})));
}

// ---- rows and cards ----------------------------------------------------------------------------------------------

El nameRow(const SearchName& name, const std::string& query, const SearchOpenFn& open) {
  std::vector<El> lines{litText(name.title, query,
                                WremType::sans({.color = WremColors::text(), .size = RM::nameTitle,
                                                .weight = FontWeight::semiBold}),
                                false, 1)};
  if (name.subtitle) {
    lines.push_back(make<Text>(Text::Props{.text = *name.subtitle,
                                           .style = WremType::mono(RM::nameSub, {.color = WremColors::text2()}),
                                           .softWrap = false,
                                           .overflow = TextOverflow::ellipsis,
                                           .maxLines = 1}));
  }
  El row = padding(EdgeInsets::symmetric(RM::side, RM::rowPad),
                   Row({.children = {face(name.groupId, name.peerId, name.avatar, name.title, RM::nameFace),
                                     hgap(RM::nameGap),
                                     Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                      .children = std::move(lines)}))}}));
  SearchOpen o{.groupId = name.groupId, .peer = name.peerId};
  return make<PressScale>({.child = excludeSemantics(row),
                           .onTap = [open, o] { open(o); },
                           .scale = RM::namePress,
                           .label = name.title});
}

El thumb(SearchNeighbours* n, const std::string& path, double side, std::function<void()> onTap,
         const std::string& label) {
  El picture = n ? n->picture(path, side) : nullptr;
  if (!picture) {
    picture = make<DecoratedBox>(
        {.decoration = BoxDecoration{.color = WremColors::surface3(),
                                     .borderRadius = BorderRadius::circular(RM::thumbRadius)}});
  } else {
    picture = clipRRect(BorderRadius::circular(RM::thumbRadius), picture);
  }
  return make<PressScale>(
      {.child = sizedBox(side, side, picture), .onTap = std::move(onTap), .scale = RM::thumbPress, .label = label});
}

// The highlighted text of spans already cut and lit.
El litSpansText(const std::vector<LitSpan>& spans, const TextStyle& base, int maxLines) {
  TextSpan root;
  TextStyle lit = base;
  lit.color = WremColors::amberText();
  lit.fontWeight = FontWeight::bold;
  std::string plain;
  for (const auto& s : spans) {
    root.children.push_back(TextSpan{.text = s.text, .style = s.lit ? lit : base});
    plain += s.text;
  }
  return make<Text>(Text::Props{.text = plain,
                                .style = base,
                                .direction = controls::writtenDirection(plain),
                                .overflow = TextOverflow::ellipsis,
                                .maxLines = maxLines,
                                .span = std::move(root)});
}

// The text a hit row shows.
const std::string& hitBody(const SearchHit& hit) {
  static const std::string none;
  if (!hit.text.empty()) return hit.text;
  return hit.fileName ? *hit.fileName : none;
}

El hitRow(const SearchHit& hit, const std::vector<LitSpan>& spans, const std::string& time, bool inGroup,
          SearchNeighbours* n, std::function<void()> onTap) {
  El lead;
  if (hit.mediaPath && !hit.isPoll) {
    El pic = n ? n->picture(*hit.mediaPath, RM::hitLead) : nullptr;
    lead = sizedBox(RM::hitLead, RM::hitLead, pic ? clipRRect(BorderRadius::circular(RM::hitLeadRadius), pic) : nullptr);
  } else if (hit.isPoll || hit.isVideo || hit.fileName) {
    const auto& icon = hit.isPoll ? pollIcon() : hit.isVideo ? cameraIcon() : documentIcon();
    lead = make<StrokeIcon>({.paths = icon, .size = RM::hitIcon, .colour = WremColors::amber()});
  }
  std::vector<El> top;
  if (inGroup) {
    top.push_back(Expanded(make<Text>(Text::Props{
        .text = hit.sender,
        .style = WremType::mono(RM::hitMeta, {.color = hit.fromMe ? WremColors::amberText() : WremColors::text()}),
        .softWrap = false,
        .overflow = TextOverflow::ellipsis,
        .maxLines = 1})));
  } else {
    top.push_back(Spacer());
  }
  top.push_back(make<Text>(Text::Props{.text = time, .style = WremType::mono(RM::hitMeta, {.color = WremColors::text2()})}));
  const std::string& body = hitBody(hit);
  El column = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {Row({.children = std::move(top)}), vgap(RM::gap / 2),
                                   litSpansText(spans,
                                                WremType::sans({.color = WremColors::text(), .height = RM::hitLine,
                                                                .size = RM::hitBody}),
                                                RM::hitLines)}});
  std::vector<El> kids;
  if (lead) {
    kids.push_back(lead);
    kids.push_back(hgap(RM::hitGap));
  }
  kids.push_back(Expanded(column));
  El row = make<Container>(
      {.padding = EdgeInsets::symmetric(RM::cardPad, RM::hitPad),
       .decoration = BoxDecoration{.border = Border{.top = BorderSide{WremColors::line(), RM::hairline}}},
       .child = Row({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(kids)})});
  return make<PressScale>({.child = excludeSemantics(row),
                           .onTap = std::move(onTap),
                           .scale = RM::headPress,
                           .label = hit.sender + ", " + time + ", " + body});
}

class ChatBlock final : public StatefulElement {
 public:
  struct Props {
    // The chat: one of the search's chats, shared with the list's other rows.
    std::shared_ptr<const std::vector<SearchChat>> chats;
    std::size_t index = 0;
    std::string query;
    SearchKind shown = SearchKind::all;
    SearchOpenFn open;
    SearchNeighbours* n = nullptr;
    bool desktop = true;
  };
  explicit ChatBlock(Props p) : props(std::move(p)) {}
  Props props;
  const SearchChat& chat() const { return (*props.chats)[props.index]; }
  std::unique_ptr<StateBase> createState() const override;
};

// What a chat card shows besides its chat: a card whose look did not change
// (a keystroke that lights the same parts of its hits) is not built again.
struct CardLook {
  // The search's chats (held, so no later search's can take their place).
  std::shared_ptr<const std::vector<SearchChat>> chats;
  std::size_t index = 0;
  SearchKind shown = SearchKind::all;
  bool expanded = false, desktop = true;
  SearchNeighbours* n = nullptr;
  std::vector<std::vector<LitSpan>> lit;  // the shown hits' texts
  std::vector<std::string> times;         // and their times
  std::uint64_t rebuilds = 0;             // the theme's refreshes
  bool operator==(const CardLook&) const = default;
};

class ChatBlockState final : public State<ChatBlock> {
 public:
  El build(BuildContext&) override {
    const auto& p = element().props;
    const SearchChat& c = element().chat();
    const std::size_t shownCount = shownHitCount(c.hits.size(), p.shown, expanded_);
    CardLook look{.chats = p.chats,
                  .index = p.index,
                  .shown = p.shown,
                  .expanded = expanded_,
                  .desktop = p.desktop,
                  .n = p.n,
                  .rebuilds = Node::subtreeRebuilds()};
    if (c.kept == 0 && p.shown != SearchKind::photos) {
      const loc::LocalTime now = loc::LocalTime::now();
      for (std::size_t i = 0; i < shownCount; ++i) {
        look.lit.push_back(litSpans(hitBody(c.hits[i]), p.query, true));
        look.times.push_back(hitTimeText(loc::LocalTime::fromEpochMs(c.hits[i].writtenMs), now));
      }
    }
    if (built_ && look == look_) return built_;
    look_ = std::move(look);
    built_ = buildCard(shownCount);
    return built_;
  }
  bool expanded() const { return expanded_; }

 private:
  El buildCard(std::size_t shownCount) {
    const auto& p = element().props;
    const SearchChat& c = element().chat();
    const SearchOpen chatOnly{.groupId = c.groupId, .peer = c.peerId};
    auto open = p.open;
    std::vector<El> head{face(c.groupId, c.peerId, c.avatar, c.name, RM::cardFace), hgap(RM::cardGap),
                         Expanded(make<Text>(Text::Props{.text = c.name,
                                                         .style = WremType::sans({.color = WremColors::text(),
                                                                                  .size = RM::cardName,
                                                                                  .weight = FontWeight::semiBold}),
                                                         .softWrap = false,
                                                         .overflow = TextOverflow::ellipsis,
                                                         .maxLines = 1}))};
    if (c.kept == 0) {
      head.push_back(make<Text>(Text::Props{
          .text = loc::l10n().searchMatches(static_cast<std::int64_t>(c.hits.size())),
          .style = WremType::mono(RM::cardCount, {.color = WremColors::amberText()})}));
    }
    std::vector<El> kids{make<PressScale>({.child = padding(EdgeInsets::all(RM::cardPad), Row({.children = head})),
                                           .onTap = [open, chatOnly] { open(chatOnly); },
                                           .scale = RM::headPress,
                                           .label = c.name})};
    if (c.kept > 0) {
      kids.push_back(make<PressScale>(
          {.child = padding(EdgeInsets::fromLTRB(RM::cardPad, 0, RM::cardPad, RM::cardPad),
                            make<Text>(Text::Props{.text = loc::l10n().searchKeptMatches(c.kept),
                                                   .style = WremType::sans({.color = WremColors::text2(),
                                                                            .size = RM::keptSize})})),
           .onTap = [open, chatOnly] { open(chatOnly); },
           .scale = RM::headPress,
           .label = loc::l10n().searchKeptMatches(c.kept)}));
    } else if (p.shown == SearchKind::photos) {
      kids.push_back(grid(shownCount));
    } else {
      for (std::size_t i = 0; i < shownCount; ++i) {
        const SearchHit& h = c.hits[i];
        SearchOpen at{.groupId = c.groupId, .peer = c.peerId, .uid = h.id};
        kids.push_back(hitRow(h, look_.lit[i], look_.times[i], c.groupId.has_value(), p.n, [open, at] { open(at); }));
      }
    }
    if (c.kept == 0 && shownCount < c.hits.size()) {
      const std::string more = loc::l10n().searchMore(static_cast<std::int64_t>(c.hits.size() - shownCount));
      kids.push_back(make<PressScale>(
          {.child = padding(EdgeInsets::all(RM::cardPad),
                            make<Text>(Text::Props{.text = more,
                                                   .style = WremType::sans({.color = WremColors::amberText(),
                                                                            .size = RM::moreSize,
                                                                            .weight = FontWeight::semiBold})})),
           .onTap = [this] {
             if (!mounted()) return;
             controls::haptic(controls::Haptic::selectionClick);
             setState([this] { expanded_ = true; });
           },
           .scale = RM::morePress,
           .label = more}));
    }
    BoxDecoration d;
    d.color = WremColors::surface2();
    d.borderRadius = BorderRadius::circular(RM::cardRadius);
    d.border = Border::all(WremColors::line(), RM::cardBorder);
    return padding(EdgeInsets::fromLTRB(RM::side, 0, RM::side, RM::cardGap),
                   make<controls::EaseSize>(
                       {.child = make<Container>({.decoration = d,
                                                  .clip = true,
                                                  .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                   .children = std::move(kids)})}),
                        .duration = Duration(RM::cardSizeMs)}));
  }

  El grid(std::size_t shownCount) {
    const auto& p = element().props;
    SearchChat chat = element().chat();
    auto open = p.open;
    SearchNeighbours* n = p.n;
    const bool desktop = p.desktop;
    return padding(EdgeInsets::fromLTRB(RM::cardPad, 0, RM::cardPad, RM::cardPad),
                   make<LayoutBuilder>({.builder = [chat, open, n, desktop, shownCount](
                                                       BuildContext&, const BoxConstraints& bc) -> El {
                     const double w = bc.maxWidth;
                     const int per = thumbsPerRow(w, desktop);
                     const double side = std::floor(thumbSide(w, per) * 1000) / 1000;
                     std::vector<El> thumbs;
                     for (std::size_t i = 0; i < shownCount; ++i) {
                       const SearchHit& h = chat.hits[i];
                       if (!h.mediaPath) continue;
                       SearchOpen at{.groupId = chat.groupId, .peer = chat.peerId, .uid = h.id};
                       const std::string label =
                           n ? n->mediaTileLabel(h.writtenMs, h.fromMe ? std::nullopt : std::optional(h.sender),
                                                 h.isVideo)
                             : h.sender;
                       thumbs.push_back(thumb(n, *h.mediaPath, side, [open, at] { open(at); }, label));
                     }
                     return make<Wrap>(
                         {.spacing = RM::thumbGap, .runSpacing = RM::thumbGap, .children = std::move(thumbs)});
                   }}));
  }
  bool expanded_ = false;
  CardLook look_;
  El built_;
};
std::unique_ptr<StateBase> ChatBlock::createState() const { return std::make_unique<ChatBlockState>(); }

// ---- people ------------------------------------------------------------------------------------------------------

El seal(const std::string& handle, double size) {
  BoxDecoration d;
  d.shape = BoxShape::circle;
  d.gradient = Gradient::linear(Alignment::topLeft, Alignment::bottomRight, {SealColours::from, SealColours::to});
  return make<Container>({.alignment = Alignment::center,
                          .decoration = d,
                          .width = size,
                          .height = size,
                          .child = make<Text>(Text::Props{
                              .text = upperFirst(handle, "\xC2\xB7"),
                              .style = WremType::serif(RM::sealLetter * size, {.color = SealColours::letter,
                                                                               .height = 1})})});
}

El tick(double size) {
  return make<Container>({.alignment = Alignment::center,
                          .decoration = BoxDecoration{.color = WremColors::green(), .shape = BoxShape::circle},
                          .width = size,
                          .height = size,
                          .child = make<StrokeIcon>({.paths = tickIcon(),
                                                     .size = RM::tickMark * size,
                                                     .colour = WremColors::ink(),
                                                     .stroke = RM::tickStroke})});
}


std::string handleText(const std::string& handle) { return "\xE2\x81\xA6@" + handle + "\xE2\x81\xA9"; }

El personRow(const PersonFound& p, std::function<void()> onTap) {
  std::vector<El> handleLine{make<Flexible>({.child = make<Text>(Text::Props{
                                 .text = handleText(p.handle),
                                 .style = WremType::sans({.color = WremColors::text(), .size = RM::personHandle,
                                                          .weight = FontWeight::semiBold}),
                                 .softWrap = false,
                                 .overflow = TextOverflow::ellipsis,
                                 .maxLines = 1})})};
  if (p.shownVerified()) {
    handleLine.push_back(hgap(RM::gap));
    handleLine.push_back(tick(RM::personTick));
  }
  std::vector<El> lines{Row({.children = std::move(handleLine)})};
  auto own = [](const std::string& t, double size) {
    return make<Text>(Text::Props{.text = t,
                                  .style = WremType::sans({.color = WremColors::text2(), .size = size}),
                                  .direction = controls::writtenDirection(t),
                                  .overflow = TextOverflow::ellipsis,
                                  .maxLines = 2});
  };
  if (!p.name.empty()) lines.push_back(own(p.name, RM::personName));
  if (!p.bio.empty()) lines.push_back(own(p.bio, RM::personBio));
  El row = padding(EdgeInsets::symmetric(RM::side, RM::rowPad),
                   Row({.children = {seal(p.handle, RM::personSeal), hgap(RM::nameGap),
                                     Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                      .children = std::move(lines)}))}}));
  std::string label = "@" + p.handle + (p.name.empty() ? "" : ", " + p.name);
  return make<PressScale>(
      {.child = excludeSemantics(row), .onTap = std::move(onTap), .scale = RM::personPress, .label = label});
}

El peopleMessage(PeopleError e) {
  const auto& l = loc::l10n();
  std::string text;
  switch (e) {
    case PeopleError::none: text = l.searchPeopleNone(); break;
    case PeopleError::offline: text = l.searchPeopleOffline(); break;
    case PeopleError::busy: text = l.searchPeopleBusy(); break;
    case PeopleError::unreachable: text = l.searchPeopleUnreachable(); break;
  }
  return padding(EdgeInsets::symmetric(RM::side, RM::rowPad),
                 make<Text>(Text::Props{.text = text,
                                        .style = WremType::sans({.color = WremColors::text2(), .size = RM::askSize})}));
}

// ---- the person sheet --------------------------------------------------------------------------------------------

class PersonSheet final : public StatefulElement {
 public:
  struct Props {
    PersonFound person;
    std::shared_ptr<SearchNeighbours> n;
  };
  explicit PersonSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class PersonSheetState final : public State<PersonSheet> {
 public:
  void dispose() override {
    *alive_ = false;
    if (shake_) shake_->dispose();
  }
  El build(BuildContext& ctx) override {
    const PersonFound& p = element().props.person;
    const auto& l = loc::l10n();
    std::vector<El> kids{vgap(RM::sectionGap), center(seal(p.handle, RM::sheetSeal)), vgap(RM::labelGap),
                         center(make<Text>(Text::Props{.text = handleText(p.handle),
                                                       .style = WremType::serif(RM::sheetHandle),
                                                       .align = TextAlign::center}))};
    if (p.shownVerified()) {
      kids.push_back(vgap(RM::gap));
      kids.push_back(center(Row({.mainAxisSize = MainAxisSize::min,
                                 .children = {tick(RM::sheetTick), hgap(RM::gap),
                                              make<Text>(Text::Props{
                                                  .text = l.peopleVerified(),
                                                  .style = WremType::mono(RM::sheetVerified,
                                                                          {.color = WremColors::greenText(),
                                                                           .letter = RM::sheetVerifiedLetter})})}})));
    }
    auto own = [](const std::string& t, TextStyle style) {
      return make<Text>(Text::Props{
          .text = t, .style = style, .align = TextAlign::center, .direction = controls::writtenDirection(t)});
    };
    if (!p.name.empty()) {
      kids.push_back(vgap(RM::labelGap));
      kids.push_back(own(p.name, WremType::sans({.color = WremColors::text(), .size = RM::sheetName,
                                                 .weight = FontWeight::semiBold})));
    }
    if (!p.bio.empty()) {
      kids.push_back(vgap(RM::gap));
      kids.push_back(own(p.bio, WremType::sans({.color = WremColors::text2(), .height = RM::sheetBioLine,
                                                .size = RM::sheetBio})));
    }
    if (!p.shownFingerprint().empty()) {
      kids.push_back(vgap(RM::sectionGap));
      kids.push_back(make<Container>(
          {.padding = EdgeInsets::all(RM::fpPad),
           .decoration = BoxDecoration{.color = WremColors::surface3(),
                                       .borderRadius = BorderRadius::circular(RM::fpRadius)},
           .child = Column({.children = {make<Text>(Text::Props{
                                             .text = l.peopleFingerprint(unbrokenFingerprint(p.shownFingerprint())),
                                             .style = WremType::mono(RM::fpSize, {.color = WremColors::text()}),
                                             .align = TextAlign::center}),
                                         vgap(RM::gap),
                                         make<Text>(Text::Props{
                                             .text = l.peopleFingerprintLine(),
                                             .style = WremType::sans({.color = WremColors::text2(),
                                                                      .size = RM::fpLine}),
                                             .align = TextAlign::center})}})}));
    }
    kids.push_back(vgap(RM::sectionGap));
    kids.push_back(addButton(ctx));
    El under = shrink();
    if (adding_) {
      under = padding(EdgeInsets::fromLTRB(0, RM::labelGap, 0, 0), make<controls::WremBar>({}));
    } else if (error_) {
      under = padding(EdgeInsets::fromLTRB(0, RM::labelGap, 0, 0),
                      make<Semantics>({.liveRegion = true,
                                       .child = make<Text>(Text::Props{
                                           .text = *error_,
                                           .style = WremType::sans({.color = WremColors::roseText(),
                                                                    .size = RM::errorSize,
                                                                    .weight = FontWeight::medium}),
                                           .align = TextAlign::center})}));
    }
    kids.push_back(make<controls::EaseSize>({.child = under, .duration = Duration(RM::errorSizeMs)}));
    return padding(EdgeInsets::fromLTRB(RM::side + 4, 0, RM::side + 4, RM::side),
                   Column({.mainAxisSize = MainAxisSize::min,
                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                           .children = std::move(kids)}));
  }

  bool adding() const { return adding_; }
  const std::optional<std::string>& error() const { return error_; }
  bool shaking() const { return shake_ && shake_->isAnimating(); }

 private:
  El addButton(BuildContext& ctx) {
    const auto& l = loc::l10n();
    const std::string label = adding_ ? l.peopleAdding() : l.peopleAdd();
    El button = make<AnimatedContainer>(
        {.alignment = Alignment::center,
         .decoration = BoxDecoration{.color = adding_ ? WremColors::amberSoft() : WremColors::amber(),
                                     .borderRadius = BorderRadius::circular(RM::addRadius)},
         .height = RM::addHeight,
         .duration = Duration(RM::addFillMs),
         .child = make<controls::RiseSwap>(
             {.child = keyed(Key(label), make<Text>(Text::Props{
                                             .text = label,
                                             .style = WremType::sans({.color = adding_ ? WremColors::amberText()
                                                                                       : WremColors::onAmber(),
                                                                      .size = RM::addText,
                                                                      .weight = FontWeight::semiBold})}))})});
    auto self = this;
    button = make<PressScale>({.child = excludeSemantics(button),
                               .onTap = adding_ ? std::function<void()>() : [self] { rt::detach(self->add(), "add"); },
                               .scale = RM::addPress,
                               .haptic = true,
                               .label = label});
    if (!shake_) return button;
    auto s = shake_;
    (void)ctx;
    return make<AnimatedBuilder>({.animation = s,
                                  .builder = [s](BuildContext&, const El& child) -> El {
                                    return Transform::translate(Offset(shakeOffset(s->value()), 0), child);
                                  },
                                  .child = button});
  }

  rt::Task<void> add() {
    if (adding_ || !mounted()) co_return;
    controls::haptic(controls::Haptic::mediumImpact);
    setState([this] {
      adding_ = true;
      error_.reset();
    });
    std::shared_ptr<bool> alive = alive_;
    auto n = element().props.n;
    PersonAdded answer;
    try {
      answer = co_await n->addPerson(element().props.person);
    } catch (...) {
      answer = {.message = loc::l10n().searchPeopleUnreachable(), .added = false};
    }
    if (!*alive || !mounted()) co_return;
    if (answer.added) {
      const std::string message = answer.message;
      BuildContext& ctx = context();
      n->toast(ctx, message);
      controls::closeSheet(ctx, true);
      co_return;
    }
    controls::haptic(controls::Haptic::mediumImpact);
    setState([&] {
      adding_ = false;
      error_ = answer.message;
    });
    if (motionStill(context())) co_return;
    if (!shake_) {
      shake_ = AnimationController::create(vsync(), {.value = 0, .duration = Duration(SearchMetrics::shakeMs)});
      setState();
    }
    rt::detach(shake_->forward(0.0), "add shake");
  }

  bool adding_ = false;
  std::optional<std::string> error_;
  std::shared_ptr<AnimationController> shake_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
std::unique_ptr<StateBase> PersonSheet::createState() const { return std::make_unique<PersonSheetState>(); }

// Chat cards are found again by their key when the list is rebuilt.
struct ResultRowKeyHash {
  std::size_t operator()(const Key& k) const { return k.hash(); }
};

}  // namespace

El litText(const std::string& text, const std::string& query, const TextStyle& base, bool snippet, int maxLines) {
  return litSpansText(litSpans(text, query, snippet), base, maxLines);
}

El searchIntro() {
  const auto& l = loc::l10n();
  return centre(resultGlass(), l.searchIntroTitle(), l.searchIntroLineShown());
}

El searchNothing() {
  const auto& l = loc::l10n();
  return centre(resultGlassMinus(), l.searchNothing(), l.searchNothingLine());
}

El searchResults(const ResultsInputs& in) {
  const auto& l = loc::l10n();
  // The rows of the list, built lazily: only what comes into view is made.
  // The rows reach the hits through the inputs they share, so a rebuild (one
  // at every keystroke) copies no hit; a card is made only when it shows.
  auto shared = std::make_shared<const ResultsInputs>(in);
  auto rows = std::make_shared<std::vector<std::function<El()>>>();
  auto keys = std::make_shared<std::unordered_map<Key, int, ResultRowKeyHash>>();
  El people = in.people;
  if (in.peopleFirst && people) rows->push_back([people] { return people; });
  if (in.names && !in.names->empty()) {
    const std::string label = l.searchChats();
    rows->push_back([label] { return sectionLabel(label); });
    for (std::size_t i = 0; i < in.names->size(); ++i)
      rows->push_back([shared, i] { return nameRow((*shared->names)[i], shared->query, shared->open); });
  }
  if (in.chats && !in.chats->empty()) {
    const std::string label = l.searchMessagesLabel();
    rows->push_back([label] { return sectionLabel(label); });
    keys->reserve(in.chats->size());
    for (std::size_t i = 0; i < in.chats->size(); ++i) {
      const SearchChat& c = (*in.chats)[i];
      (*keys)[Key(c.groupId.value_or(c.peerId.value_or("")))] = static_cast<int>(rows->size());
      rows->push_back([shared, i] {
        const SearchChat& chat = (*shared->chats)[i];
        return make<ChatBlock>(Key(chat.groupId.value_or(chat.peerId.value_or(""))),
                               ChatBlock::Props{.chats = shared->chats,
                                                .index = i,
                                                .query = shared->query,
                                                .shown = shared->shown,
                                                .open = shared->open,
                                                .n = shared->n,
                                                .desktop = shared->desktop});
      });
    }
  }
  if (!in.peopleFirst && people) rows->push_back([people] { return people; });
  rows->push_back([] { return vgap(RM::tail); });
  return make<ListView>({.itemCount = static_cast<int>(rows->size()),
                         .itemBuilder = [rows](BuildContext&, int i) -> El { return (*rows)[i](); },
                         .findChildIndex = [keys](const Key& k) -> std::optional<int> {
                           const auto at = keys->find(k);
                           if (at == keys->end()) return std::nullopt;
                           return at->second;
                         },
                         .estimatedItemExtent = 180});
}

El peopleSection(const SearchFlow& flow, const PeopleActions& act, bool still) {
  const auto q = flow.peopleQueryNow();
  if (!q) return nullptr;
  const auto& l = loc::l10n();
  const PeopleFacts f = flow.peopleFacts();
  const PeopleView v = peopleViewFor(f);
  El view;
  switch (v) {
    case PeopleView::ask: {
      const std::string text = l.searchPeopleAsk(*q);
      BoxDecoration d;
      d.color = WremColors::surface2();
      d.borderRadius = BorderRadius::circular(RM::cardRadius);
      d.border = Border::all(WremColors::line(), RM::cardBorder);
      El card = make<Container>(
          {.padding = EdgeInsets::all(RM::cardPad),
           .decoration = d,
           .child = Row({.children = {make<StrokeIcon>({.paths = personIcon(), .size = RM::askIcon,
                                                        .colour = WremColors::amber()}),
                                      hgap(RM::cardGap),
                                      Expanded(make<Text>(Text::Props{
                                          .text = text,
                                          .style = WremType::sans({.color = WremColors::text(), .size = RM::askSize})})),
                                      make<StrokeIcon>({.paths = forwardIcon(), .size = RM::askIcon,
                                                        .colour = WremColors::text2(), .mirror = true})}})});
      view = padding(EdgeInsets::symmetric(RM::side, 0),
                     make<PressScale>({.child = excludeSemantics(card), .onTap = act.ask, .scale = RM::askPress,
                                       .haptic = true, .label = text}));
      break;
    }
    case PeopleView::busy:
    case PeopleView::slow: {
      std::vector<El> kids{make<controls::WremBar>({})};
      if (v == PeopleView::slow) {
        kids.push_back(vgap(RM::gap));
        kids.push_back(make<Text>(Text::Props{.text = l.handleStillReaching(),
                                              .style = WremType::sans({.color = WremColors::text2(),
                                                                       .size = RM::keptSize})}));
      }
      view = padding(EdgeInsets::symmetric(RM::side, RM::rowPad),
                     Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(kids)}));
      break;
    }
    case PeopleView::message: view = peopleMessage(f.error); break;
    case PeopleView::people: {
      std::vector<El> rows;
      for (const auto& p : flow.people()) {
        auto open = act.open;
        rows.push_back(personRow(p, [open, p] { open(p); }));
      }
      view = Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(rows)});
      break;
    }
    case PeopleView::needsTor:
      view = make<controls::NoticeBanner>({.glyph = controls::NoticeGlyph::link,
                                           .text = l.handleSearchNeedsTor(),
                                           .tone = WremColors::yellow(),
                                           .onTap = act.another,
                                           .margin = EdgeInsets::symmetric(RM::side, 0),
                                           .textColour = WremColors::warnText()});
      break;
  }
  view = keyed(Key(peopleViewKey(v, f)), view);
  El swapped = still ? view
                     : make<AnimatedSwitcher>({.child = view, .duration = Duration(RM::peopleSwapMs)});
  return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {sectionLabel(l.searchPeople()),
                              make<controls::EaseSize>({.child = swapped, .duration = Duration(RM::peopleSizeMs)}),
                              padding(EdgeInsets::fromLTRB(RM::side, RM::labelGap, RM::side, 0),
                                      make<Text>(Text::Props{.text = l.searchPeopleLine(),
                                                             .style = WremType::mono(RM::peopleFoot,
                                                                                     {.color = WremColors::text2()})}))}});
}

El personSheet(PersonFound person, std::shared_ptr<SearchNeighbours> n) {
  return make<PersonSheet>({.person = std::move(person), .n = std::move(n)});
}

}  // namespace velmo::screens
