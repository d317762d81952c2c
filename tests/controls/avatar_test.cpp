// The generated avatar: seed bytes, the automatic face, the choice decoding
// of any whole number, the initial face's letter and initials, the palettes
// on both theme palettes, the marks and their turns, the large and small
// initial faces, the photo look through the photo store, and its absence from
// the screen-reader tree.
#include <gtest/gtest.h>

#include <cairo.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/avatar.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct AvatarTheme {
  explicit AvatarTheme(bool light) { WremColors::setLight(light); }
  ~AvatarTheme() { WremColors::resetForTesting(); }
};

// Every text the render tree below the view draws, in paint order.
void avatarTextsOf(RenderObject& ro, std::vector<std::string>& out) {
  if (auto* p = dynamic_cast<RenderParagraph*>(&ro)) out.push_back(p->plainText());
  ro.visitChildren([&](RenderObject& c) { avatarTextsOf(c, out); });
}
std::vector<std::string> avatarTexts(HeadlessHost& host) {
  std::vector<std::string> out;
  avatarTextsOf(host.view().renderView(), out);
  return out;
}

}  // namespace

TEST(AvatarSeed, BytesAreTheRunningHashOverUtf16Units) {
  const std::vector<std::uint8_t> abc = {44, 41, 12, 228, 202, 5, 37, 77, 11, 233, 71, 26, 0, 0, 0, 0};
  EXPECT_EQ(avatarSeedBytes("abc"), abc);
  EXPECT_EQ(avatarSeedBytes(""), std::vector<std::uint8_t>(16, 0));
  // A text of n units gives 4n bytes once past four units; the first byte
  // depends on the first unit only.
  EXPECT_EQ(avatarSeedBytes("abcdef").size(), 24u);
  EXPECT_EQ(avatarSeedBytes("a-zzz")[0], avatarSeedBytes("abc")[0]);
  // An astral character is two units: two hashes, eight bytes, then padding.
  const auto emoji = avatarSeedBytes("\xF0\x9F\x98\x80");
  EXPECT_EQ(emoji.size(), 16u);
  EXPECT_NE(emoji[4], 0);
  EXPECT_EQ(emoji[8], 0);
}

TEST(AvatarSeed, AutoFaceOfAbc) {
  EXPECT_EQ(autoFace("abc"), 1110);
  EXPECT_EQ(decodeAvatarChoice(1110), (AvatarChoice{23, 1, 2}));
  for (const char* id : {"", "amber-fox-river", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"}) {
    const int f = autoFace(id);
    EXPECT_GE(f, 0) << id;
    EXPECT_LT(f, avatarChoiceCount) << id;
  }
}

TEST(AvatarChoiceNumbers, DecodeAnyWholeNumber) {
  EXPECT_EQ(avatarPaletteCount, 24);
  EXPECT_EQ(avatarChoiceCount, 1152);
  struct Case {
    std::int64_t choice;
    AvatarChoice want;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},          // a real choice: palette 0, the ring, no turn
      {-1, {0, 0, 3}},         // two's complement low bits; quotients truncate toward zero
      {-5, {0, 11, 3}},
      {-48, {23, 0, 0}},
      {-49, {23, 0, 3}},
      {1151, {23, 11, 3}},
      {1152, {0, 0, 0}},       // the numbering wraps
      {49 * 48 + 7 * 4 + 1, {1, 7, 1}},
      {INT64_MAX, {static_cast<int>((INT64_MAX / 48) % 24), static_cast<int>((INT64_MAX / 4) % 12), 3}},
      {INT64_MIN, {static_cast<int>(((INT64_MIN / 48) % 24 + 24) % 24), static_cast<int>(((INT64_MIN / 4) % 12 + 12) % 12), 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeAvatarChoice(c.choice), c.want) << c.choice;
  }
}

TEST(AvatarInitials, LetterAndInitialsFromTheIdsPieces) {
  struct Case {
    const char* seed;
    const char* letter;
    const char* initials;
  };
  const Case cases[] = {
      {"amber-fox-river", "A", "AFR"},
      {"a--b", "A", "AB"},                         // an empty piece adds nothing
      {"", "?", ""},                               // no piece: the question mark
      {"-fox-river", "?", "FR"},                   // an empty first piece
      {"one-two-three-four", "O", "OTT"},          // pieces after the third are not read
      {"\xC3\xA9t\xC3\xA9-x", "\xC3\x89", "\xC3\x89X"},  // é upper-cases to É
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD8\xB3", "\xD8\xB3"},  // Arabic has no case
      {"\xE6\x9D\xB1\xE4\xBA\xAC-\xE5\xA4\xA7", "\xE6\x9D\xB1", "\xE6\x9D\xB1\xE5\xA4\xA7"},
      {"\xF0\x9F\x98\x80-x", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80X"},  // a whole astral character, never half of it
  };
  for (const Case& c : cases) {
    const InitialFace f = initialFaceOf(c.seed);
    EXPECT_EQ(f.letter, c.letter) << c.seed;
    EXPECT_EQ(f.initials, c.initials) << c.seed;
  }
  EXPECT_EQ(initialFaceOf("").palette, 0);
  EXPECT_EQ(initialFaceOf("abc").palette, 20);
  EXPECT_EQ(initialFaceOf("a-river").palette, 20);
}

TEST(AvatarPalettes, FollowTheLightAndTheDarkPalette) {
  struct Want {
    bool light;
    std::uint32_t ink, surface3, line2, text, violet, rose, green, yellow, yellowDeep;
  };
  const Want wants[] = {
      {false, 0xFF0D0B09, 0xFF2A251F, 0xFF3D3629, 0xFFF5F1EA, 0xFFA78BFA, 0xFFF472B6, 0xFF34D399, 0xFFF59E0B, 0xFFD97706},
      {true, 0xFFF2ECDF, 0xFFD8CEB9, 0xFFBAAC90, 0xFF1C1813, 0xFF6F4FD1, 0xFFCE3F84, 0xFF0E9D6C, 0xFFA55F06, 0xFF8F5205},
  };
  for (const Want& w : wants) {
    AvatarTheme theme(w.light);
    // The accent never moves the faces: yellow and yellowDeep are the fixed tones.
    WremColors::setAccent(WremAccent::blue);
    const auto p = avatarPalettes();
    SCOPED_TRACE(w.light ? "light" : "dark");
    EXPECT_EQ(p[0], (AvatarPalette{Color(w.ink), Color(w.yellowDeep), Color(w.text), Color(w.yellow)}));
    EXPECT_EQ(p[2], (AvatarPalette{Color(w.ink), Color(w.rose), Color(w.text), Color(w.green)}));
    EXPECT_EQ(p[8], (AvatarPalette{Color(w.surface3), Color(w.violet), Color(w.text), Color(w.rose)}));
    EXPECT_EQ(p[11], (AvatarPalette{Color(w.line2), Color(w.yellowDeep), Color(w.text), Color(w.violet)}));
    EXPECT_EQ(p[13], (AvatarPalette{Color(w.yellowDeep), Color(w.rose), Color(w.ink), Color(w.text)}));
    EXPECT_EQ(p[23], (AvatarPalette{Color(w.green), Color(w.violet), Color(w.ink), Color(w.text)}));
    for (int i = 0; i < avatarPaletteCount; ++i) EXPECT_EQ(p[i].glyph, i < 13 ? Color(w.text) : Color(w.ink)) << i;
  }
}

namespace {
// A mark drawn alone on a 100 × 100 square; whether a point is inked.
struct MarkPicture {
  MarkPicture(int mark, int turn) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t* cr = cairo_create(surface);
    Canvas canvas(cr);
    AvatarMarkPainter(mark, turn, Color(0xFF000000)).paint(canvas, {100, 100});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~MarkPicture() { cairo_surface_destroy(surface); }
  bool inked(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return (reinterpret_cast<const std::uint32_t*>(row)[x] >> 24) > 128;
  }
  cairo_surface_t* surface;
};
}  // namespace

TEST(AvatarMarks, QuarterTurnsAreClockwiseAboutTheCentre) {
  // The triangle's apex sits at (c, c − r) = (50, 24); each quarter turn moves it clockwise.
  struct Case {
    int turn;
    int x, y;
  };
  const Case apexes[] = {{0, 50, 24}, {1, 76, 50}, {2, 50, 76}, {3, 24, 50}};
  for (const Case& c : apexes) {
    MarkPicture pic(3, c.turn);
    EXPECT_TRUE(pic.inked(c.x, c.y)) << "turn " << c.turn;
    for (const Case& other : apexes) {
      if (other.turn != c.turn && other.turn != (c.turn + 2) % 4) {
        EXPECT_FALSE(pic.inked(other.x, other.y)) << "turn " << c.turn << " inks the apex of turn " << other.turn;
      }
    }
  }
  // Dots: three dots with the middle one raised; the ring and dot has its dot in the centre.
  MarkPicture dots(6, 0);
  EXPECT_TRUE(dots.inked(50, 45));
  EXPECT_TRUE(dots.inked(31, 56));
  EXPECT_FALSE(dots.inked(50, 56));
  MarkPicture ringDot(10, 0);
  EXPECT_TRUE(ringDot.inked(50, 50));
  EXPECT_TRUE(ringDot.inked(76, 50));
  EXPECT_FALSE(MarkPicture(0, 0).inked(50, 50)) << "the plain ring has no dot";
  // Every mark draws something; none outside the twelve does.
  for (int m = 0; m < avatarMarkCount; ++m) {
    const MarkShape s = avatarMarkShape(m, 100);
    EXPECT_TRUE(!s.strokes.empty() || !s.dots.empty()) << m;
  }
}

TEST(AvatarMarks, RepaintOnlyWhenMarkTurnOrColourChange) {
  const AvatarMarkPainter a(3, 1, Color(0xFF112233));
  EXPECT_FALSE(AvatarMarkPainter(3, 1, Color(0xFF112233)).shouldRepaint(a));
  EXPECT_TRUE(AvatarMarkPainter(4, 1, Color(0xFF112233)).shouldRepaint(a));
  EXPECT_TRUE(AvatarMarkPainter(3, 2, Color(0xFF112233)).shouldRepaint(a));
  EXPECT_TRUE(AvatarMarkPainter(3, 1, Color(0xFF112234)).shouldRepaint(a));
}

TEST(AvatarFaces, LargeFacesAddTheUnderlineAndInitials) {
  AvatarTheme theme(false);
  for (double size : {40.0, 39.9}) {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({120, 120});
    host.setRoot(center(make<VelmoAvatar>({.seed = "amber-fox-river", .size = size})));
    host.settle();
    const auto texts = avatarTexts(host);
    if (size >= 40) {
      EXPECT_EQ(texts, (std::vector<std::string>{"A", "AFR"}));
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{"A"}));
    }
  }
}

TEST(AvatarFaces, DiscShowsTheGradientAndFollowsThePalette) {
  for (bool light : {false, true}) {
    AvatarTheme theme(light);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({96, 96});
    // Choice 0: palette 0, from ink at the top left to yellowDeep at the bottom right.
    host.setRoot(coloredBox(WremColors::surface(),
                            make<Align>({.alignment = Alignment::topLeft,
                                         .child = make<VelmoAvatar>({.seed = "x", .size = 96, .choice = 0})})));
    host.settle();
    const Color nearStart = host.pixel(20, 20), nearEnd = host.pixel(76, 76);
    const Color ink = WremColors::ink(), deep = WremColors::yellowDeep();
    auto closer = [](Color c, Color to, Color other) {
      auto d = [](Color a, Color b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
      };
      return d(c, to) < d(c, other);
    };
    EXPECT_TRUE(closer(nearStart, ink, deep)) << nearStart.hex();
    EXPECT_TRUE(closer(nearEnd, deep, ink)) << nearEnd.hex();
    EXPECT_EQ(host.pixel(2, 2), WremColors::surface()) << "clipped to a circle";
  }
}

namespace {
// A photo store of the test: one photo per seed, drawn as a box of the photo's first byte's shade.
class FakeFacePhotos final : public AvatarPhotos {
 public:
  rt::Notifier& changes() override { return changes_; }
  std::shared_ptr<const std::vector<std::uint8_t>> photoOf(const std::string& seed) override {
    ++asked;
    return seed == seedWithPhoto ? photo : nullptr;
  }
  El photoFace(std::shared_ptr<const std::vector<std::uint8_t>>, double size, El) override {
    return sizedBox(size, size, coloredBox(Color(0xFF00FF00)));
  }
  void set(std::shared_ptr<const std::vector<std::uint8_t>> p) {
    photo = std::move(p);
    changes_.notifyListeners();
  }
  std::string seedWithPhoto = "amber-fox-river";
  std::shared_ptr<const std::vector<std::uint8_t>> photo;
  int asked = 0;
  rt::Notifier changes_;
};
struct InstalledFacePhotos {
  explicit InstalledFacePhotos(AvatarPhotos* p) { installAvatarPhotos(p); }
  ~InstalledFacePhotos() { installAvatarPhotos(nullptr); }
};
}  // namespace

TEST(AvatarPhotoLook, CrossFadesInAndOutAndIsNeverAskedWithoutShowPhoto) {
  AvatarTheme theme(false);
  FakeFacePhotos photos;
  InstalledFacePhotos installed(&photos);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 100});
  host.setRoot(Row({.children = {make<VelmoAvatar>({.seed = "amber-fox-river", .size = 96, .showPhoto = true}),
                                 make<VelmoAvatar>({.seed = "amber-fox-river", .size = 96})}}));
  host.settle();
  const Color green(0xFF00FF00);
  EXPECT_NE(host.pixel(48, 48), green) << "no photo yet: the drawn face";
  photos.set(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
  host.advance(130);
  const Color mid = host.pixel(48, 48);
  EXPECT_NE(mid, green) << "half way through the 260 ms cross-fade";
  host.advance(200);
  EXPECT_EQ(host.pixel(48, 48), green);
  EXPECT_NE(host.pixel(148, 48), green) << "without showPhoto a stored photo never shows";
  photos.set(nullptr);
  host.settle();
  EXPECT_NE(host.pixel(48, 48), green) << "a removed photo fades back to the drawn face";
  // Only the face that asks for photos consults the store.
  const int before = photos.asked;
  host.setRoot(make<VelmoAvatar>({.seed = "amber-fox-river", .size = 96}));
  host.settle();
  EXPECT_EQ(photos.asked, before);
}

TEST(AvatarPhotoLook, TheDefaultStoreHasNoPhoto) {
  EXPECT_TRUE(rt::isNotYet(avatarPhotos()));
  EXPECT_EQ(avatarPhotos().photoOf("amber-fox-river"), nullptr);
}

TEST(AvatarFaces, HiddenFromScreenReaders) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 100});
  host.setRoot(Row({.children = {make<VelmoAvatar>({.seed = "amber-fox-river", .size = 96}),
                                 make<VelmoAvatar>({.seed = "amber", .size = 28, .choice = 17, .showPhoto = true})}}));
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("A"));
  EXPECT_FALSE(host.rectOfLabel("AFR"));
  EXPECT_TRUE(a11y::semanticsTree(host.view()).empty());
}
