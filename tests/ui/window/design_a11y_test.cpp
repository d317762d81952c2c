// The gallery's design page in a window under a private session bus: a screen
// reader's view of it over AT-SPI (a python3 script with the Atspi bindings)
// finds its parts and controls by their labels and follows its route.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string designOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(DesignPageAccessibility, ScreenReaderReadsItsControlsByTheirLabels) {
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 90 " + designOutDir() + "/velmo_gallery --page design & gallery=$!; " +
                          "timeout 60 " VELMO_PYTHON3 " " VELMO_DESIGN_A11Y_SCRIPT "; rc=$?; kill $gallery 2>/dev/null; " +
                          "wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the design page's accessibility tree was not read as expected (see the output)";
}
