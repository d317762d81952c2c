// The avatar editor's decisions: the stored choice read back into shape,
// colour and turn, the number each pick reports (none while the initial face
// is picked), the faces the swatches draw, and the swatches' labels.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screens/avatar_picker_screen_model.h"

using namespace velmo::screens;

TEST(AvatarChoiceModel, StoredChoicesReadBackIntoShapeColourAndTurn) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::optional<int> shape;
    int colour, turn;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, 0, 0},
                                         {1110, 1, 23, 2},  // colour 24, shape 2, turn 3
                                         {0, 0, 0, 0},
                                         {1151, 11, 23, 3}}) {
    AvatarChoiceModel m(c.stored);
    EXPECT_EQ(m.shape(), c.shape);
    EXPECT_EQ(m.colour(), c.colour);
    EXPECT_EQ(m.turn(), c.turn);
    EXPECT_EQ(m.choice(), c.stored) << "the stored number comes back unchanged";
    EXPECT_EQ(m.turnsShown(), c.stored.has_value());
  }
}

TEST(AvatarChoiceModel, PicksUnderTheInitialFaceWaitForAShape) {
  AvatarChoiceModel m(std::nullopt);
  m.pickColour(5);
  m.pickTurn(2);
  EXPECT_EQ(m.choice(), std::nullopt) << "the initial face stays reported";
  EXPECT_EQ(m.colourFace(7), 7 * 48 + 0 * 4 + 2) << "the colour swatches draw the first mark";
  m.pickShape(5);
  EXPECT_EQ(m.choice(), 5 * 48 + 5 * 4 + 2);
  m.pickInitial();
  EXPECT_EQ(m.choice(), std::nullopt);
  EXPECT_FALSE(m.turnsShown());
  EXPECT_EQ(m.turnFace(1), 5 * 48 + 5 * 4 + 1) << "the leaving turn block still draws the last shape";
  m.pickShape(3);
  EXPECT_EQ(m.turn(), 2) << "the turn chosen before comes back with the block";
  EXPECT_EQ(m.shapeFace(9), 5 * 48 + 9 * 4 + 2);
}

TEST(AvatarChoiceModel, SwatchLabels) {
  EXPECT_EQ(avatarOptionLabel("Shape", 3, 12), "Shape, 3 of 12");
  EXPECT_EQ(avatarOptionLabel("Colour", 24, 24), "Colour, 24 of 24");
  EXPECT_EQ(avatarOptionLabel("Turn", 1, 4), "Turn, 1 of 4");
}
