// The gallery's toasts-and-menus page in a window under a private session bus,
// driven over AT-SPI by a python3 script: menus at the pointer and from the
// keyboard, their rows and states, the toast's announcement and the real
// clipboard's sensitive copy (screenshots in the output folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string menusOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(MenusPageWindow, MenusToastAndClipboardOverAtspi) {
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 90 " + menusOutDir() +
                          "/velmo_gallery --page design-menus & gallery=$!; timeout 80 " VELMO_PYTHON3
                          " " VELMO_MENUS_A11Y_SCRIPT " " + menusOutDir() +
                          "; rc=$?; kill $gallery 2>/dev/null; wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the menus page was not driven as expected (see the output)";
}
