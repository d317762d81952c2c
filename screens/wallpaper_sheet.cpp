#include "screens/wallpaper_sheet.h"

#include <any>
#include <string>

#include "controls/atmo_wash.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::Atmo;
using controls::WremColors;
using controls::WremType;
using WM = WallpaperSheetMetrics;

namespace {

const controls::StrokePaths& wallDefaultPaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M4 5h16v14H4z", "M4 15l4-4 4 4 3-3 5 5", "M15 9.5a1 1 0 1 0 0.01 0"});
  return p;
}
const controls::StrokePaths& wallNonePaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M12 4a8 8 0 1 0 0 16a8 8 0 1 0 0 -16", "M6.5 17.5l11-11"});
  return p;
}
const controls::StrokePaths& wallPhotoPaths() {
  static const controls::StrokePaths p = controls::strokePaths(
      {"M4 7h3l2-2h6l2 2h3v12H4z", "M12 9.5a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0 -7"});
  return p;
}
const controls::StrokePaths& wallCheckPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M5 12.5l4.5 4.5L19 7.5"});
  return p;
}

std::string wallSwatchName(const std::optional<Atmo>& entry) {
  return entry ? controls::atmoLabel(*entry) : loc::l10n().wallpaperDefault();
}

// The face of a swatch: the default's picture, the crossed circle of none, a
// pattern over the raised surface, a mood's soft glow or a tint's gradient.
El wallFace(const std::optional<Atmo>& entry) {
  BoxDecoration d;
  d.shape = BoxShape::circle;
  d.border = Border::all(WremColors::line(), WM::hairline);
  El inside = shrink();
  if (!entry) {
    d.color = WremColors::surface2();
    inside = center(make<controls::StrokeIcon>(
        {.paths = wallDefaultPaths(), .size = WM::iconSize, .colour = WremColors::text2()}));
  } else if (*entry == Atmo::none) {
    d.color = WremColors::surface3();
    inside = center(make<controls::StrokeIcon>(
        {.paths = wallNonePaths(), .size = WM::iconSize, .colour = WremColors::text2()}));
  } else if (controls::atmoIsPattern(*entry)) {
    d.color = WremColors::surface2();
    inside = controls::atmoSwatch(*entry);
  } else if (const controls::AtmoMood* mood = controls::moodOf(*entry)) {
    const Color mixed = lerp(WremColors::surface2(), mood->tone, WM::moodMix);
    d.gradient = Gradient::radial(Alignment{-0.5, -0.6}, 1.1, {lerp(mixed, WremColors::text(), WM::moodLight), mixed});
  } else {
    const Color tone = controls::atmoAccent(*entry);
    const Color deep = lerp(tone, WremColors::ink(), WM::tintStrong);
    d.color = WremColors::surface2();
    d.gradient = Gradient::linear(Alignment::topLeft, Alignment::bottomRight,
                                  {tone.withOpacity(WM::tintStrong), lerp(tone, deep, 0.5).withOpacity(WM::tintMid),
                                   deep.withOpacity(WM::tintEnd)});
  }
  return sizedBox(WM::face, WM::face, make<Container>({.decoration = d, .child = clipOval(inside)}));
}

El wallSwatch(const std::optional<Atmo>& entry, bool selected, double cell, std::function<void()> onTap) {
  const std::string name = wallSwatchName(entry);
  std::vector<El> layers{center(wallFace(entry))};
  if (selected) {
    BoxDecoration ring;
    ring.shape = BoxShape::circle;
    ring.border = Border::all(WremColors::amber(), WM::ring);
    layers.push_back(make<Container>({.decoration = ring}));
    BoxDecoration badge;
    badge.shape = BoxShape::circle;
    badge.color = WremColors::amber();
    badge.border = Border::all(WremColors::surface2(), WM::ring);
    layers.push_back(align(Alignment::bottomRight,
                           sizedBox(WM::badge, WM::badge,
                                    make<Container>({.decoration = badge,
                                                     .child = center(make<controls::StrokeIcon>(
                                                         {.paths = wallCheckPaths(),
                                                          .size = WM::check,
                                                          .colour = WremColors::onAmber()}))}))));
  }
  Text::Props label;
  label.text = name;
  label.style = WremType::mono(WM::labelSize, {.color = selected ? WremColors::amberText() : WremColors::text()});
  label.align = TextAlign::center;
  label.maxLines = 2;
  label.overflow = TextOverflow::ellipsis;
  El body = Column({.mainAxisSize = MainAxisSize::min,
                    .spacing = WM::labelGap,
                    .children = {sizedBox(WM::swatchBox, WM::swatchBox,
                                          make<Stack>({.fit = StackFit::expand, .children = std::move(layers)})),
                                 sizedBox(cell, std::nullopt, make<Text>(std::move(label)))}});
  // One choice of the sheet's group: read as a radio button, checked while selected.
  return make<Semantics>({.label = name,
                          .button = true,
                          .selected = selected,
                          .inMutuallyExclusiveGroup = true,
                          .onTap = onTap,
                          .child = make<controls::PressScale>(
                              {.child = excludeSemantics(std::move(body)), .onTap = onTap, .scale = WM::pressed})});
}

class WallpaperPickerState final : public State<WallpaperPicker> {
 public:
  void initState() override { pick_ = wallpaperFirstPick(element().props.options); }

  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    const auto& o = element().props.options;
    const WallpaperGroups groups = wallpaperGroups(o.allowDefault);
    const double cell = WM::cellLeast;
    std::vector<El> kids{controls::sheetHandle(),
                         text(l.wallpaperAtmosphere(), WremType::serif(WM::title)),
                         text(l.wallpaperJustForYouThey(),
                              WremType::sans({.color = WremColors::text2(), .size = WM::line}))};
    auto section = [&kids](const std::string& head) {
      kids.push_back(padding(EdgeInsets::fromLTRB(0, WM::headTop, 0, WM::headGap),
                             make<Semantics>({.label = head, .header = true,
                                              .child = excludeSemantics(
                                                  text(head, controls::WremSection::style()))})));
    };
    auto swatches = [this, cell](const std::vector<std::optional<Atmo>>& entries) {
      std::vector<El> cells;
      for (const auto& e : entries) cells.push_back(wallSwatch(e, selected(e), cell, [this, e] { choose(e); }));
      return make<Wrap>({.spacing = WM::swatchGap, .runSpacing = WM::runGap, .children = std::move(cells)});
    };
    auto atmos = [](const std::vector<Atmo>& list) {
      return std::vector<std::optional<Atmo>>(list.begin(), list.end());
    };
    section(l.wallpaperMoods());
    kids.push_back(swatches(groups.moods));
    section(l.wallpaperGradients());
    kids.push_back(swatches(atmos(groups.gradients)));
    section(l.wallpaperPatterns());
    kids.push_back(swatches(atmos(groups.patterns)));
    section(l.wallpaperYourPhoto());
    const std::string photoWords =
        loc::desktopFlag() ? l.wallpaperFromYourPhotosDesk() : l.wallpaperFromYourPhotos();
    BoxDecoration pd;
    pd.borderRadius = BorderRadius::circular(WM::photoRadius);
    pd.border = pick_ ? Border::all(WremColors::line(), WM::hairline * 2) : Border::all(WremColors::amber(), WM::ring);
    kids.push_back(make<controls::PressScale>(
        {.child = sizedBox(std::nullopt, WM::photoHeight,
                           make<Container>({.decoration = pd,
                                            .child = center(Row({.mainAxisSize = MainAxisSize::min,
                                                                 .spacing = WM::photoGap,
                                                                 .children = {make<controls::StrokeIcon>(
                                                                                  {.paths = wallPhotoPaths(),
                                                                                   .size = WM::photoIcon,
                                                                                   .colour = WremColors::text2()}),
                                                                              excludeSemantics(text(
                                                                                  photoWords, WremType::sans()))}}))})),
         .onTap = [this] { answer(WallpaperChoice{.kind = WallpaperChoice::Kind::fromPhotos}); },
         .label = photoWords}));
    BoxDecoration kd;
    kd.color = WremColors::amber();
    kd.borderRadius = BorderRadius::circular(WM::keepRadius);
    kids.push_back(vgap(WM::keepGap));
    kids.push_back(make<controls::PressScale>(
        {.child = sizedBox(std::nullopt, WM::keepHeight,
                           make<Container>({.decoration = kd,
                                            .child = center(excludeSemantics(text(
                                                l.wallpaperKeepIt(),
                                                WremType::sans({.color = WremColors::onAmber(),
                                                                .size = WM::keepText,
                                                                .weight = FontWeight::semiBold}))))})),
         .onTap = [this] { answer(pick_); },
         .label = l.wallpaperKeepIt()}));
    return padding(EdgeInsets::fromLTRB(WM::side, 0, WM::side, WM::bottom),
                   Column({.mainAxisSize = MainAxisSize::min,
                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                           .children = std::move(kids)}));
  }

 private:
  bool selected(const std::optional<Atmo>& entry) const {
    if (!pick_) return false;
    if (!entry) return pick_->kind == WallpaperChoice::Kind::followDefault;
    return pick_->kind == WallpaperChoice::Kind::atmosphere && pick_->atmo == *entry;
  }
  void choose(const std::optional<Atmo>& entry) {
    controls::haptic(controls::Haptic::selectionClick);
    setState([&] {
      pick_ = entry ? WallpaperChoice{.kind = WallpaperChoice::Kind::atmosphere, .atmo = *entry}
                    : WallpaperChoice{.kind = WallpaperChoice::Kind::followDefault};
    });
    const auto& o = element().props.options;
    if (!entry) {
      if (o.onPreviewDefault) o.onPreviewDefault();
    } else if (o.onPreview) {
      o.onPreview(*entry);
    }
  }
  void answer(std::optional<WallpaperChoice> choice) {
    if (element().props.close) {
      element().props.close(std::move(choice));
      return;
    }
    controls::closeSheet(context(), choice ? std::any(*choice) : std::any());
  }
  std::optional<WallpaperChoice> pick_;
};

}  // namespace

WallpaperGroups wallpaperGroups(bool allowDefault) {
  WallpaperGroups g;
  if (allowDefault) g.moods.push_back(std::nullopt);
  g.moods.push_back(Atmo::none);
  for (Atmo a : controls::kAtmos) {
    if (a == Atmo::none) continue;
    if (controls::atmoIsMood(a))
      g.moods.push_back(a);
    else if (controls::atmoIsPattern(a))
      g.patterns.push_back(a);
    else
      g.gradients.push_back(a);
  }
  return g;
}

std::optional<WallpaperChoice> wallpaperFirstPick(const WallpaperSheetOptions& o) {
  if (o.followsDefault && o.allowDefault) return WallpaperChoice{.kind = WallpaperChoice::Kind::followDefault};
  if (o.photoInUse) return std::nullopt;
  return WallpaperChoice{.kind = WallpaperChoice::Kind::atmosphere, .atmo = o.current};
}

std::unique_ptr<StateBase> WallpaperPicker::createState() const { return std::make_unique<WallpaperPickerState>(); }

rt::Task<std::optional<WallpaperChoice>> showWallpaperSheet(BuildContext& ctx, WallpaperSheetOptions options) {
  auto shown = controls::showWremSheet<WallpaperChoice>(
      ctx,
      [options = std::move(options)](BuildContext&) {
        return make<WallpaperPicker>({.options = options});
      },
      {.scroll = true});
  co_return co_await shown;
}

}  // namespace velmo::screens
