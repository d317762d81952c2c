// A chat's rain backdrop in a real window: it asks for frames at its paced
// rate while the window is in front, stops when the window is iconified (or
// withdrawn where no window manager iconifies) and moves again in front.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string atmosOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(AtmosWindow, RainAnimatesAtItsPacedRateAndStopsWhenTheWindowIsHidden) {
  const std::string cmd = "timeout 60 " + atmosOutDir() + "/velmo_gallery --atmos-clock";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the gallery's atmosphere clock check failed (see its lines above)";
}
