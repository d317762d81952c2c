// The gallery's text helpers' page in a window under a private session bus:
// with the accessibility bus saying a screen reader runs, its arrivals are
// announced and a reader over AT-SPI hears the announcement event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string textPageOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(DesignTextPageAccessibility, ArrivalsAreAnnouncedToTheScreenReader) {
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 90 " + textPageOutDir() +
                          "/velmo_gallery --page design-text & gallery=$!; " +
                          "timeout 60 " VELMO_PYTHON3 " " VELMO_DESIGN_TEXT_A11Y_SCRIPT "; rc=$?; kill $gallery 2>/dev/null; " +
                          "wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the announcement of arrivals did not reach the reader (see the output)";
}
