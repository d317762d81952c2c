// The full-screen viewers in the real program (development start) over the
// chats fixture's media chat, an album of three pictures and a video and a
// video alone: a click on a cell flies the picture into the album viewer,
// Right pages on, a screen reader reads the counter and the buttons, the
// video page says that it cannot play here, Escape closes and the window is
// no longer kept secret; the lone video opens the panel that offers another
// app and a close.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

constexpr unsigned kViewerRight = 0xff53, kViewerEscape = 0xff1b;

bool viewerKey(WindowDriver& app, unsigned keyval) {
  return app.send({{"cmd", "key"}, {"key", keyval}, {"modifiers", 0}}).value("ok", false);
}

int secrecy(WindowDriver& app) { return app.send({{"cmd", "secrecy"}}).value("forces", -1); }

bool viewerGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(ViewersWindow, TheAlbumAndTheVideoViewerOverTheMediaChat) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Groups", 240000)) << "the fixture's chat list";

  // The media chat is the newest after the pinned ones: the list is scrolled
  // until its row is in the window.
  bool opened = false;
  for (int round = 0; round < 8 && !opened; ++round) {
    const atspi::Tree list = atspi::read(app, {});
    const auto rows = list.starting("Mira Media", "push button");
    if (!rows.empty() && rows.front()->y + rows.front()->h < 700) {
      ASSERT_TRUE(app.click(rows.front()->midX(), rows.front()->midY()));
      opened = true;
      break;
    }
    const auto anchor = list.starting("Archived", "push button");
    ASSERT_FALSE(anchor.empty()) << list.text();
    app.send({{"cmd", "scroll"}, {"x", anchor.front()->midX()}, {"y", 600}, {"dx", 0}, {"dy", 120}});
    pause(800);
  }
  ASSERT_TRUE(opened) << "the media chat's row";

  auto cell = app.findSettled("Photo, 1 of 4", 20000);
  app.screenshot("viewers-chat");
  ASSERT_TRUE(cell) << "the album's grid\n" << atspi::read(app, {}).text();
  EXPECT_EQ(secrecy(app), 0);
  ASSERT_TRUE(app.click(cell->x + cell->w / 2, cell->y + cell->h / 2));
  // Frames of the opening: the picture flies from its cell.
  ASSERT_TRUE(app.find("1 of 4", 10000)) << "the counter";
  for (int shot = 1; shot <= 4; ++shot) {
    app.screenshot("viewers-album-flight-" + std::to_string(shot));
    pause(40);
  }
  pause(800);
  app.screenshot("viewers-album");
  EXPECT_EQ(secrecy(app), 1) << "an album with a video keeps the window secret";

  ASSERT_TRUE(viewerKey(app, kViewerRight));
  ASSERT_TRUE(app.find("2 of 4", 10000)) << "Right pages on";
  pause(600);
  app.screenshot("viewers-album-second");
  const atspi::Tree t = atspi::read(app, {"2 of 4", "Close", "Previous", "Next"});
  EXPECT_EQ(t.status, 0) << t.text();
  EXPECT_FALSE(t.named("2 of 4").empty()) << t.text();
  EXPECT_FALSE(t.named("Close", "push button").empty()) << t.text();
  EXPECT_FALSE(t.named("Previous", "push button").empty()) << t.text();
  EXPECT_FALSE(t.named("Next", "push button").empty()) << t.text();

  ASSERT_TRUE(viewerKey(app, kViewerRight));
  ASSERT_TRUE(app.find("3 of 4", 10000));
  ASSERT_TRUE(viewerKey(app, kViewerRight));
  ASSERT_TRUE(app.find("4 of 4", 10000));
  EXPECT_TRUE(app.find("This computer can't play this video here.", 10000)) << "the video page";
  pause(600);
  app.screenshot("viewers-album-video");

  ASSERT_TRUE(viewerKey(app, kViewerEscape));
  EXPECT_TRUE(viewerGone(app, "4 of 4"));
  pause(600);
  EXPECT_EQ(secrecy(app), 0) << "the secrecy ends with the viewer";
  app.screenshot("viewers-closed");

  // The lone video: its bubble opens the viewer's panel.
  const atspi::Tree chat = atspi::read(app, {});
  const auto videos = chat.starting("Video, ");
  ASSERT_FALSE(videos.empty()) << chat.text();
  ASSERT_TRUE(app.click(videos.back()->midX(), videos.back()->midY()));
  ASSERT_TRUE(app.find("Open in another app", 10000)) << "the panel";
  auto close = app.findSettled("Close", 5000);
  ASSERT_TRUE(close);
  EXPECT_EQ(secrecy(app), 1);
  app.screenshot("viewers-video-panel");
  ASSERT_TRUE(app.click(close->x + close->w / 2, close->y + close->h / 2));
  EXPECT_TRUE(viewerGone(app, "Open in another app"));
  pause(600);
  EXPECT_EQ(secrecy(app), 0);

  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
