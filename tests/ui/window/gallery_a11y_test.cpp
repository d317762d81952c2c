// The gallery under a private session bus: a screen reader's view of it over
// AT-SPI (a python3 script with the Atspi bindings) finds the page's buttons
// by name, presses one and sees the page it opens and the toast.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string galleryOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(GalleryAccessibility, ScreenReaderReadsThePageAndPressesItsButtons) {
  // GTK loads its AT-SPI bridge unless told not to; the session bus starts the accessibility bus on demand.
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 90 " + galleryOutDir() + "/velmo_gallery & gallery=$!; " +
                          "timeout 60 " VELMO_PYTHON3 " " VELMO_A11Y_SCRIPT "; rc=$?; kill $gallery 2>/dev/null; " +
                          "wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the accessibility tree of the gallery was not read as expected (see the output)";
}
