// File cards, pictures on their way, note media and opening received files.
#include "controls/media_bubbles.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

#include "app/db/message_rules.h"
#include "controls/blur_painter.h"
#include "controls/decode_px.h"
#include "controls/file_wait.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/transfer_strip.h"
#include "controls/type.h"
#include "controls/video_bubble.h"
#include "l10n/app_localizations.h"
#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "media/blur_store.h"
#include "media/file_facts.h"
#include "media/transfer_progress.h"
#include "media/transfer_views.h"
#include "runtime/files.h"
#include "ui/animated.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/text_view.h"
#include "vault/pictures.h"

namespace velmo::controls {

namespace media_bubbles_impl {
namespace {

using namespace ui;
using MM = MediaMetrics;

Duration ms(bool still, int n) { return still ? Duration(0) : Duration(n); }

// A ring turning once a second.
class SpinRingPainter final : public CustomPainter {
 public:
  SpinRingPainter(double turn, double sweep, Color colour, Color track)
      : turn_(turn), sweep_(sweep), colour_(colour), track_(track) {}
  void paint(Canvas& canvas, Size size) override {
    const double stroke = MM::ringStroke;
    const double r = std::min(size.width, size.height) / 2 - stroke / 2;
    const Offset c{size.width / 2, size.height / 2};
    canvas.drawCircle(c, r, Paint::stroke(track_, stroke));
    const Rect box = Rect::fromLTWH(c.dx - r, c.dy - r, 2 * r, 2 * r);
    canvas.drawArc(box, -std::numbers::pi / 2 + 2 * std::numbers::pi * turn_, 2 * std::numbers::pi * sweep_, false,
                   Paint::stroke(colour_, stroke, StrokeCap::round));
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto& o = static_cast<const SpinRingPainter&>(old);
    return o.turn_ != turn_ || o.sweep_ != sweep_ || !(o.colour_ == colour_) || !(o.track_ == track_);
  }

 private:
  double turn_, sweep_;
  Color colour_, track_;
};

class SpinRing final : public StatefulElement {
 public:
  SpinRing(double size, Color colour, Color track) : size(size), colour(colour), track(track) {}
  double size;
  Color colour, track;
  std::unique_ptr<StateBase> createState() const override;
};

class SpinRingState final : public State<SpinRing> {
 public:
  void initState() override {
    turn_ = AnimationController::create(vsync(), {.duration = Duration(MM::spinMs), .debugLabel = "media ring"});
  }
  void didChangeDependencies() override {
    if (motionStill(context())) {
      turn_->stop();
      turn_->setValue(0);
      running_ = false;
    } else if (!running_) {
      running_ = true;
      rt::detach(turn_->repeat(), "media ring");
    }
  }
  void dispose() override { turn_->dispose(); }
  El build(BuildContext& ctx) override {
    const bool still = motionStill(ctx);
    const auto& e = element();
    const double size = e.size;
    const Color colour = e.colour, track = e.track;
    return make<AnimatedBuilder>({.animation = turn_, .builder = [this, still, size, colour, track](BuildContext&, const El&) {
                                    const double turn = still ? 0 : turn_->value();
                                    const double sweep = still ? MM::stillRing : MM::ringSweep;
                                    return sizedBox(size, size,
                                                    make<CustomPaint>({.painter = std::make_shared<SpinRingPainter>(
                                                                           turn, sweep, colour, track),
                                                                       .size = {size, size}}));
                                  }});
  }

 private:
  std::shared_ptr<AnimationController> turn_;
  bool running_ = false;
};

std::unique_ptr<StateBase> SpinRing::createState() const { return std::make_unique<SpinRingState>(); }

std::mutex& portLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ChatMediaPort>& portSlot() {
  static std::shared_ptr<ChatMediaPort> p = std::make_shared<NotYetChatMedia>();
  return p;
}

// The placeholder pages of the viewers until they are built.
El viewerPlaceholder(const std::string& title) {
  return coloredBox(WremColors::ink(),
                    center(make<Text>({.text = title, .style = WremType::mono(MM::placeholderText, {.color = WremColors::text2()})})));
}

}  // namespace
}  // namespace media_bubbles_impl

// Icon changes fade and scale in from 0.6.
ui::El iconSwap(ui::El icon, bool still) {
  using namespace ui;
  using namespace media_bubbles_impl;
  using MM = MediaMetrics;
  return make<AnimatedSwitcher>({.child = std::move(icon),
                                 .duration = ms(still, MM::iconSwapMs),
                                 .switchInCurve = houseCurve(),
                                 .switchOutCurve = curves::easeInCubic,
                                 .transitionBuilder = [](El child, Anim a) {
                                   return make<FadeTransition>(
                                       {.opacity = a,
                                        .child = make<ScaleTransition>(
                                            {.scale = drive<double>(a, [](double v) {
                                               return MM::iconSwapFrom + (1 - MM::iconSwapFrom) * v;
                                             }),
                                             .child = std::move(child)})});
                                 }});
}

// ---- colours and glyphs ---------------------------------------------------------------------------------

ui::Color onMediaInk() { return darkPalette().text; }
ui::Color mediaVeil(double opacity) { return WremColors::black().withOpacity(opacity); }

MediaGlyph glyphOfKind(media::FileKind kind) {
  switch (kind) {
    case media::FileKind::installer: return MediaGlyph::installer;
    case media::FileKind::pdf: return MediaGlyph::pdf;
    case media::FileKind::picture: return MediaGlyph::picture;
    case media::FileKind::video: return MediaGlyph::film;
    case media::FileKind::audio: return MediaGlyph::note;
    case media::FileKind::archive: return MediaGlyph::archive;
    case media::FileKind::document: return MediaGlyph::document;
    case media::FileKind::text: return MediaGlyph::text;
    case media::FileKind::other: break;
  }
  return MediaGlyph::blank;
}

StrokePaths mediaGlyphPaths(MediaGlyph g) {
  static const StrokePaths kSheet = strokePaths({"M6 3h8l4 4v14H6z", "M14 3v4h4"});
  static const StrokePaths kInstaller =
      strokePaths({"M7.5 3h9a1.5 1.5 0 0 1 1.5 1.5v15a1.5 1.5 0 0 1-1.5 1.5h-9A1.5 1.5 0 0 1 6 19.5v-15A1.5 1.5 0 0 1 7.5 3z",
                   "M12 7.5v7", "M9 11.5l3 3 3-3", "M10.5 18h3"});
  static const StrokePaths kPdf = strokePaths({"M6 3h8l4 4v14H6z", "M14 3v4h4", "M8.5 16.5c2-1 4.5-5 3.5-7.5-.8-2-2.5 2 .5 5 1.5 1.5 3 2 3.5 1"});
  static const StrokePaths kPicture = strokePaths({"M4 5h16v14H4z", "M4 16l5-5 4 4 2.5-2.5L20 17", "M15.5 9.2a1.2 1.2 0 1 1 0 .1"});
  static const StrokePaths kFilm =
      strokePaths({"M4 5h16v14H4z", "M8 5v14", "M16 5v14", "M4 9h4", "M4 15h4", "M16 9h4", "M16 15h4"});
  static const StrokePaths kNote = strokePaths({"M9 18V6l10-2v12", "M9 18a2.5 2.5 0 1 1-5 0 2.5 2.5 0 1 1 5 0z",
                                                "M19 16a2.5 2.5 0 1 1-5 0 2.5 2.5 0 1 1 5 0z"});
  static const StrokePaths kArchive = strokePaths({"M3 7h7l2 2h9v10H3z", "M13 9v2", "M13 13v2", "M13 17v2"});
  static const StrokePaths kDocument = strokePaths({"M6 3h8l4 4v14H6z", "M14 3v4h4", "M9 11h6", "M9 14h6", "M9 17h4"});
  static const StrokePaths kText = strokePaths({"M5 5h14", "M5 9h14", "M5 13h14", "M5 17h9"});
  static const StrokePaths kDownload = strokePaths({"M12 4v11", "M7 10.5l5 5 5-5", "M5 19.5h14"});
  static const StrokePaths kShield = strokePaths({"M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z", "M12 8v4.5", "M12 15.5v.5"});
  static const StrokePaths kPlay = strokePaths({"M8 5.5v13l10.5-6.5z"});
  static const StrokePaths kPause = strokePaths({"M8.5 5.5v13", "M15.5 5.5v13"});
  static const StrokePaths kArrowDown = strokePaths({"M12 5v14", "M6 13l6 6 6-6"});
  static const StrokePaths kPictureCrossed =
      strokePaths({"M4 5h16v14H4z", "M4 16l5-5 4 4 2.5-2.5L20 17", "M3 3l18 18"});
  switch (g) {
    case MediaGlyph::installer: return kInstaller;
    case MediaGlyph::pdf: return kPdf;
    case MediaGlyph::picture: return kPicture;
    case MediaGlyph::film: return kFilm;
    case MediaGlyph::note: return kNote;
    case MediaGlyph::archive: return kArchive;
    case MediaGlyph::document: return kDocument;
    case MediaGlyph::text: return kText;
    case MediaGlyph::blank: return kSheet;
    case MediaGlyph::download: return kDownload;
    case MediaGlyph::shield: return kShield;
    case MediaGlyph::play: return kPlay;
    case MediaGlyph::pause: return kPause;
    case MediaGlyph::arrowDown: return kArrowDown;
    case MediaGlyph::pictureCrossed: return kPictureCrossed;
  }
  return kSheet;
}

ui::El mediaGlyph(MediaGlyph g, double size, ui::Color colour) {
  return ui::make<StrokeIcon>({.paths = mediaGlyphPaths(g), .size = size, .colour = colour, .stroke = MediaMetrics::glyphStroke});
}

ui::El spinningRing(double size, ui::Color colour, ui::Color track) {
  return ui::create<media_bubbles_impl::SpinRing>(size, colour, track);
}

// ---- the port -------------------------------------------------------------------------------------------

ui::El picturePlaceholder(const std::string& path, ui::BoxFit fit) {
  using namespace ui;
  if (vault::picturesShut().value()) return sizedBox(0, 0);
  if (auto blur = storedBlurNow(path)) {
    return make<CustomPaint>({.painter = std::make_shared<BlurPainter>(blur->mesh, fit), .child = expandBox()});
  }
  return coloredBox(WremColors::surface2(), expandBox());
}

ui::El NotYetChatMedia::sealedPicture(const PictureAsk& ask) {
  asked("sealedPicture");
  using namespace ui;
  if (vault::picturesShut().value()) return sizedBox(0, 0);
  El inside = picturePlaceholder(ask.path, ask.fit);
  if (ask.background) inside = coloredBox(*ask.background, std::move(inside));
  if (ask.sizeByBlur) {
    double aspect = 4.0 / 3.0;
    if (auto blur = media::blurNow(ask.path)) aspect = double(blur->width()) / double(blur->height());
    return make<AspectRatio>({.aspectRatio = aspect, .child = std::move(inside)});
  }
  return inside;
}

rt::Task<bool> NotYetChatMedia::unmeteredNow() {
  asked("unmeteredNow");
  return rt::ready(false);
}

void NotYetChatMedia::downloadNow(const std::string&) { asked("downloadNow"); }
void NotYetChatMedia::pauseDownload(const std::string&) { asked("pauseDownload"); }

rt::Task<void> NotYetChatMedia::openPhoto(ui::BuildContext& ctx, std::string, bool, std::string, double) {
  asked("openPhoto");
  rt::detach(ui::Navigator::push(ctx, wremRoute(media_bubbles_impl::viewerPlaceholder(loc::l10n().appPhoto()))),
             "photo viewer");
  return rt::ready();
}

rt::Task<void> NotYetChatMedia::openVideo(ui::BuildContext& ctx, std::string, std::string, bool, media::KeptIn) {
  asked("openVideo");
  rt::detach(
      ui::Navigator::push(ctx, wremRoute(media_bubbles_impl::viewerPlaceholder(loc::l10n().videoBubbleVideo()))),
      "video viewer");
  return rt::ready();
}

rt::Task<FileSheetChoice> NotYetChatMedia::showFileSheet(ui::BuildContext&, media::FileFacts, std::string,
                                                         std::string) {
  asked("showFileSheet");
  return rt::ready(FileSheetChoice::none);
}

rt::Task<void> NotYetChatMedia::lockHold(std::function<rt::Task<void>()> work) {
  asked("lockHold");
  return work();
}

ui::El NotYetChatMedia::voiceBubble(const std::string&) {
  asked("voiceBubble");
  return ui::sizedBox(0, 0);
}

bool NotYetChatMedia::isStickerRef(const std::string&) { return false; }

ui::El NotYetChatMedia::stickerBubble(const std::string&, const std::string&, const std::string&) {
  asked("stickerBubble");
  return ui::sizedBox(0, 0);
}

ChatMediaPort& chatMediaPort() {
  std::lock_guard lock(media_bubbles_impl::portLock());
  return *media_bubbles_impl::portSlot();
}

void installChatMediaPort(std::shared_ptr<ChatMediaPort> port) {
  std::lock_guard lock(media_bubbles_impl::portLock());
  media_bubbles_impl::portSlot() = port ? std::move(port) : std::make_shared<NotYetChatMedia>();
}

// ---- the file card --------------------------------------------------------------------------------------

std::string fileCardLabel(const std::string& shown, bool installer, const std::string& type,
                          std::optional<std::string> size) {
  const auto& l = loc::l10n();
  std::string out = shown + ", " + (installer ? l.fileAppInstaller() : type);
  if (size) out += ", " + *size;
  if (installer) out += ", " + l.fileInstallerLine();
  return out;
}

std::unique_ptr<ui::StateBase> FileCard::createState() const { return std::make_unique<FileCardState>(); }

void FileCardState::initState() {
  restart();
  saving_ = rt::listen(media::savingFiles(), [this] {
    if (mounted()) setState();
  });
}

void FileCardState::didUpdateElement(const FileCard& old) {
  if (old.props.path != element().props.path || old.props.name != element().props.name) restart();
}

void FileCardState::dispose() {
  alive_.reset();
  saving_ = rt::ListenerHandle();
}

void FileCardState::restart() {
  const auto& p = element().props;
  facts_ = p.path ? media::fileFactsNow(*p.path, p.name) : std::nullopt;
  size_ = std::nullopt;
  const std::uint64_t n = ++asks_;
  if (!p.path) return;
  auto read = [](FileCardState* self, std::weak_ptr<bool> alive, std::uint64_t ask, std::string path,
                 std::string name) -> rt::Task<void> {
    auto reading = media::readFileFacts(path, name);
    media::FileFacts facts = co_await reading;
    std::optional<std::int64_t> size;
    try {
      const std::int64_t len = rt::file(path)->length();
      if (len >= 0) size = len;
    } catch (...) {
    }
    if (alive.expired() || !self->mounted() || ask != self->asks_) co_return;
    self->setState([self, facts, size] {
      self->facts_ = facts;
      self->size_ = size;
    });
  };
  rt::detach(read(this, alive_, n, *p.path, p.name), "file card facts");
}

ui::El FileCardState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace media_bubbles_impl;
  const auto& p = element().props;
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  const media::FileFacts facts = facts_.value_or(media::nameOnlyFacts(p.name));
  const bool installer = facts.kind == media::FileKind::installer;
  const std::string shown = media::safeFileName(p.name, facts);
  const NameParts parts = splitFileName(shown);
  std::string type = facts.ext;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (type.empty()) type = l.mediaBubblesFile();
  std::optional<std::string> sizeText;
  if (size_) sizeText = media::humanFileSize(l, *size_);
  const std::string line = sizeText ? type + " · " + *sizeText : type;

  const bool saving = p.path && media::savingFiles().value().contains(*p.path);
  const Color ink = p.own ? WremColors::onAmber() : WremColors::text();
  const Color soft = p.own ? WremColors::onAmber().withOpacity(MM::ownSoft) : WremColors::text2();
  El icon;
  if (saving) {
    icon = keyed(Key("file-saving"), spinningRing(MM::savingRing, WremColors::amber(), WremColors::line2()));
  } else {
    const MediaGlyph g = installer ? MediaGlyph::download : glyphOfKind(facts.kind);
    icon = keyed(Key("file-icon-" + std::to_string(static_cast<int>(g))),
                 mediaGlyph(g, MM::iconSize, p.own ? WremColors::onAmber() : WremColors::amberText()));
  }
  El iconBox = make<DecoratedBox>({.decoration = {.color = p.own ? WremColors::ink().withOpacity(MM::ownIconWash) : WremColors::amberSoft(),
                                                  .borderRadius = BorderRadius::circular(MM::iconBoxRadius)},
                                   .child = sizedBox(MM::iconBox, MM::iconBox, center(iconSwap(std::move(icon), still)))});
  std::vector<El> column;
  column.push_back(shownFileName(parts, WremType::sans({.color = ink, .size = MM::nameSize, .weight = FontWeight::semiBold})));
  column.push_back(vgap(2));
  column.push_back(make<RiseSwap>({.child = keyed(Key(line), make<Text>({.text = line,
                                                                          .style = WremType::mono(MM::lineSize, {.color = soft}),
                                                                          .maxLines = 1})),
                                   .alignment = Alignment::centerStart}));
  if (installer) {
    column.push_back(vgap(6));
    column.push_back(Row({.crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {padding(EdgeInsets::fromLTRB(0, 1, 0, 0),
                                               mediaGlyph(MediaGlyph::shield, MM::warnIcon, p.own ? WremColors::onAmber() : WremColors::warnText())),
                                       hgap(5),
                                       Expanded(make<Text>({.text = l.fileInstallerLine(),
                                                            .style = WremType::sans({.color = soft, .height = MM::warnHeight, .size = MM::warnSize})}))}}));
  }
  El body = Row({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::start,
                 .children = {std::move(iconBox), hgap(MM::cardGap),
                              make<Flexible>({.child = padding(EdgeInsets::fromLTRB(0, 3, 0, 0),
                                                               Column({.mainAxisSize = MainAxisSize::min,
                                                                       .crossAxisAlignment = CrossAxisAlignment::start,
                                                                       .children = std::move(column)}))})}});
  El card = make<ConstrainedBox>({BoxConstraints{0, MM::cardMaxWidth, 0, kInfinity},
                                  padding(EdgeInsets::all(MM::cardPad), std::move(body))});
  card = make<EaseSize>({.child = std::move(card), .duration = ms(still, MM::easeSizeMs)});
  const std::string label = fileCardLabel(shown, installer, type, sizeText);
  return make<Semantics>({.label = label,
                          .hint = p.path ? (installer ? l.fileSaveToDevice() : l.fileOpenHint()) : std::string(),
                          .button = p.path.has_value(),
                          .child = excludeSemantics(std::move(card))});
}

namespace media_bubbles_impl {
namespace {

El pictureCard(const std::string& path, const std::string& name) {
  const std::string shown = media::safeFileName(name);
  PictureAsk ask;
  ask.path = path;
  ask.fit = BoxFit::cover;
  ask.sizeByBlur = true;
  ask.decodeWidth = MM::pictureDecode;
  ask.onError = [path, name] { return make<FileCard>({.path = path, .name = name}); };
  El picture = clipRRect(BorderRadius::circular(MM::pictureRadius), chatMediaPort().sealedPicture(ask));
  return make<ConstrainedBox>(
      {BoxConstraints{0, MM::pictureMaxWidth, 0, kInfinity},
       Column({.mainAxisSize = MainAxisSize::min,
               .crossAxisAlignment = CrossAxisAlignment::start,
               .children = {std::move(picture), vgap(4),
                            make<Text>({.text = shown,
                                        .style = WremType::mono(MM::pictureNameSize, {.color = WremColors::text2()}),
                                        .softWrap = false,
                                        .overflow = TextOverflow::ellipsis,
                                        .maxLines = 1})}})});
}

}  // namespace
}  // namespace media_bubbles_impl

ui::El fileCard(std::optional<std::string> path, std::string name, bool own, media::FileShape shape) {
  if (path && shape == media::FileShape::picture) return media_bubbles_impl::pictureCard(*path, name);
  return ui::make<FileCard>({.path = std::move(path), .name = std::move(name), .own = own});
}

// ---- on its way ---------------------------------------------------------------------------------------

ui::Size MediaArriving::sizeIn(const ui::BoxConstraints& c) {
  using MM = MediaMetrics;
  const double w = std::isfinite(c.maxWidth) ? c.maxWidth : MM::arrivingWidth;
  const double h = std::isfinite(c.maxHeight)
                       ? c.maxHeight
                       : std::clamp(w * MM::arrivingAspect, MM::arrivingMinHeight, MM::arrivingMaxHeight);
  return {w, h};
}

ui::El MediaArriving::build(ui::BuildContext&) const {
  using namespace ui;
  using MM = MediaMetrics;
  return make<LayoutBuilder>({.builder = [](BuildContext&, const BoxConstraints& c) {
    const Size s = sizeIn(c);
    return make<Semantics>(
        {.label = loc::l10n().albumOnItsWay(),
         .child = excludeSemantics(sizedBox(
             s.width, s.height,
             coloredBox(WremColors::surface2(), center(spinningRing(MM::arrivingRing, WremColors::text2(), WremColors::line())))))});
  }});
}

// ---- note media ---------------------------------------------------------------------------------------

bool noteHasMedia(const db::Row& row) {
  auto has = [&](const char* col) {
    auto t = row.textOf(col);
    return t && !t->empty();
  };
  if (has("media_path") || has("file_path")) return true;
  auto sticker = row.textOf("sticker");
  return sticker && chatMediaPort().isStickerRef(*sticker);
}

std::string notePhotoTag(const std::string& path) { return std::string("photo") + '\x1f' + path + '\x1f' + "notes"; }

ui::El NoteMedia::build(ui::BuildContext& ctx) const {
  using namespace ui;
  using MM = MediaMetrics;
  const auto text = [&](const char* col) { return row_.textOf(col).value_or(""); };
  const std::string sticker = text("sticker");
  if (!sticker.empty() && chatMediaPort().isStickerRef(sticker))
    return keyed(Key("note-sticker-" + text("msg_uid")), chatMediaPort().stickerBubble(sticker, text("plaintext"), text("msg_uid")));
  const std::string filePath = text("file_path");
  const std::string fileName = text("file_name");
  if (!filePath.empty() && db::isVoiceName(fileName))
    return keyed(Key("note-voice-" + filePath), chatMediaPort().voiceBubble(filePath));
  if (filePath.empty()) {
    const std::string photo = text("media_path");
    if (photo.empty()) return sizedBox(0, 0);
    const ScreenInfo info = screenInfoOf(ctx);
    const double screen = info.size.width;
    const double ratio = info.devicePixelRatio;
    PictureAsk ask;
    ask.path = photo;
    ask.fit = BoxFit::cover;
    ask.decodeWidth = static_cast<int>(std::ceil(screen * ratio * MM::notePhotoScreen));
    ask.onError = [] {
      const auto& l = loc::l10n();
      return coloredBox(WremColors::surface2(),
                        center(Column({.mainAxisSize = MainAxisSize::min,
                                       .children = {mediaGlyph(MediaGlyph::pictureCrossed, MM::lostIcon, WremColors::text3()),
                                                    vgap(6),
                                                    make<Text>({.text = l.chatPhotoUnavailable(),
                                                                .style = WremType::mono(MM::smallMono, {.color = WremColors::text3()})})}})));
    };
    double aspect = 4.0 / 3.0;
    if (auto blur = media::blurNow(photo)) aspect = double(blur->width()) / double(blur->height());
    const double w = std::min(maxWidth_, MM::notePhotoMaxHeight * aspect);
    El pic = sizedBox(w, w / aspect, clipRRect(BorderRadius::circular(MM::noteRadius), chatMediaPort().sealedPicture(ask)));
    pic = make<Hero>({.tag = notePhotoTag(photo), .child = std::move(pic)});
    return make<Semantics>(
        {.label = loc::l10n().appPhoto(),
         .child = excludeSemantics(make<PressScale>(
             {.child = std::move(pic),
              .onTap =
                  [&ctx, photo] {
                    rt::detach(chatMediaPort().openPhoto(ctx, photo, false, notePhotoTag(photo), MM::noteRadius), "note photo");
                  },
              .scale = MM::pressed,
              .radius = MM::noteRadius}))});
  }
  if (media::fileShapeNow(filePath, fileName) == media::FileShape::video) {
    return keyed(Key("note-video-" + filePath),
                 make<VideoBubble>({.path = filePath,
                                    .width = std::min(maxWidth_, MM::noteVideoMax),
                                    .onTap = [&ctx, filePath, fileName] {
                                      rt::detach(chatMediaPort().openVideo(ctx, fileName, filePath, false, media::KeptIn::chat), "note video");
                                    }}));
  }
  return make<PressScale>({.child = fileCard(filePath, fileName, false, media::fileShapeNow(filePath, fileName)),
                           .onTap =
                               [&ctx, filePath, fileName] {
                                 FileOpenView view{.context = [&ctx]() -> BuildContext* { return &ctx; },
                                                   .toast = [&ctx](const std::string& t) { showWremToast(ctx, t); }};
                                 rt::detach(openReceivedFile(view, filePath, fileName), "note file");
                               },
                           .scale = MM::pressed});
}

// ---- opening received files ----------------------------------------------------------------------------

namespace media_bubbles_impl {
namespace {

// Coroutines take their values as parameters: a capturing lambda would be
// gone before they resume.
rt::Task<void> shareOut(std::string path, std::string name) {
  auto sharing = media::shareFileOut(path, media::ShareOut{.name = name});
  co_await sharing;
}

rt::Task<void> shareHeld(std::string path, std::string name) {
  std::function<rt::Task<void>()> work = [path, name] { return shareOut(path, name); };
  auto holding = chatMediaPort().lockHold(std::move(work));
  co_await holding;
}

rt::Task<void> openOutside(std::string path, std::string name, std::shared_ptr<media::OpenAnswer> answer) {
  auto opening = media::openWithAnotherApp(path, name);
  *answer = co_await opening;
}

}  // namespace
}  // namespace media_bubbles_impl

media::FileShape fileShapeNow(const std::optional<std::string>& path, const std::optional<std::string>& name) {
  return media::fileShapeNow(path, name);
}

rt::ValueNotifier<std::int64_t>& fileFactsRead() { return media::fileFactsRead(); }

rt::Task<void> openReceivedFile(FileOpenView view, std::string path, std::string name, bool kept, media::KeptIn where) {
  auto reading = media::readFileFacts(path, name);
  const media::FileFacts facts = co_await reading;
  ui::BuildContext* ctx = view.context ? view.context() : nullptr;
  if (!ctx) co_return;
  const auto& l = loc::l10n();
  const bool installer = facts.kind == media::FileKind::installer;
  if (!installer && media::fileShapeOf(facts) == media::FileShape::picture) {
    auto viewing = chatMediaPort().openPhoto(*ctx, path, kept, "", MediaMetrics::noteRadius);
    co_await viewing;
    co_return;
  }
  if (kept) {
    if (view.toast) view.toast(keptOpenLine(where));
    co_return;
  }
  media::SaveView save{.onScreen = [view] { return view.context && view.context() != nullptr; }, .toast = view.toast};
  if (installer) {
    auto saving = media::saveReceivedFile(save, path, name);
    co_await saving;
    co_return;
  }
  auto asking = chatMediaPort().showFileSheet(*ctx, facts, name, path);
  const FileSheetChoice choice = co_await asking;
  if (!view.context || !view.context()) co_return;
  switch (choice) {
    case FileSheetChoice::none: co_return;
    case FileSheetChoice::save: {
      auto saving = media::saveReceivedFile(save, path, name);
      co_await saving;
      co_return;
    }
    case FileSheetChoice::share: {
      auto sharing = media_bubbles_impl::shareHeld(path, name);
      co_await sharing;
      co_return;
    }
    case FileSheetChoice::open: break;
  }
  auto answer = std::make_shared<media::OpenAnswer>(media::OpenAnswer::nothing);
  std::function<rt::Task<void>()> work = [path, name, answer] { return media_bubbles_impl::openOutside(path, name, answer); };
  auto holding = chatMediaPort().lockHold(std::move(work));
  co_await holding;
  if (*answer == media::OpenAnswer::opened) co_return;
  if (!view.context || !view.context()) co_return;
  if (*answer == media::OpenAnswer::refused) {
    auto saving = media::saveReceivedFile(save, path, name);
    co_await saving;
    co_return;
  }
  if (view.toast) view.toast(l.videoBubbleNothingHereOpensThat());
  auto sharing = media_bubbles_impl::shareHeld(path, name);
  co_await sharing;
}

std::string keptOpenLine(media::KeptIn where) {
  const auto& l = loc::l10n();
  switch (where) {
    case media::KeptIn::group: return l.groupShotsKeptOpen();
    case media::KeptIn::room: return l.roomShotsKeptOpen();
    case media::KeptIn::chat: break;
  }
  return l.chatShotsKeptOpen();
}

rt::Task<void> openFullImage(ui::BuildContext& ctx, std::string path, std::string heroTag) {
  return chatMediaPort().openPhoto(ctx, std::move(path), false, std::move(heroTag), MediaMetrics::noteRadius);
}

std::string mediaTileLabel(const std::string& day, const std::optional<std::string>& sender, bool video) {
  const auto& l = loc::l10n();
  if (sender && !sender->empty()) return video ? l.a11yVideoFrom(*sender, day) : l.a11yPhotoFrom(*sender, day);
  return video ? l.a11yVideoOn(day) : l.a11yPhotoOn(day);
}

std::string mediaTileLabel(std::int64_t atMs, const std::optional<std::string>& sender, bool video) {
  return mediaTileLabel(loc::dayMonthMaybeYear(loc::LocalTime::fromEpochMs(atMs)), sender, video);
}

// ---- the transfer views' shells ------------------------------------------------------------------------

ui::El sendProgressLabel(const std::string& uid) {
  return ui::make<SendProgressLabel>({.tick = &media::mediaProgressTick(), .label = [uid] {
                                        auto label = media::sendProgressLabelFor(uid);
                                        if (label) *label += " ";
                                        return label;
                                      }});
}

ui::El incomingMediaBanner(const std::string& chatKey, std::function<void(const std::string&)> cancelSend,
                           std::function<void(const std::string&)> pause) {
  auto shown = std::make_shared<media::TransferStripFacts>();
  return ui::make<IncomingMediaBanner>(
      {.tick = &media::mediaProgressTick(),
       .facts =
           [chatKey, shown] {
             *shown = media::transferStripFor(loc::l10n(), chatKey);
             TransferStripView v;
             v.kind = shown->kind == media::TransferStripFacts::Kind::sending     ? TransferStripView::Kind::sending
                      : shown->kind == media::TransferStripFacts::Kind::receiving ? TransferStripView::Kind::receiving
                                                                                  : TransferStripView::Kind::none;
             v.text = shown->text;
             v.fraction = shown->fraction;
             v.stalled = shown->stalled;
             v.actionLabel = shown->actionLabel;
             v.actionSpoken = shown->actionSpoken;
             return v;
           },
       .onAction = [shown, cancelSend = std::move(cancelSend), pause = std::move(pause)] {
         if (shown->kind == media::TransferStripFacts::Kind::sending) {
           if (cancelSend && !shown->mediaId.empty()) cancelSend(shown->mediaId);
         } else if (shown->kind == media::TransferStripFacts::Kind::receiving) {
           if (pause && !shown->fetchId.empty()) pause(shown->fetchId);
         }
       }});
}

}  // namespace velmo::controls
