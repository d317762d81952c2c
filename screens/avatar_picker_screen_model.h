#pragma once
// The decisions of the avatar editor, apart from its drawing: the shape (or
// the initial face), the colour and the turn of the own face, read from a
// stored choice number (colour × 48 + shape × 4 + turn), the number each pick
// reports, and the screen-reader labels of the swatches.
#include <cstdint>
#include <optional>
#include <string>

namespace velmo::screens {

inline constexpr int kAvatarShapes = 12, kAvatarColours = 24, kAvatarTurns = 4;

class AvatarChoiceModel {
 public:
  explicit AvatarChoiceModel(std::optional<std::int64_t> stored);

  // The choice the editor reports: none while the initial face is picked.
  std::optional<std::int64_t> choice() const;
  // The face a swatch draws.
  std::int64_t shapeFace(int shape) const { return std::int64_t(colour_) * 48 + shape * 4 + turn_; }
  std::int64_t colourFace(int colour) const { return std::int64_t(colour) * 48 + shape_.value_or(0) * 4 + turn_; }
  std::int64_t turnFace(int turn) const { return std::int64_t(colour_) * 48 + shape_.value_or(lastShape_) * 4 + turn; }

  void pickInitial() { shape_.reset(); }
  void pickShape(int shape);
  void pickColour(int colour) { colour_ = colour; }
  void pickTurn(int turn) { turn_ = turn; }

  const std::optional<int>& shape() const { return shape_; }
  int colour() const { return colour_; }
  int turn() const { return turn_; }
  int lastShape() const { return lastShape_; }
  bool turnsShown() const { return shape_.has_value(); }

 private:
  std::optional<int> shape_;
  int lastShape_ = 0, turn_ = 0, colour_ = 0;
};

// "Shape, 3 of 12" in the interface language.
std::string avatarOptionLabel(const std::string& kind, int position, int total);

}  // namespace velmo::screens
