// The saved-messages page, its cards and the bookmark.
#include "screens/saved_screen.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "controls/breathing_ring.h"
#include "controls/entrance.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "wide/read_width.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::PressScale;
using controls::StrokeIcon;
using controls::WremColors;
using controls::WremType;

namespace {

// The measures of the page, its cards and its empty view.
struct SavedMetrics {
  static constexpr double listSide = 16, listTop = 8, listBottom = 24;
  static constexpr double cardGap = 10, cardRadius = 14, cardBorder = 0.5;
  static constexpr double cardStart = 14, cardEnd = 13, cardVertical = 12;
  static constexpr double cardPress = 0.95;
  static constexpr double dot = 5, dotGap = 7, headText = 10, timeGap = 8, keepRoom = 17;
  static constexpr double headGap = 10, footGap = 11, footIcon = 12, footIconGap = 5, footText = 10;
  static constexpr double previewText = 14, previewHeight = 1.45;
  static constexpr int previewLines = 4;
  static constexpr double voiceBox = 30, voiceRadius = 8, voiceIcon = 15, voiceGap = 9, voiceText = 14;
  static constexpr double photo = 44, photoRadius = 9, photoIcon = 18, photoGap = 10, captionText = 13;
  static constexpr int captionLines = 2;
  static constexpr double stickerText = 14;
  static constexpr double markWidth = 44, markHeight = 40, markIcon = 17, markPress = 0.85;
  static constexpr double markFrom = 0.5;
  static constexpr int markSwapMs = 260;
  static constexpr double emptySide = 48, emptyRing = 98, emptyCore = 66, emptyIcon = 28;
  static constexpr double emptyTitleGap = 16, emptyTitle = 24, emptyLineGap = 10, emptyLine = 12.5, emptyHeight = 1.55;
  static constexpr double estimatedCard = 120;
};
using SM = SavedMetrics;

const std::string& bookmarkPath() {
  static const std::string p = "M6.5 3.5h11v17l-5.5-4-5.5 4z";
  return p;
}
const controls::StrokePaths& bookmarkPaths() {
  static const controls::StrokePaths p = controls::strokePaths({bookmarkPath()});
  return p;
}
const controls::StrokePaths& viewInChatPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M5 4v7a4 4 0 0 0 4 4h11", "M16 11l4 4-4 4"});
  return p;
}
const controls::StrokePaths& wavePaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M4 10v4", "M8 6v12", "M12 3v18", "M16 7v10", "M20 10v4"});
  return p;
}
const controls::StrokePaths& imagePaths() {
  static const controls::StrokePaths p = controls::strokePaths(
      {controls::svgRect(3, 4, 18, 16, 2.5), controls::svgCircle(8.5, 9.5, 1.6), "M20.5 15.5l-5-5L4.5 20"});
  return p;
}

// The filled bookmark: the outline's shape filled and stroked in one colour.
class FilledBookmarkPainter final : public CustomPainter {
 public:
  explicit FilledBookmarkPainter(Color c) : colour(c) {}
  void paint(Canvas& canvas, Size size) override {
    canvas.save();
    canvas.scale(size.width / 24.0);
    const Path& p = controls::StrokePainter::pathOf(bookmarkPath());
    canvas.drawPath(p, Paint::fill(colour));
    canvas.drawPath(p, Paint::stroke(colour, 1.6, StrokeCap::round, StrokeJoin::round));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const FilledBookmarkPainter&>(old).colour != colour;
  }
  const Color colour;
};

El bookmarkIcon(bool saved) {
  if (saved)
    return make<CustomPaint>(
        {.painter = std::make_shared<FilledBookmarkPainter>(WremColors::amber()), .size = Size(SM::markIcon, SM::markIcon)});
  return make<StrokeIcon>({.paths = bookmarkPaths(), .size = SM::markIcon, .colour = WremColors::text3()});
}

Color authorColour(AuthorColour c) {
  switch (c) {
    case AuthorColour::green: return WremColors::green();
    case AuthorColour::rose: return WremColors::rose();
    case AuthorColour::violet: return WremColors::violet();
    case AuthorColour::amber: return WremColors::amber();
  }
  return WremColors::green();
}

TextAlign startAlign(BuildContext& ctx) {
  return directionOf(ctx) == TextDirection::rtl ? TextAlign::right : TextAlign::left;
}

// ---- the card's parts --------------------------------------------------------------------------------------------

El savedMediaRow() {
  return Row({.children = {make<Container>({.decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                                                         .borderRadius = BorderRadius::circular(SM::voiceRadius)},
                                             .width = SM::voiceBox,
                                             .height = SM::voiceBox,
                                             .child = center(make<StrokeIcon>({.paths = wavePaths(),
                                                                               .size = SM::voiceIcon,
                                                                               .colour = WremColors::amber()}))}),
                           hgap(SM::voiceGap),
                           Expanded(make<Text>(
                               {.text = loc::l10n().savedVoiceNote(),
                                .style = WremType::serif(SM::voiceText, {.color = WremColors::text(), .italic = true}),
                                .overflow = TextOverflow::ellipsis,
                                .maxLines = 1}))}});
}

El photoPlaceholder() {
  return make<Container>(
      {.decoration = BoxDecoration{.color = WremColors::surface2(), .borderRadius = BorderRadius::circular(SM::photoRadius)},
       .width = SM::photo,
       .height = SM::photo,
       .child = center(make<StrokeIcon>({.paths = imagePaths(), .size = SM::photoIcon, .colour = WremColors::text2()}))});
}

El savedPhotoRow(BuildContext& ctx, const SavedCard& c, SavedNeighbours& n) {
  El picture = n.picture(c.mediaPath, SM::photo);
  El thumb = picture ? clipRRect(BorderRadius::circular(SM::photoRadius), sizedBox(SM::photo, SM::photo, picture))
                     : photoPlaceholder();
  const bool words = !c.caption.empty();
  El caption = make<Text>({.text = words ? c.caption : loc::l10n().appPhoto(),
                           .style = WremType::sans({.color = words ? WremColors::text() : WremColors::text2(),
                                                    .size = SM::captionText}),
                           .align = startAlign(ctx),
                           .direction = words ? controls::writtenDirection(c.caption) : std::nullopt,
                           .overflow = TextOverflow::ellipsis,
                           .maxLines = SM::captionLines});
  return Row({.children = {thumb, hgap(SM::photoGap), Expanded(caption)}});
}

El savedTextPreview(BuildContext& ctx, const SavedCard& c) {
  return make<Text>({.text = c.preview,
                     .style = WremType::sans({.color = WremColors::text(), .height = SM::previewHeight, .size = SM::previewText}),
                     .align = startAlign(ctx),
                     .direction = controls::writtenDirection(c.preview),
                     .overflow = TextOverflow::ellipsis,
                     .maxLines = SM::previewLines});
}

El savedBody(BuildContext& ctx, const SavedCard& c, SavedNeighbours& n) {
  switch (c.body) {
    case SavedBody::sticker:
      if (El line = n.stickerLine(c.sticker, WremType::sans({.color = WremColors::text(), .size = SM::stickerText})))
        return line;
      break;
    case SavedBody::voice: return savedMediaRow();
    case SavedBody::photo: return savedPhotoRow(ctx, c, n);
    case SavedBody::text: break;
  }
  return savedTextPreview(ctx, c);
}

El savedCardBody(BuildContext& ctx, const SavedCard& c, SavedNeighbours& n) {
  const Color ink = authorColour(c.colour);
  El head = Row({.children = {
                     make<Container>({.decoration = BoxDecoration{.color = ink, .shape = BoxShape::circle},
                                      .width = SM::dot,
                                      .height = SM::dot}),
                     hgap(SM::dotGap),
                     make<Flexible>({.child = make<Text>({.text = c.header,
                                                          .style = WremType::mono(SM::headText, {.color = ink}),
                                                          .softWrap = false,
                                                          .overflow = TextOverflow::ellipsis,
                                                          .maxLines = 1})}),
                     hgap(SM::timeGap),
                     make<Text>({.text = c.time, .style = WremType::mono(SM::headText, {.color = WremColors::text()})}),
                     Spacer(),
                     sizedBox(SM::keepRoom, SM::keepRoom),
                 }});
  El foot = Row({.children = {make<StrokeIcon>({.paths = viewInChatPaths(),
                                                .size = SM::footIcon,
                                                .colour = WremColors::text3(),
                                                .mirror = true}),
                              hgap(SM::footIconGap),
                              make<Text>({.text = loc::l10n().savedViewInChat(),
                                          .style = WremType::mono(SM::footText, {.color = WremColors::text()})})}});
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.borderRadius = BorderRadius::circular(SM::cardRadius);
  d.border = Border::all(WremColors::line2(), SM::cardBorder);
  return make<Container>(
      {.padding = EdgeInsets::directional(SM::cardStart, SM::cardVertical, SM::cardEnd, SM::cardVertical),
       .decoration = d,
       .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {head, vgap(SM::headGap), savedBody(ctx, c, n), vgap(SM::footGap), foot}})});
}

// ---- the empty view ----------------------------------------------------------------------------------------------

El savedEmpty(BuildContext& ctx) {
  const auto& l = loc::l10n();
  std::vector<El> items;
  items.push_back(make<controls::BreathingRing>(
      {.child = make<Container>({.decoration = BoxDecoration{.color = WremColors::amberSoft(), .shape = BoxShape::circle},
                                 .width = SM::emptyCore,
                                 .height = SM::emptyCore,
                                 .child = center(make<StrokeIcon>({.paths = bookmarkPaths(),
                                                                   .size = SM::emptyIcon,
                                                                   .colour = WremColors::amber()}))}),
       .ring = SM::emptyRing,
       .core = SM::emptyCore}));
  items.push_back(vgap(SM::emptyTitleGap));
  items.push_back(make<Text>({.text = l.savedNothingSavedYet(),
                              .style = WremType::serif(SM::emptyTitle, {.color = WremColors::text()}),
                              .align = TextAlign::center}));
  items.push_back(vgap(SM::emptyLineGap));
  items.push_back(make<Text>({.text = l.savedLongPressAnyMessageShown(),
                              .style = WremType::sans({.color = WremColors::text(), .height = SM::emptyHeight,
                                                       .size = SM::emptyLine}),
                              .align = TextAlign::center}));
  (void)ctx;
  return padding(EdgeInsets::symmetric(SM::emptySide, 0),
                 center(Column({.mainAxisAlignment = MainAxisAlignment::center,
                                .mainAxisSize = MainAxisSize::min,
                                .children = controls::staggerAll(std::move(items))})));
}

// ---- the page ------------------------------------------------------------------------------------------------------

class SavedScreenState final : public State<SavedScreen> {
 public:
  void initState() override {
    n_ = element().props.n;
    page_ = std::make_unique<SavedPage>(
        n_, [this] { if (mounted()) setState(); },
        [this](const std::string& text) { if (mounted()) n_->toast(context(), text); });
    rt::detach(page_->load(), "saved messages load");
  }
  void dispose() override {
    *alive_ = false;
    page_.reset();
  }

  El build(BuildContext& ctx) override {
    El bar = make<controls::PageBar>({.title = loc::l10n().savedSaved(), .scrollController = &scroll_});
    El body = shrink();
    if (page_->loaded() && !settledIn_) {
      // The cards of the first frame enter staggered; cards scrolled into view later just show.
      std::weak_ptr<bool> alive = alive_;
      ctx.view()->addPostFrameCallback([this, alive] {
        if (auto a = alive.lock(); a && *a) settledIn_ = true;
      });
    }
    if (page_->loaded()) {
      El shown = page_->rows().empty() ? keyed(Key("saved-empty"), savedEmpty(ctx)) : keyed(Key("saved-list"), list());
      body = make<controls::FadeSwap>({.child = shown});
    }
    El page = Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = {bar, Expanded(body)}});
    return make<Container>({.color = WremColors::surface(), .child = make<wide::DeskPage>({.child = page})});
  }

 private:
  static std::string keyOf(const db::Row& row, int i) {
    auto uid = row.textOf("msg_uid");
    return uid && !uid->empty() ? "saved:" + *uid : "saved#" + std::to_string(i);
  }

  El list() {
    return make<ListView>({.itemCount = static_cast<int>(page_->rows().size()),
                           .itemBuilder = [this](BuildContext& c, int i) { return card(c, i); },
                           .findChildIndex = [this](const Key& k) -> std::optional<int> {
                             const auto& rows = page_->rows();
                             for (std::size_t i = 0; i < rows.size(); ++i)
                               if (Key(keyOf(rows[i], int(i))) == k) return int(i);
                             return std::nullopt;
                           },
                           .controller = &scroll_,
                           .physics = bouncingPhysics(),
                           .padding = EdgeInsets::fromLTRB(SM::listSide, SM::listTop, SM::listSide, SM::listBottom),
                           .estimatedItemExtent = SM::estimatedCard});
  }

  El card(BuildContext& ctx, int i) {
    const auto& rows = page_->rows();
    if (i < 0 || std::size_t(i) >= rows.size()) return shrink();
    const db::Row row = rows[std::size_t(i)];
    const SavedCard c = page_->card(row);
    const bool going = !c.uid.empty() && page_->unsaving(c.uid);
    El face = make<PressScale>({.child = excludeSemantics(savedCardBody(ctx, c, *n_)),
                                .onTap = [this, row] { if (mounted()) rt::detach(page_->open(context(), row), "saved open"); },
                                .scale = SM::cardPress,
                                .haptic = true,
                                .label = savedCardLabel(c),
                                .radius = SM::cardRadius});
    std::function<void()> unsave;
    if (!c.uid.empty()) {
      unsave = [this, uid = c.uid] {
        if (!mounted()) return;
        if (!page_->unsaving(uid)) controls::haptic(controls::Haptic::selectionClick);
        rt::detach(page_->unsave(uid), "saved unsave");
      };
    } else {
      unsave = [] {};
    }
    El mark = make<PressScale>({.child = sizedBox(SM::markWidth, SM::markHeight,
                                                  center(make<SavedBookmark>({.saved = !going}))),
                                .onTap = unsave,
                                .scale = SM::markPress,
                                .label = loc::l10n().savedSaved()});
    El stacked = make<Stack>({.children = {face, make<Positioned>({.top = 0, .end = 0, .child = mark})}});
    El spaced = padding(EdgeInsets::fromLTRB(0, 0, 0, SM::cardGap), stacked);
    const std::string key = keyOf(row, i);
    if (!settledIn_) entered_.insert(key);
    El shown = entered_.count(key) ? make<controls::StaggerIn>({.slot = i, .child = spaced}) : spaced;
    El folded = make<IgnorePointer>(
        {.ignoring = going, .child = make<controls::FadeFold>({.folding = going, .child = shown})});
    return keyed(Key(key), folded);
  }

  std::shared_ptr<SavedNeighbours> n_;
  std::unique_ptr<SavedPage> page_;
  ScrollController scroll_;
  bool settledIn_ = false;
  std::set<std::string> entered_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> SavedScreen::createState() const { return std::make_unique<SavedScreenState>(); }

std::string savedCardLabel(const SavedCard& c) {
  const auto& l = loc::l10n();
  std::string what;
  switch (c.body) {
    case SavedBody::sticker: what = l.stickerLabel(); break;
    case SavedBody::voice: what = l.savedVoiceNote(); break;
    case SavedBody::photo: what = c.caption.empty() ? l.appPhoto() : c.caption; break;
    case SavedBody::text: what = c.preview; break;
  }
  std::string label = c.header;
  for (const std::string* part : std::initializer_list<const std::string*>{&c.time, &what}) {
    if (part->empty()) continue;
    if (!label.empty()) label += ", ";
    label += *part;
  }
  return label;
}

// ---- the bookmark --------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> SavedBookmark::createState() const { return std::make_unique<SavedBookmarkState>(); }

void SavedBookmarkState::initState() {
  was_ = element().props.saved;
  swap_ = AnimationController::create(vsync(), {.value = 1.0, .duration = Duration(SM::markSwapMs), .debugLabel = "bookmark"});
}

void SavedBookmarkState::didUpdateElement(const SavedBookmark& old) {
  if (old.props.saved == element().props.saved) return;
  was_ = old.props.saved;
  if (controls::motionStill(context())) {
    swap_->setValue(1);
    return;
  }
  rt::detach(swap_->forward(0.0), "bookmark swap");
}

void SavedBookmarkState::dispose() { swap_->dispose(); }

double SavedBookmarkState::scale() const {
  const double t = progress();
  return SM::markFrom + (1 - SM::markFrom) * controls::houseCurve()->transform(t);
}

El SavedBookmarkState::build(BuildContext&) {
  const bool saved = element().props.saved;
  const bool before = was_;
  return make<AnimatedBuilder>({.animation = swap_, .builder = [this, saved, before](BuildContext&, const El&) -> El {
                                  const double t = progress();
                                  if (t >= 1) return bookmarkIcon(saved);
                                  El incoming = Transform::scale(scale(), bookmarkIcon(saved));
                                  return make<Stack>({.alignment = Alignment::center,
                                                      .children = {opacity(1 - t, bookmarkIcon(before)),
                                                                   opacity(t, incoming)}});
                                }});
}

}  // namespace velmo::screens
