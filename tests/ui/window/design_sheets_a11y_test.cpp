// The gallery's page of sheets in a window under a private session bus: a
// screen reader's view of it over AT-SPI (a python3 script with the Atspi
// bindings) reads a confirmation's title as a heading and its buttons by
// their labels, and an input sheet's field as an entry with its hint; the
// real pointer opens and answers a confirmation, keys typed through the input
// method reach an input sheet and Enter confirms it, and a drag of the
// pointer pulls a sheet closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string sheetsOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(DesignSheetsAccessibility, ScreenReaderReadsTheSheets) {
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 90 " + sheetsOutDir() +
                          "/velmo_gallery --page design-sheets & gallery=$!; " +
                          "timeout 60 " VELMO_PYTHON3 " " VELMO_DESIGN_SHEETS_A11Y_SCRIPT
                          "; rc=$?; kill $gallery 2>/dev/null; wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the sheets page's accessibility tree was not read as expected (see the output)";
}
