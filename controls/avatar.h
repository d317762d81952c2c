#pragma once
// The generated avatar: the circular face that stands for an identity on every
// screen. Without a picture the face is drawn from the id alone (the initial
// face: a two-colour disc with the id's first letter), or from an avatar
// choice number (the marked face: one of twelve line marks in one of 24
// palettes, turned by quarter turns). With showPhoto, the photo stored for the
// id shows instead when the photo store holds one (AvatarPhotos).
//
// The palettes are built from the theme's colours each time they are asked
// for, so every face follows a palette switch. The face is never read by
// screen readers: the row or button around it carries the label.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/theme_colors.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/element.h"

namespace velmo::controls {

// The proportions of the faces, as fractions of the disc's diameter.
struct AvatarLook {
  static constexpr double largeFrom = 40;          // a face this wide or wider is large
  static constexpr double letterLarge = 0.52;      // the letter's size on a large face
  static constexpr double letterSmall = 0.46;      // and on a small one (centred)
  static constexpr double letterTop = 0.14;        // the large face's letter from the top
  static constexpr double underlineWidth = 0.3;    // the large face's underline
  static constexpr double underlineHeight = 0.7;   // logical pixels
  static constexpr double underlineAlpha = 0.7;
  static constexpr double underlineBottom = 0.27;  // above the disc's bottom
  static constexpr double initialsSize = 0.105;
  static constexpr double initialsLetter = 0.025;
  static constexpr double initialsBottom = 0.12;   // above the disc's bottom
  static constexpr int letterWeight = 500;
  // The marks.
  static constexpr double markRadius = 0.26;
  static constexpr double markStroke = 0.085;
};

// One palette of the faces: the gradient from start (top left) to end (bottom
// right), the glyph (the letter or the mark) and the trim (the large initial
// face's underline and initials).
struct AvatarPalette {
  Color start, end, glyph, trim;
  bool operator==(const AvatarPalette&) const = default;
};

inline constexpr int avatarPaletteCount = 24;
inline constexpr int avatarMarkCount = 12;
inline constexpr int avatarChoiceCount = avatarPaletteCount * 48;  // 1,152

// The 24 palettes on the palette in force (built anew at each call).
std::array<AvatarPalette, avatarPaletteCount> avatarPalettes();

// A choice number's parts. Any whole number decodes: the turn is its low two
// bits (two's complement), the mark and the palette the truncated quotients
// by 4 and 48, taken modulo 12 and 24 with a non-negative remainder.
struct AvatarChoice {
  int palette = 0, mark = 0, turn = 0;
  bool operator==(const AvatarChoice&) const = default;
};
AvatarChoice decodeAvatarChoice(std::int64_t choice);

// The seed bytes of a text: a running 32-bit FNV-1a over its UTF-16 code
// units, the four bytes of the hash after each unit (least significant
// first), padded with zeros to at least 16 bytes.
std::vector<std::uint8_t> avatarSeedBytes(std::string_view text);

// The choice a new identity gets: the low 24 bits of the final hash of
// "face:" + id, modulo avatarChoiceCount.
int autoFace(std::string_view id);

// What the initial face of a seed shows: its palette number, the letter (the
// first character of the first "-" piece, upper-cased, or "?") and the
// initials (the first character of pieces 0, 1 and 2, upper-cased, skipping
// empty or missing pieces).
struct InitialFace {
  int palette = 0;
  std::string letter;
  std::string initials;
  bool operator==(const InitialFace&) const = default;
};
InitialFace initialFaceOf(std::string_view seed);

// The strokes and dots of one mark on a square of side s, before its turn.
struct MarkShape {
  ui::Path strokes;                                 // drawn with the stroke pen
  std::vector<std::pair<ui::Offset, double>> dots;  // filled circles: centre, radius
};
MarkShape avatarMarkShape(int mark, double s);

// Draws one of the twelve marks, turned clockwise by quarter turns about the
// square's centre, in one colour.
class AvatarMarkPainter final : public ui::CustomPainter {
 public:
  AvatarMarkPainter(int mark, int turn, Color colour) : mark(mark), turn(turn), colour(colour) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  int mark, turn;
  Color colour;
};

// The photo store the faces read (photoBook, PhotoBook.of, photoImage live with
// the media layer). The default has no photo, so the drawn face shows.
class AvatarPhotos {
 public:
  virtual ~AvatarPhotos() = default;
  // Fires whenever a stored photo comes, changes or goes.
  virtual rt::Notifier& changes() = 0;
  // The photo stored for a seed; null when there is none.
  virtual std::shared_ptr<const std::vector<std::uint8_t>> photoOf(const std::string& seed) = 0;
  // The photo shown in a size × size circle, the fallback while it cannot be decoded.
  virtual ui::El photoFace(std::shared_ptr<const std::vector<std::uint8_t>> bytes, double size, ui::El fallback) = 0;
};

class NotYetAvatarPhotos final : public AvatarPhotos, public rt::NotYet {
 public:
  NotYetAvatarPhotos() : rt::NotYet("AvatarPhotos") {}
  rt::Notifier& changes() override { return changes_; }
  std::shared_ptr<const std::vector<std::uint8_t>> photoOf(const std::string&) override;
  ui::El photoFace(std::shared_ptr<const std::vector<std::uint8_t>>, double, ui::El fallback) override;

 private:
  rt::Notifier changes_;
};

// The photo store in use (the not-yet one until one is installed); installing
// none goes back to the default. The store outlives the faces that read it.
AvatarPhotos& avatarPhotos();
void installAvatarPhotos(AvatarPhotos* photos);

class VelmoAvatar final : public ui::StatefulElement {
 public:
  struct Props {
    std::string seed;
    double size = 0;
    std::optional<std::int64_t> choice;  // none: the initial face
    bool showPhoto = false;
  };
  explicit VelmoAvatar(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The drawn faces alone (no photo), as VelmoAvatar shows them.
ui::El initialAvatar(const std::string& seed, double size);
ui::El markedAvatar(std::int64_t choice, double size);

}  // namespace velmo::controls
