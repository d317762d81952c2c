#include "controls/avatar.h"

#include <glib.h>

#include <cmath>
#include <numbers>

#include "controls/motion_theme.h"
#include "controls/type.h"
#include "runtime/utf8.h"
#include "ui/animated.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

// ---- Palettes and numbers ------------------------------------------------------------------------------------

std::array<AvatarPalette, avatarPaletteCount> avatarPalettes() {
  const Color ink = WremColors::ink(), s3 = WremColors::surface3(), l2 = WremColors::line2(), tx = WremColors::text(),
              vi = WremColors::violet(), ro = WremColors::rose(), gr = WremColors::green(), ye = WremColors::yellow(),
              yd = WremColors::yellowDeep();
  return {{{ink, yd, tx, ye}, {ink, vi, tx, ye}, {ink, ro, tx, gr}, {ink, gr, tx, ye}, {ink, ye, tx, ro},
           {ink, vi, tx, gr}, {ink, gr, tx, vi}, {ink, ro, tx, vi}, {s3, vi, tx, ro},  {s3, yd, tx, gr},
           {s3, ro, tx, ye},  {l2, yd, tx, vi},  {l2, gr, tx, ro},  {yd, ro, ink, tx}, {ye, ro, ink, tx},
           {ye, vi, ink, tx}, {yd, vi, ink, tx}, {vi, ro, ink, tx}, {vi, ye, ink, tx}, {gr, ye, ink, tx},
           {ye, gr, ink, tx}, {gr, ro, ink, tx}, {ro, gr, ink, tx}, {gr, vi, ink, tx}}};
}

namespace {
int floorMod(std::int64_t a, int m) {
  const int r = static_cast<int>(a % m);
  return r < 0 ? r + m : r;
}
}  // namespace

AvatarChoice decodeAvatarChoice(std::int64_t choice) {
  AvatarChoice c;
  c.turn = static_cast<int>(static_cast<std::uint64_t>(choice) & 3u);
  c.mark = floorMod(choice / 4, avatarMarkCount);
  c.palette = floorMod(choice / 48, avatarPaletteCount);
  return c;
}

namespace {
std::u16string utf16Of(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = rt::nextCodePoint(text, i);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}
}  // namespace

// The 32-bit FNV-1a offset basis (0x811C9DC5) and prime.
constexpr std::uint32_t kFnvBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

std::vector<std::uint8_t> avatarSeedBytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t h = kFnvBasis;
  for (char16_t u : utf16Of(text)) {
    h ^= static_cast<std::uint32_t>(u);
    h *= kFnvPrime;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>((h >> (8 * k)) & 0xFF));
  }
  while (out.size() < 16) out.push_back(0);
  return out;
}

int autoFace(std::string_view id) {
  const std::vector<std::uint8_t> b = avatarSeedBytes(std::string("face:") + std::string(id));
  const std::size_t l = b.size();
  const std::uint32_t d = b[l - 4] + 256u * b[l - 3] + 65536u * b[l - 2];
  return static_cast<int>(d % avatarChoiceCount);
}

namespace {
// The first character of a piece, upper-cased. A piece that starts with a
// character outside the basic plane gives that whole character, never half
// of its surrogate pair.
std::string firstUpper(std::string_view piece) {
  if (piece.empty()) return {};
  std::size_t i = 0;
  const char32_t cp = rt::nextCodePoint(piece, i);
  std::string out;
  rt::appendUtf8(out, static_cast<char32_t>(g_unichar_toupper(static_cast<gunichar>(cp))));
  return out;
}

std::vector<std::string_view> piecesOf(std::string_view seed) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = seed.find('-', from);
    out.push_back(seed.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}
}  // namespace

InitialFace initialFaceOf(std::string_view seed) {
  InitialFace f;
  f.palette = avatarSeedBytes(seed)[0] % avatarPaletteCount;
  const std::vector<std::string_view> pieces = piecesOf(seed);
  f.letter = firstUpper(pieces.front());
  if (f.letter.empty()) f.letter = "?";
  for (std::size_t k = 0; k < 3 && k < pieces.size(); ++k) f.initials += firstUpper(pieces[k]);
  return f;
}

// ---- The marks -----------------------------------------------------------------------------------------------

MarkShape avatarMarkShape(int mark, double s) {
  constexpr double pi = std::numbers::pi;
  const double c = s / 2, r = AvatarLook::markRadius * s;
  const Rect circle = Rect::fromCenter({c, c}, 2 * r, 2 * r);
  MarkShape m;
  Path& p = m.strokes;
  switch (mark) {
    case 0:
      p.addCircle({c, c}, r);
      break;
    case 1:
      p.addArc(circle, -0.35 * pi, 1.35 * pi);
      break;
    case 2:
      for (double start : {0.0, pi}) p.addArc(circle, start + 0.15 * pi, 0.7 * pi);
      break;
    case 3:
      p.addPolygon({{c, c - r}, {c + 0.92 * r, c + 0.6 * r}, {c - 0.92 * r, c + 0.6 * r}}, true);
      break;
    case 4:
      for (int i = 0; i < 2; ++i) {
        const double y = c + (i - 0.5) * 0.75 * r;
        p.addPolygon({{c - 0.6 * r, y - 0.28 * r}, {c, y + 0.28 * r}, {c + 0.6 * r, y - 0.28 * r}}, false);
      }
      break;
    case 5:
      p.addPolygon({{c, c - r}, {c + 0.8 * r, c}, {c, c + r}, {c - 0.8 * r, c}}, true);
      break;
    case 6:
      for (int i = -1; i <= 1; ++i) {
        m.dots.push_back({{c + i * 0.75 * r, i == 0 ? c - 0.2 * r : c + 0.22 * r}, 0.062 * s});
      }
      break;
    case 7:
      for (int i = -1; i <= 1; ++i) {
        const double half = i == 0 ? 0.95 * r : 0.62 * r;
        p.moveTo(c - half, c + i * 0.62 * r);
        p.lineTo(c + half, c + i * 0.62 * r);
      }
      break;
    case 8:
      p.moveTo(c - 0.85 * r, c);
      p.lineTo(c + 0.85 * r, c);
      p.moveTo(c, c - 0.85 * r);
      p.lineTo(c, c + 0.55 * r);
      break;
    case 9:
      p.moveTo(c - r, c);
      p.cubicTo(c - 0.4 * r, c - 0.85 * r, c + 0.4 * r, c + 0.85 * r, c + r, c);
      break;
    case 10:
      p.addCircle({c, c}, r);
      m.dots.push_back({{c, c}, 0.06 * s});
      break;
    case 11:
      p.addArc(circle, 0.1 * pi, 1.5 * pi);
      p.addArc(Rect::fromCenter({c, c}, 0.96 * r, 0.96 * r), 1.1 * pi, 1.4 * pi);
      break;
    default:
      break;
  }
  return m;
}

void AvatarMarkPainter::paint(Canvas& canvas, Size size) {
  const double s = size.width;
  const double c = s / 2;
  const MarkShape shape = avatarMarkShape(mark, s);
  canvas.save();
  canvas.translate(c, c);
  canvas.rotate(turn * std::numbers::pi / 2);
  canvas.translate(-c, -c);
  if (!shape.strokes.empty()) {
    canvas.drawPath(shape.strokes,
                    Paint::stroke(colour, AvatarLook::markStroke * s, StrokeCap::round, StrokeJoin::round));
  }
  for (const auto& [at, radius] : shape.dots) canvas.drawCircle(at, radius, Paint::fill(colour));
  canvas.restore();
}

bool AvatarMarkPainter::shouldRepaint(const CustomPainter& old) const {
  const auto* o = dynamic_cast<const AvatarMarkPainter*>(&old);
  return !o || o->mark != mark || o->turn != turn || !(o->colour == colour);
}

// ---- The photo store -----------------------------------------------------------------------------------------

std::shared_ptr<const std::vector<std::uint8_t>> NotYetAvatarPhotos::photoOf(const std::string&) {
  asked("photoOf");
  return nullptr;
}

El NotYetAvatarPhotos::photoFace(std::shared_ptr<const std::vector<std::uint8_t>>, double, El fallback) {
  asked("photoFace");
  return fallback;
}

namespace {
AvatarPhotos*& installedPhotos() {
  static AvatarPhotos* p = nullptr;
  return p;
}
}  // namespace

AvatarPhotos& avatarPhotos() {
  static NotYetAvatarPhotos none;
  AvatarPhotos* p = installedPhotos();
  return p ? *p : none;
}

void installAvatarPhotos(AvatarPhotos* photos) { installedPhotos() = photos; }

// ---- The faces -----------------------------------------------------------------------------------------------

namespace {

El disc(const AvatarPalette& pal, double size, El over) {
  BoxDecoration d;
  d.gradient = Gradient::linear(Alignment::topLeft, Alignment::bottomRight, {pal.start, pal.end});
  d.shape = BoxShape::circle;
  // A face changes only with its inputs and the theme: its drawing is kept as a layer.
  return sizedBox(size, size,
                  repaintBoundary(clipOval(make<DecoratedBox>({.decoration = std::move(d), .child = std::move(over)}))));
}

El faceLine(const std::string& s, TextStyle style) {
  return make<Text>({.text = s,
                     .style = std::move(style),
                     .align = TextAlign::center,
                     .softWrap = false,
                     .overflow = TextOverflow::clip,
                     .maxLines = 1,
                     .textScale = 1.0});
}

}  // namespace

El initialAvatar(const std::string& seed, double size) {
  const InitialFace f = initialFaceOf(seed);
  const AvatarPalette pal = avatarPalettes()[static_cast<std::size_t>(f.palette)];
  const bool large = size >= AvatarLook::largeFrom;
  TextStyle letter = WremType::serif(size * (large ? AvatarLook::letterLarge : AvatarLook::letterSmall),
                                     {.color = pal.glyph, .height = 1.0, .italic = true, .weight = AvatarLook::letterWeight});
  // The face's letter keeps its italic in every script (it is one Latin-like capital).
  letter.fontStyle = FontStyle::italic;
  std::vector<El> layers;
  if (large) {
    layers.push_back(make<Positioned>({.left = 0, .top = AvatarLook::letterTop * size, .right = 0,
                                       .child = faceLine(f.letter, letter)}));
    const double w = AvatarLook::underlineWidth * size;
    layers.push_back(make<Positioned>(
        {.left = (size - w) / 2,
         .bottom = AvatarLook::underlineBottom * size,
         .width = w,
         .height = AvatarLook::underlineHeight,
         .child = coloredBox(pal.trim.withOpacity(AvatarLook::underlineAlpha))}));
    TextStyle initials = WremType::mono(AvatarLook::initialsSize * size, {.color = pal.trim});
    initials.letterSpacing = AvatarLook::initialsLetter * size;
    initials.height = 1.0;
    layers.push_back(make<Positioned>({.left = 0, .right = 0, .bottom = AvatarLook::initialsBottom * size,
                                       .child = faceLine(f.initials, initials)}));
  } else {
    layers.push_back(Positioned::fill(center(faceLine(f.letter, letter))));
  }
  return disc(pal, size, make<Stack>({.fit = StackFit::expand, .children = std::move(layers)}));
}

El markedAvatar(std::int64_t choice, double size) {
  const AvatarChoice c = decodeAvatarChoice(choice);
  const AvatarPalette pal = avatarPalettes()[static_cast<std::size_t>(c.palette)];
  return disc(pal, size,
              make<CustomPaint>({.painter = std::make_shared<AvatarMarkPainter>(c.mark, c.turn, pal.glyph),
                                 .size = {size, size}}));
}

namespace {

El drawnFace(const VelmoAvatar::Props& p) {
  return p.choice ? markedAvatar(*p.choice, p.size) : initialAvatar(p.seed, p.size);
}

class VelmoAvatarState final : public State<VelmoAvatar> {
 public:
  void initState() override { listen(); }
  void didUpdateElement(const VelmoAvatar& old) override {
    if (old.props.showPhoto != element().props.showPhoto) listen();
  }
  void dispose() override { handle_.reset(); }

  El build(BuildContext&) override {
    const auto& p = element().props;
    El face = drawnFace(p);
    if (!p.showPhoto) return excludeSemantics(face);
    AvatarPhotos& store = avatarPhotos();
    auto bytes = store.photoOf(p.seed);
    El shown = bytes ? keyed(Key::object(bytes.get()), store.photoFace(bytes, p.size, face))
                     : keyed(Key("face"), face);
    return excludeSemantics(make<AnimatedSwitcher>({.child = std::move(shown),
                                                     .duration = motion::avatarPhotoFade,
                                                     .switchInCurve = motion::avatarPhotoInCurve(),
                                                     .switchOutCurve = motion::avatarPhotoOutCurve()}));
  }

 private:
  void listen() {
    handle_.reset();
    if (element().props.showPhoto) handle_ = rt::listen(avatarPhotos().changes(), [this] {
        if (mounted()) setState();
      });
  }
  rt::ListenerHandle handle_;
};

}  // namespace

std::unique_ptr<StateBase> VelmoAvatar::createState() const { return std::make_unique<VelmoAvatarState>(); }

}  // namespace velmo::controls
