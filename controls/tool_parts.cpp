#include "controls/tool_parts.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/files.h"
#include "runtime/worker.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/paint.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

namespace {
constexpr std::int64_t kToolKiB = 1024;
constexpr std::int64_t kToolMiB = 1024 * 1024;
constexpr double kToolWholeMbFrom = 100;
// The thumbnail.
constexpr double kThumbRadius = 0.24;  // of the side
constexpr double kThumbDecodeScale = 3;
constexpr double kThumbGlyphShare = 0.5;
constexpr double kThumbGlyphStroke = 1.6;
// The bar.
constexpr double kBarStart = 8, kBarTop = 8, kBarEnd = 16, kBarBottom = 6;
constexpr double kBarBorder = 0.5;
constexpr double kBarBack = 44;
constexpr double kBarChevron = 22;
constexpr double kBarChevronStroke = 1.6;
constexpr double kBarBackPress = 0.95;
constexpr double kBarBackGap = 4;
constexpr double kBarThumbGap = 12;
constexpr double kBarTitle = 15;
constexpr double kBarSubtitleAbove = 2;
constexpr double kBarSubtitle = 10.5;
// The wide button.
constexpr double kWideRadius = 14;
constexpr double kWidePrimaryHeight = 54;
constexpr double kWideHeight = 50;
constexpr double kWideSide = 12, kWideUpDown = 6;
constexpr double kWideBorder = 1;
constexpr double kWideIcon = 19;
constexpr double kWideIconStroke = 1.6;
constexpr double kWideIconGap = 9;
constexpr double kWidePrimaryLabel = 15;
constexpr double kWideLabel = 14;
constexpr double kWidePress = 0.96;
// The pick row.
constexpr double kPickAvatarGap = 12;
constexpr double kPickName = 14;
constexpr double kPickId = 10;
constexpr double kPickCheckGap = 10;
constexpr double kPickCircle = 22;
constexpr double kPickCircleBorder = 1.4;
constexpr double kPickCheck = 14;
constexpr double kPickCheckStroke = 2.2;
constexpr double kPickPress = 0.98;

Duration toolUnlessStill(BuildContext& ctx, Duration d) { return motionStill(ctx) ? Duration(0) : d; }

const StrokePaths& toolBackPaths() {
  static const StrokePaths p = strokePaths({"M15 5l-7 7 7 7"});
  return p;
}
const StrokePaths& toolCheckPaths() {
  static const StrokePaths p = strokePaths({"M5 12.5l4.5 4.5l9.5-10"});
  return p;
}

// Draws the picture covering the box, centred.
class ThumbPainter final : public CustomPainter {
 public:
  explicit ThumbPainter(std::shared_ptr<ToolPicture> p) : picture(std::move(p)) {}
  void paint(Canvas& canvas, Size size) override {
    const double w = picture->width(), h = picture->height();
    if (w <= 0 || h <= 0) return;
    const double scale = std::max(size.width / w, size.height / h);
    const double dw = w * scale, dh = h * scale;
    canvas.drawImage(picture->surface(),
                     Rect::fromLTWH((size.width - dw) / 2, (size.height - dh) / 2, dw, dh));
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const ThumbPainter&>(old).picture != picture;
  }
  std::shared_ptr<ToolPicture> picture;
};

}  // namespace

// ---- Size text -----------------------------------------------------------------------------------------------------

std::string prettySize(std::int64_t bytes) {
  const auto& words = loc::l10n();
  if (bytes < kToolKiB) return words.toolSizeBytes(loc::whole(bytes));
  if (bytes < kToolMiB) {
    return words.toolSizeKb(loc::whole(static_cast<std::int64_t>(std::llround(double(bytes) / kToolKiB))));
  }
  const double m = double(bytes) / kToolMiB;
  return words.toolSizeMb(loc::decimal(m < kToolWholeMbFrom ? 1 : 0, m));
}

// ---- The thumbnail -------------------------------------------------------------------------------------------------

const StrokePaths& toolFilmPaths() {
  static const StrokePaths p = strokePaths({svgRect(4, 5, 16, 14, 2.5), "M10 9.5v5l4.5-2.5z"});
  return p;
}

std::unique_ptr<StateBase> ToolThumb::createState() const { return std::make_unique<ToolThumbState>(); }

void ToolThumbState::initState() { load(); }

void ToolThumbState::didUpdateElement(const ToolThumb& old) {
  const auto& p = element().props;
  if (old.props.path != p.path || old.props.noPicture != p.noPicture || old.props.size != p.size) load();
}

void ToolThumbState::dispose() { alive_.reset(); }

void ToolThumbState::load() {
  const auto& p = element().props;
  const int gen = ++generation_;
  picture_.reset();
  loading_ = false;
  if (p.noPicture || p.path.empty()) return;
  loading_ = true;
  // Decoded on a worker through the file layer in force here.
  rt::detach(
      [](ToolThumbState* self, std::weak_ptr<bool> alive, int asked, std::string path, int width,
         std::shared_ptr<rt::FileSystem> fs) -> rt::Task<void> {
        std::shared_ptr<ToolPicture> pic;
        try {
          auto decoding = rt::onWorker([path, width, fs] {
            return rt::withFileSystem(fs, [&] { return decodeToolPicture(path, width); });
          });
          pic = co_await decoding;
        } catch (...) {
          pic = nullptr;
        }
        if (!alive.lock() || !self->mounted() || asked != self->generation_) co_return;
        self->setState([&] {
          self->picture_ = std::move(pic);
          self->loading_ = false;
        });
      }(this, alive_, gen, p.path, int(std::lround(kThumbDecodeScale * p.size)), rt::currentFileSystem()),
      "tool thumb");
}

El ToolThumbState::build(BuildContext&) {
  const double side = element().props.size;
  El inside;
  if (picture_) {
    inside = make<CustomPaint>({.painter = std::make_shared<ThumbPainter>(picture_), .size = {side, side}});
  } else {
    inside = make<Container>({.alignment = Alignment::center,
                              .color = WremColors::surface3(),
                              .child = make<StrokeIcon>({.paths = toolFilmPaths(),
                                                         .size = side * kThumbGlyphShare,
                                                         .colour = WremColors::warm(),
                                                         .stroke = kThumbGlyphStroke})});
  }
  return sizedBox(side, side, clipRRect(BorderRadius::circular(side * kThumbRadius), sizedBox(side, side, inside)));
}

// ---- The bar -------------------------------------------------------------------------------------------------------

El ToolBar::build(BuildContext& ctx) const {
  const auto& words = loc::l10n();
  BuildContext* at = &ctx;
  El back = make<PressScale>(
      {.child = sizedBox(kBarBack, kBarBack,
                         center(make<StrokeIcon>({.paths = toolBackPaths(),
                                                  .size = kBarChevron,
                                                  .colour = WremColors::warm(),
                                                  .stroke = kBarChevronStroke,
                                                  .mirror = true}))),
       .onTap = [at] { Navigator::maybePop(*at); },
       .scale = kBarBackPress,
       .haptic = true,
       .label = words.commonBack()});
  std::vector<El> kids{back, hgap(kBarBackGap)};
  if (props.thumb) {
    kids.push_back(props.thumb);
    kids.push_back(hgap(kBarThumbGap));
  }
  std::vector<El> texts{make<Text>({.text = props.title,
                                    .style = WremType::sans({.color = WremColors::text(),
                                                             .size = kBarTitle,
                                                             .weight = FontWeight::medium}),
                                    .overflow = TextOverflow::ellipsis,
                                    .maxLines = 1})};
  if (props.subtitle) {
    texts.push_back(vgap(kBarSubtitleAbove));
    texts.push_back(make<Text>({.text = *props.subtitle,
                                .style = WremType::mono(kBarSubtitle, {.color = WremColors::warm()}),
                                .overflow = TextOverflow::ellipsis,
                                .maxLines = 1}));
  }
  kids.push_back(Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                  .crossAxisAlignment = CrossAxisAlignment::start,
                                  .children = std::move(texts)})));
  BoxDecoration d;
  Border b;
  b.bottom = BorderSide{WremColors::line(), kBarBorder};
  d.border = b;
  return make<Container>({.padding = EdgeInsets::directional(kBarStart, kBarTop, kBarEnd, kBarBottom),
                          .decoration = std::move(d),
                          .child = Row({.children = std::move(kids)})});
}

// ---- The wide button -----------------------------------------------------------------------------------------------

Color ToolWideButton::content(bool primary, bool enabled) {
  if (!enabled) return WremColors::text3();
  return primary ? WremColors::onAmber() : WremColors::text();
}

std::optional<Color> ToolWideButton::fill(bool primary, bool enabled) {
  if (!primary) return std::nullopt;
  return enabled ? WremColors::amber() : WremColors::surface3();
}

El ToolWideButton::build(BuildContext& ctx) const {
  const bool enabled = static_cast<bool>(props.onTap);
  const Color c = content(props.primary, enabled);
  BoxDecoration d;
  d.borderRadius = BorderRadius::circular(kWideRadius);
  if (auto f = fill(props.primary, enabled)) {
    d.color = *f;
  } else {
    d.border = Border::all(enabled ? WremColors::line2() : WremColors::line(), kWideBorder);
  }
  std::vector<El> row;
  if (props.iconPaths) {
    row.push_back(make<StrokeIcon>({.paths = props.iconPaths, .size = kWideIcon, .colour = c, .stroke = kWideIconStroke}));
    row.push_back(hgap(kWideIconGap));
  }
  TextStyle st = props.primary
                     ? WremType::sans({.color = c, .size = kWidePrimaryLabel, .weight = FontWeight::semiBold})
                     : WremType::sans({.color = c, .size = kWideLabel, .weight = FontWeight::medium});
  row.push_back(make<Flexible>({.child = excludeSemantics(make<Text>({.text = props.label,
                                                      .style = st,
                                                      .align = TextAlign::center,
                                                      .overflow = TextOverflow::ellipsis,
                                                      .maxLines = 2}))}));
  const double minH = props.minHeight.value_or(props.primary ? kWidePrimaryHeight : kWideHeight);
  El box = make<AnimatedContainer>({.alignment = Alignment::center,
                                    .padding = EdgeInsets::symmetric(kWideSide, kWideUpDown),
                                    .decoration = std::move(d),
                                    .constraints = BoxConstraints{0, kInfinity, minH, kInfinity},
                                    .duration = toolUnlessStill(ctx, motion::toolButtonLook),
                                    .curve = motion::toolButtonLookCurve(),
                                    .child = Row({.mainAxisAlignment = MainAxisAlignment::center,
                                                  .mainAxisSize = MainAxisSize::min,
                                                  .children = std::move(row)})});
  return make<PressScale>(
      {.child = box, .onTap = props.onTap, .scale = kWidePress, .haptic = true, .label = props.label});
}

// ---- Text ground ---------------------------------------------------------------------------------------------------

El TextGround::build(BuildContext&) const { return props.child; }

// ---- The pick row --------------------------------------------------------------------------------------------------

std::string PickRow::shownName(const Props& p) { return p.name ? *p.name : p.id; }

El PickRow::build(BuildContext& ctx) const {
  const bool picked = props.picked;
  const Duration d = toolUnlessStill(ctx, motion::pickCheck);
  std::vector<El> texts{make<Text>({.text = shownName(props),
                                    .style = WremType::sans({.color = WremColors::text(),
                                                             .size = kPickName,
                                                             .weight = FontWeight::medium}),
                                    .overflow = TextOverflow::ellipsis,
                                    .maxLines = 1})};
  if (props.name) {
    texts.push_back(make<Text>({.text = props.id,
                                .style = WremType::mono(kPickId, {.color = WremColors::text()}),
                                .overflow = TextOverflow::ellipsis,
                                .maxLines = 1}));
  }
  BoxDecoration circle;
  circle.shape = BoxShape::circle;
  circle.color = picked ? WremColors::amber() : WremColors::amber().withOpacity(0);
  circle.border = Border::all(picked ? WremColors::amber() : WremColors::line2(), kPickCircleBorder);
  El check = make<AnimatedOpacity>(
      {.opacity = picked ? 1.0 : 0.0,
       .duration = d,
       .child = make<AnimatedScale>({.scale = picked ? 1.0 : motion::pickCheckFrom,
                                     .duration = d,
                                     .curve = motion::pickCheckCurve(),
                                     .child = make<StrokeIcon>({.paths = toolCheckPaths(),
                                                                .size = kPickCheck,
                                                                .colour = WremColors::onAmber(),
                                                                .stroke = kPickCheckStroke})})});
  El mark = make<AnimatedContainer>({.alignment = Alignment::center,
                                     .decoration = std::move(circle),
                                     .width = kPickCircle,
                                     .height = kPickCircle,
                                     .duration = d,
                                     .curve = motion::pickCircleCurve(),
                                     .child = check});
  El row = padding(props.inset,
                   Row({.children = {make<VelmoAvatar>({.seed = props.avatarSeed,
                                                        .size = props.avatarSize,
                                                        .choice = props.avatarNumber}),
                                     hgap(kPickAvatarGap),
                                     Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                                      .crossAxisAlignment = CrossAxisAlignment::start,
                                                      .children = std::move(texts)})),
                                     hgap(kPickCheckGap), mark}}));
  Semantics::Props s;
  s.button = true;
  s.container = true;
  s.selected = picked;
  s.label = shownName(props);
  s.onTap = props.onTap;
  s.excludeSemantics = true;
  s.child = make<PressScale>({.child = row, .onTap = props.onTap, .scale = kPickPress, .haptic = true});
  return make<Semantics>(std::move(s));
}

}  // namespace velmo::controls
