// A chat's backdrop value and the veil over a wallpaper photo: equality holds
// the very same photo, sameAs also equal bytes; the veil is the least opacity
// in 0.4 .. 0.86 at which the photo's dark part (light palette) or light part
// (dark palette) becomes readable under the base colour, 0.6 without samples.
#include <gtest/gtest.h>

#include "controls/chat_backdrop.h"

namespace velmo::controls {
namespace {

TEST(ChatWallTest, EqualityHoldsTheSamePhotoAndSameAsEqualBytes) {
  auto photo = std::make_shared<const PhotoBytes>(PhotoBytes{0xff, 0xd8, 1, 2, 3});
  auto copy = std::make_shared<const PhotoBytes>(*photo);
  auto other = std::make_shared<const PhotoBytes>(PhotoBytes{0xff, 0xd8, 1, 2, 4});
  auto empty = std::make_shared<const PhotoBytes>();
  struct Case {
    const char* name;
    ChatWall a, b;
    bool equal, same;
  };
  const Case cases[] = {
      {"both plain", {}, {}, true, true},
      {"one atmosphere", {Atmo::none, nullptr}, {Atmo::dusk, nullptr}, false, false},
      {"the same atmosphere", {Atmo::dusk, nullptr}, {Atmo::dusk, nullptr}, true, true},
      {"equal bytes, other atmospheres", {Atmo::dusk, photo}, {Atmo::moss, copy}, false, false},
      {"the very same photo", {Atmo::none, photo}, {Atmo::none, photo}, true, true},
      {"equal bytes, separate photos", {Atmo::none, photo}, {Atmo::none, copy}, false, true},
      {"other bytes", {Atmo::none, photo}, {Atmo::none, other}, false, false},
      {"a photo and none", {Atmo::none, photo}, {Atmo::none, nullptr}, false, false},
      {"an empty photo and none", {Atmo::none, empty}, {Atmo::none, nullptr}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a.sameAs(c.b), c.same);
    EXPECT_EQ(c.b.sameAs(c.a), c.same) << "sameAs is symmetric";
  }
}

std::vector<Color> samplesOf(int dark, int light, Color darkColour = Color(0xFF000000),
                             Color lightColour = Color(0xFFFFFFFF)) {
  std::vector<Color> s(static_cast<std::size_t>(dark), darkColour);
  s.insert(s.end(), static_cast<std::size_t>(light), lightColour);
  return s;
}

TEST(VeilTest, TheLeastReadableOpacityInItsRange) {
  // The design's ink under each palette.
  const Color lightInk(0xFFF2ECDF), darkInk(0xFF0D0B09);
  struct Case {
    const char* name;
    std::optional<std::vector<Color>> samples;
    Color base;
    bool light;
    double want;
  };
  const Case cases[] = {
      {"no samples", std::nullopt, lightInk, true, 0.6},
      {"no pixel", std::vector<Color>{}, darkInk, false, 0.6},
      {"white under the light palette", samplesOf(0, 64), lightInk, true, 0.4},
      {"black under the dark palette", samplesOf(64, 0), darkInk, false, 0.4},
      // A base too dim to make black readable even at the most.
      {"black under a dim light base", samplesOf(64, 0), Color(0xFFD0D0D0), true, 0.86},
      {"white under a dim dark base", samplesOf(0, 64), Color(0xFF505050), false, 0.86},
      // Between the two: the least opacity found readable.
      {"black under the light palette", samplesOf(64, 0), lightInk, true, 0.827783},
      {"white under the dark palette", samplesOf(0, 64), darkInk, false, 0.762032},
      {"one mid grey, light", std::vector<Color>{Color(0xFF808080)}, lightInk, true, 0.624488},
      {"one mid grey, dark", std::vector<Color>{Color(0xFF808080)}, darkInk, false, 0.503078},
      // The light palette reads the sample a tenth up from the darkest: of 64,
      // the seventh.
      {"seven dark of 64, light", samplesOf(7, 57), lightInk, true, 0.827783},
      {"six dark of 64, light", samplesOf(6, 58), lightInk, true, 0.4},
      // The dark palette reads the one nine tenths up: of 64, the 58th.
      {"seven light of 64, dark", samplesOf(57, 7), darkInk, false, 0.762032},
      {"six light of 64, dark", samplesOf(58, 6), darkInk, false, 0.4},
      // Order does not matter; alpha is not looked at.
      {"light first", samplesOf(0, 1, Color(0xFF000000), Color(0x00FFFFFF)), lightInk, true, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(veilFor(c.samples, c.base, c.light), c.want, 1e-5);
  }
  // Shuffled samples give the same veil.
  std::vector<Color> mixed = samplesOf(7, 57);
  std::swap(mixed.front(), mixed.back());
  std::swap(mixed[3], mixed[40]);
  EXPECT_NEAR(veilFor(mixed, lightInk, true), 0.827783, 1e-5);
}

}  // namespace
}  // namespace velmo::controls
