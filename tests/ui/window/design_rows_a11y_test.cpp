// The gallery's page of rows, bars and faces in a window under a private
// session bus: a screen reader's view of it over AT-SPI (a python3 script with
// the Atspi bindings) reads each switch as one toggle with its state, the
// labelled bar as a live region with its value, and the buttons by their labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string rowsOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(DesignRowsAccessibility, ScreenReaderReadsSwitchesBarAndButtons) {
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 90 " + rowsOutDir() + "/velmo_gallery --page design-rows & gallery=$!; " +
                          "timeout 60 " VELMO_PYTHON3 " " VELMO_DESIGN_ROWS_A11Y_SCRIPT "; rc=$?; kill $gallery 2>/dev/null; " +
                          "wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the rows page's accessibility tree was not read as expected (see the output)";
}
