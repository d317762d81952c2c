// Profile photos in the real program (development start with the chats
// fixture): a fixture contact's photo arriving in slices through the
// exchange's take-in shows on its face in the chat list and on its page, its
// removal brings the drawn face back, and the own photo put in place as a
// restore would goes into the photo book.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

WindowDriver::Options photoStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  return o;
}

std::string photoAppCall(WindowDriver& app, const std::string& name, const std::string& arg) {
  const auto r = app.send({{"cmd", "appCall"}, {"name", name}, {"arg", arg}});
  if (!r.value("ok", false)) return "";
  const auto answer = r.value("done", false) ? r["answer"] : app.hostAnswer(r.value("id", 0), 60000);
  return answer.value("kind", "") == "ok" ? answer.value("value", "") : "";
}

// A strict profile photo made by the outside encoders.
std::string madePhoto() {
  const std::string p = "/tmp/velmo-photo-window-" + std::to_string(::getpid()) + ".jpg";
  const std::string cmd = "convert -size 512x512 plasma:red-yellow -seed 3 ppm:- | cjpeg -quality 80 > " + p;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return p;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A screenshot once the window stands still: two shots in a row alike (the
// face's fade and the photo's decode have ended).
void stillShot(WindowDriver& app, const std::string& name) {
  std::string last = fileText(app.screenshot(name));
  for (int i = 0; i < 40; ++i) {
    const std::string now = fileText(app.screenshot(name));
    if (now == last) return;
    last = now;
  }
}

}  // namespace

TEST(PhotoWindow, AContactsPhotoShowsOnItsFaceAndItsRemovalBringsTheDrawnFaceBack) {
  const std::string photo = madePhoto();
  WindowDriver app(atspi::readable(photoStart()));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Groups", 240000)) << "the home with the fixture's chats";
  app.screenshot("photo-list-drawn");

  EXPECT_EQ(photoAppCall(app, "photoFrom", "1|" + photo), "shown");
  stillShot(app, "photo-list-shown");
  ASSERT_TRUE(app.send({{"cmd", "openContact"}, {"id", "birch-amber-1"}}).value("ok", false));
  ASSERT_TRUE(app.find("Message", 10000)) << "the contact's page";
  stillShot(app, "photo-contact-shown");
  // The face with a photo opens it full screen, and a screen reader reads the way there.
  atspi::Tree t = atspi::read(app, {"View photo", "Mute"});
  ASSERT_EQ(t.status, 0) << t.text();
  EXPECT_FALSE(t.named("View photo", "push button").empty()) << t.text();

  EXPECT_EQ(photoAppCall(app, "photoGone", "1"), "not shown");
  stillShot(app, "photo-contact-drawn");
  t = atspi::read(app, {"Mute"});
  ASSERT_EQ(t.status, 0) << t.text();
  EXPECT_TRUE(t.named("View photo").empty()) << "the drawn face opens nothing\n" << t.text();

  EXPECT_EQ(photoAppCall(app, "putOwnPhoto", photo), "shown");
  ::unlink(photo.c_str());
}
