// A chat's wall from its stored rows: the atmosphere by its exact name, the
// photo from the wallpaper row, a photo winning in the backdrop.
#include <gtest/gtest.h>

#include "app/chat_walls.h"

namespace velmo::app {
namespace {

using controls::Atmo;

TEST(ChatWalls, TheStoredNameAndPhotoMakeTheWall) {
  struct Case {
    std::optional<std::string> atmosphere;
    std::optional<db::Blob> photo;
    Atmo atmo;
    bool hasPhoto;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, Atmo::none, false},
      {"lateNight", std::nullopt, Atmo::lateNight, false},
      {"Rain", std::nullopt, Atmo::none, false},
      {"photo", db::Blob{0xFF, 0xD8, 0xFF}, Atmo::none, true},
      {"image:wallpapers/wp_1.jpg", std::nullopt, Atmo::none, false},
      {"snow", db::Blob{}, Atmo::snow, false},
      {"dusk", db::Blob{1}, Atmo::dusk, true},
  };
  for (const Case& c : cases) {
    const controls::ChatWall w = chatWallFrom(c.atmosphere, c.photo);
    EXPECT_EQ(w.atmo, c.atmo) << c.atmosphere.value_or("(none)");
    EXPECT_EQ(bool(w.photo), c.hasPhoto) << c.atmosphere.value_or("(none)");
    if (c.hasPhoto) {
      EXPECT_EQ(*w.photo, *c.photo);
    }
  }
}

}  // namespace
}  // namespace velmo::app
