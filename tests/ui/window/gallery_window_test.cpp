// The gallery in a real window: input through GDK reaches the toolkit, and
// the window's picture shows the page.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {
std::string outDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(GalleryWindow, ClicksAndKeysReachTheToolkitAndThePageIsDrawn) {
  const std::filesystem::path shots = std::filesystem::path(outDir()).parent_path() / "tests" / "screenshots";
  std::filesystem::create_directories(shots);
  const std::string shot = (shots / "ui-gallery-window.png").string();
  std::filesystem::remove(shot);
  const std::string cmd = "timeout 60 " + outDir() + "/velmo_gallery --selftest --screenshot " + shot;
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  ASSERT_EQ(WEXITSTATUS(rc), 0) << "the gallery's self test failed";

  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(shot.c_str(), &err);
  ASSERT_NE(pb, nullptr) << (err ? err->message : "no picture");
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  EXPECT_GE(w, 1280);
  EXPECT_GE(h, 720);
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  std::set<int> colours;
  int bright = 0;
  for (int y = 0; y < h; y += 3) {
    for (int x = 0; x < w; x += 3) {
      const guchar* p = px + y * stride + x * n;
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
    }
  }
  g_object_unref(pb);
  EXPECT_GT(colours.size(), 200u) << "a page of text, gradients and shadows has many colours";
  EXPECT_GT(bright, 100) << "its text is drawn";
}

// The link text page in a real window: a mouse drag over the selectable
// bubble selects its words and Ctrl+C puts them on the clipboard (the gallery
// drives itself and checks the clipboard; the window is saved).
TEST(GalleryWindow, AMouseDragSelectsBubbleWordsAndCtrlCCopiesThem) {
  const std::filesystem::path shots = std::filesystem::path(outDir()).parent_path() / "tests" / "screenshots";
  std::filesystem::create_directories(shots);
  const std::string shot = (shots / "ui-gallery-select-copy.png").string();
  std::filesystem::remove(shot);
  const std::string cmd = "timeout 60 " + outDir() + "/velmo_gallery --select-copy --screenshot " + shot;
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the words were not selected and copied";
  EXPECT_TRUE(std::filesystem::exists(shot));
}
