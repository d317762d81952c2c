#include "desktop/tray_strip.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "controls/attach_tray.h"
#include "desktop/mode_hooks.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/text_view.h"

namespace velmo::desktop {

using namespace ui;

namespace {

// --- Painted pieces ---------------------------------------------------------------------------------

class ThumbPainter final : public CustomPainter {
 public:
  explicit ThumbPainter(PictureRef pic) : pic_(std::move(pic)) {}
  void paint(Canvas& canvas, Size size) override {
    if (!pic_ || pic_->width() <= 0 || pic_->height() <= 0) return;
    // Cover: scaled to fill the box, centred, the overflow clipped away.
    const double s = std::max(size.width / pic_->width(), size.height / pic_->height());
    const double w = pic_->width() * s;
    const double h = pic_->height() * s;
    canvas.save();
    canvas.clipRect(Rect::fromLTWH(0, 0, size.width, size.height));
    canvas.drawImage(pic_->surface(), Rect::fromLTWH((size.width - w) / 2, (size.height - h) / 2, w, h));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const ThumbPainter&>(old).pic_ != pic_;
  }

 private:
  PictureRef pic_;
};

// The kind icons: a picture, a film, a document; and the close cross.
class GlyphPainter final : public CustomPainter {
 public:
  enum class Glyph { picture, film, document, close };
  GlyphPainter(Glyph g, Color c) : glyph_(g), color_(c) {}
  void paint(Canvas& canvas, Size size) override {
    const double u = std::min(size.width, size.height) / 24.0;
    auto at = [&](double x, double y) { return Offset{x * u, y * u}; };
    const Paint line = Paint::stroke(color_, 1.8 * u, StrokeCap::round, StrokeJoin::round);
    switch (glyph_) {
      case Glyph::picture: {
        canvas.drawRRect(RRect::fromRect(Rect::fromLTRB(3 * u, 5 * u, 21 * u, 19 * u), BorderRadius::circular(2 * u)),
                         line);
        Path hills;
        hills.moveTo(4 * u, 17 * u);
        hills.lineTo(9 * u, 11 * u);
        hills.lineTo(13 * u, 15 * u);
        hills.lineTo(16 * u, 12 * u);
        hills.lineTo(20 * u, 17 * u);
        canvas.drawPath(hills, line);
        canvas.drawCircle(at(15.5, 8.8), 1.4 * u, Paint::fill(color_));
        break;
      }
      case Glyph::film: {
        canvas.drawRRect(RRect::fromRect(Rect::fromLTRB(3 * u, 4 * u, 21 * u, 20 * u), BorderRadius::circular(2 * u)),
                         line);
        canvas.drawLine(at(7, 4), at(7, 20), line);
        canvas.drawLine(at(17, 4), at(17, 20), line);
        canvas.drawLine(at(3, 12), at(21, 12), line);
        break;
      }
      case Glyph::document: {
        Path page;
        page.moveTo(6 * u, 3 * u);
        page.lineTo(14 * u, 3 * u);
        page.lineTo(19 * u, 8 * u);
        page.lineTo(19 * u, 21 * u);
        page.lineTo(6 * u, 21 * u);
        page.close();
        canvas.drawPath(page, line);
        canvas.drawLine(at(14, 3), at(14, 8), line);
        canvas.drawLine(at(14, 8), at(19, 8), line);
        canvas.drawLine(at(9, 13), at(16, 13), line);
        canvas.drawLine(at(9, 17), at(16, 17), line);
        break;
      }
      case Glyph::close: {
        canvas.drawLine(at(6, 6), at(18, 18), line);
        canvas.drawLine(at(18, 6), at(6, 18), line);
        break;
      }
    }
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto& o = static_cast<const GlyphPainter&>(old);
    return o.glyph_ != glyph_ || o.color_ != color_;
  }

 private:
  Glyph glyph_;
  Color color_;
};

El glyph(GlyphPainter::Glyph g, Color c, double size) {
  return make<CustomPaint>({std::make_shared<GlyphPainter>(g, c), nullptr, Size{size, size}, nullptr});
}

TrayStripLook lookOf(BuildContext& ctx) {
  if (const auto* look = Inherited<TrayStripLook>::maybeOf(ctx)) return *look;
  return TrayStripLook{};
}

std::string plainSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return loc::whole((bytes + 1023) / 1024) + " KB";
  return loc::decimal(1, static_cast<double>(bytes) / (1024.0 * 1024.0)) + " MB";
}

El defaultRow(BuildContext&, const AttachTray& tray, std::vector<El> tiles, const TrayStripLook& look) {
  std::vector<El> column;
  if (!tiles.empty()) {
    const auto count = static_cast<std::int64_t>(tiles.size());
    // A horizontal strip of tiles, 8 apart, that may run past the edge.
    El row = make<Stack>({Alignment::topStart, StackFit::loose, true, std::nullopt,
                          {make<Positioned>({0.0, 0.0, std::nullopt, 0.0, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt,
                                             Row({MainAxisAlignment::start, MainAxisSize::min,
                                                  CrossAxisAlignment::start, std::nullopt, 8, std::move(tiles)})})}});
    column.push_back(make<Semantics>(
        {.label = loc::l10n().trayReadyToSend(loc::whole(count)),
         .container = true,
         .child = make<Padding>({EdgeInsets::fromLTRB(12, 8, 12, 4), sizedBox(std::nullopt, 112, row)})}));
  }
  if (tray.line()) {
    TextStyle style;
    style.fontSize = 12.5;
    style.color = tray.isEmpty() ? look.text : look.rose;
    column.push_back(make<Semantics>(
        {.liveRegion = true,
         .child = make<Padding>({EdgeInsets::fromLTRB(12, 2, 12, 8),
                                 make<Text>(Key("attach-tray-line"), {.text = *tray.line(), .style = style})})}));
  }
  BoxDecoration deco;
  Border top;
  top.top = BorderSide{look.border, 1};
  deco.border = top;
  return make<DecoratedBox>(Key("attach-tray"),
                            {deco, false,
                             Column({MainAxisAlignment::start, MainAxisSize::min, CrossAxisAlignment::stretch,
                                     std::nullopt, 0, std::move(column)})});
}

}  // namespace

std::function<std::string(std::int64_t)>& trayFileSize() {
  static std::function<std::string(std::int64_t)> fn = plainSize;
  return fn;
}

TrayRowBuilder& trayStripRow() {
  static TrayRowBuilder fn = defaultRow;
  return fn;
}

El chatPartsTrayRow(BuildContext&, const AttachTray& tray, std::vector<El> tiles, const TrayStripLook& look) {
  controls::TrayRowFacts facts{.line = tray.line(), .text = look.text, .rose = look.rose, .border = look.border};
  const auto& items = tray.items();
  for (std::size_t i = 0; i < tiles.size() && i < items.size(); ++i) facts.tiles.push_back({items[i]->path, tiles[i]});
  return controls::trayRow(std::move(facts));
}

El TrayStrip::build(BuildContext& ctx) const {
  (void)ctx;
  if (!deskMode.load() || !tray_) return sizedBox(0, 0);
  auto tray = tray_;
  return make<ListenableBuilder>(
      {{tray.get()}, [tray](BuildContext& c, const El&) -> El {
         const bool still = motionStill(c);
         El body;
         if (tray->shown()) {
           const TrayStripLook look = lookOf(c);
           std::vector<El> tiles;
           for (const auto& item : tray->items()) {
             std::weak_ptr<AttachTray> weak = tray;
             tiles.push_back(createKeyed<TrayTile>(Key::object(item.get()), item, [weak, item] {
               if (auto t = weak.lock()) t->remove(item);
             }));
           }
           body = trayStripRow()(c, *tray, std::move(tiles), look);
         } else {
           body = sizedBox(std::numeric_limits<double>::infinity(), 0);
         }
         return make<AnimatedSize>({Duration(still ? 0 : 200), std::nullopt, curves::easeOut, Alignment::bottomCenter,
                                    true, body});
       },
       nullptr});
}

El TrayTile::build(BuildContext& ctx) const {
  const TrayStripLook look = lookOf(ctx);
  const TrayItem& item = *item_;
  const std::string size = trayFileSize()(item.size);

  El inside;
  if (item.thumb) {
    inside = make<CustomPaint>({std::make_shared<ThumbPainter>(item.thumb), nullptr, Size{kWidth, kPreviewHeight}, nullptr});
  } else {
    const auto g = item.kind == TrayKind::photo   ? GlyphPainter::Glyph::picture
                   : item.kind == TrayKind::video ? GlyphPainter::Glyph::film
                                                  : GlyphPainter::Glyph::document;
    inside = center(glyph(g, look.accent, 28));
  }
  El preview = clipRRect(BorderRadius::circular(10),
                         make<Container>({.color = look.surface, .width = kWidth, .height = kPreviewHeight, .child = inside}));

  TextStyle nameStyle;
  nameStyle.fontSize = 12;
  nameStyle.color = look.text;
  TextStyle sizeStyle;
  sizeStyle.fontSize = 11;
  sizeStyle.color = look.text;
  sizeStyle.fontFamily = look.mono;
  El words = Column({MainAxisAlignment::start, MainAxisSize::min, CrossAxisAlignment::start, std::nullopt, 0,
                     {preview, vgap(4),
                      make<Text>({.text = item.name, .style = nameStyle, .softWrap = false,
                                  .overflow = TextOverflow::ellipsis, .maxLines = 1}),
                      make<Text>({.text = size, .style = sizeStyle, .softWrap = false, .maxLines = 1})}});
  El described = make<Semantics>({.label = item.name + ", " + size, .excludeSemantics = true, .child = words});

  const std::string removeLabel = loc::l10n().trayRemove(item.name);
  BoxDecoration round;
  round.color = look.button;
  round.shape = BoxShape::circle;
  auto onRemove = onRemove_;
  El button = make<Tooltip>(
      {.message = removeLabel,
       .child = make<Semantics>(
           {.label = removeLabel,
            .button = true,
            .onTap = onRemove,
            .child = make<GestureDetector>(
                {.onTap = onRemove,
                 .behavior = HitTestBehavior::opaque,
                 .child = make<Container>({.decoration = round, .width = 22, .height = 22,
                                           .child = center(glyph(GlyphPainter::Glyph::close, look.text, 16))})})})});
  return sizedBox(kWidth, std::nullopt,
                  make<Stack>({Alignment::topStart, StackFit::loose, false, std::nullopt,
                               {described, make<Positioned>({.top = 2.0, .right = 2.0,
                                                             .child = keyed(Key("tray-remove-" + item.name), button)})}}));
}

}  // namespace velmo::desktop
