// Sending a picture in the real program (development start) over the chats
// fixture: the attach sheet's "Pictures", answered by the open dialog, opens
// the review screen; a screen reader reads its title, the caption field, the
// protection switch and Send; Send puts the picture in the chat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;

namespace {

// A picture made by the outside encoders, with a comment the cleaning takes out.
std::string madePicture(const std::string& name, const char* plasma) {
  const std::string p = "/tmp/velmo-send-window-" + std::to_string(::getpid()) + "-" + name;
  const std::string cmd = std::string("convert -size 640x480 plasma:") + plasma +
                          " -seed 5 -set comment 'taken at home' " + p;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return p;
}

bool pickNext(WindowDriver& app, const std::string& path) {
  const auto r = app.send({{"cmd", "appCall"}, {"name", "pickNext"}, {"arg", path}});
  if (!r.value("ok", false)) return false;
  const auto answer = r.value("done", false) ? r["answer"] : app.hostAnswer(r.value("id", 0), 10000);
  return answer.value("kind", "") == "ok";
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(MediaSendWindow, PicturesPickedInAChatAreReviewedAndSent) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(desk::openFixtureChat(app, "Ana Berg")) << "the fixture's chat";
  ASSERT_TRUE(app.find("Record a voice note", 30000)) << "the chat, ready for media";

  const std::string picture = madePicture("picked.jpg", "red-yellow");
  ASSERT_TRUE(pickNext(app, picture));
  ASSERT_TRUE(desk::press(app, "Attach a photo"));
  ASSERT_TRUE(desk::press(app, "Pictures")) << "the attach sheet\n" << atspi::read(app, {}).text();
  ASSERT_TRUE(app.find("Send photo", 20000)) << "the review screen\n" << atspi::read(app, {}).text();
  pause(700);
  app.screenshot("media-send-review");
  const atspi::Tree t = atspi::read(app, {"Send photo", "Send"});
  ASSERT_EQ(t.status, 0) << t.text();
  EXPECT_FALSE(t.named("Send", "push button").empty()) << t.text();
  EXPECT_FALSE(t.named("Protect from screenshots").empty()) << t.text();
  EXPECT_FALSE(t.starting("Add a caption").empty()) << "the caption field\n" << t.text();

  ASSERT_TRUE(desk::press(app, "Send"));
  EXPECT_TRUE(desk::vanished(app, "Send photo")) << "the review screen closes on Send";
  ASSERT_TRUE(app.find("Record a voice note", 20000)) << "back in the chat";
  pause(1500);
  app.screenshot("media-send-sent");
  const atspi::Tree chat = atspi::read(app, {"Record a voice note"});
  EXPECT_FALSE(chat.starting("Photo").empty()) << "the picture in the chat\n" << chat.text();
  // The picked file is the user's own: it stays where it was.
  EXPECT_TRUE(std::filesystem::exists(picture));
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
  std::filesystem::remove(picture);
}
