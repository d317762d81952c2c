// The capture watch (only the conversation opened last hears a notice) and the
// start-up sweep of capture and share leftovers, which works only inside the
// application's private temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "media/capture.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "vault/shredder.h"

namespace velmo::media {
namespace {

namespace fs = std::filesystem;

TEST(CaptureWatch, OnlyTheLastWatcherHears) {
  CaptureWatch w;
  std::vector<std::string> heard;
  auto lower = w.watch([&](Capture c) { heard.push_back(c == Capture::shot ? "lower shot" : "lower rec"); });
  auto upper = w.watch([&](Capture c) { heard.push_back(c == Capture::shot ? "upper shot" : "upper rec"); });
  w.take("shot");
  w.take("rec:1");
  w.take("rec:0");
  w.take("SHOT");
  w.take("");
  EXPECT_EQ(heard, (std::vector<std::string>{"upper shot", "upper rec"}));
  upper();
  w.take("shot");
  EXPECT_EQ(heard.back(), "lower shot");
  lower();
  w.take("shot");  // no conversation open: dropped
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_EQ(w.watchers(), 0u);
}

TEST(CaptureWatch, TheChannelReachesTheWatch) {
  std::vector<Capture> heard;
  auto remove = captureWatch().watch([&](Capture c) { heard.push_back(c); });
  const std::string shot = "shot";
  auto reply = rt::waitFor(rt::messenger().deliver(kCaptureChannel, rt::Bytes(shot.begin(), shot.end())));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->empty()) << "every message is answered with an empty text";
  EXPECT_EQ(heard, std::vector<Capture>{Capture::shot});
  remove();
}

class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velmo-sweep-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    tmp_ = root_ / "tmp";
    support_ = root_ / "support";
    fs::create_directories(tmp_);
    fs::create_directories(support_ / "captures");
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(tmp_, fs::perms::owner_all, fs::perm_options::replace);
    vault::addShredRoot(root_.string());
  }
  void TearDown() override {
    vault::clearShredRootsForTesting();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static void put(const fs::path& p, const std::string& text = "bytes") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static void age(const fs::path& p, std::int64_t msFromNow) {
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(p, now + std::chrono::milliseconds(msFromNow));
  }
  void sweep() { rt::waitFor(sweepCaptures({support_.string(), tmp_.string()}), std::chrono::seconds(30)); }
  fs::path root_, tmp_, support_;
};

// The folder lies under "velmo-sweep-…", as the desktop's lies under its
// "velmo-<tag>" runtime folder: only the files' own names count.
TEST_F(SweepTest, LeftoversByNameInThePrivateFolder) {
  struct Case {
    std::string name;
    bool shredded;
  };
  const Case cases[] = {
      {"IMG_1.JPG", true},          {"velmo-1.jpg", false},     {"clip.mp4", true},
      {"photo.jpeg", true},         {"velmo-backup-1.tmp", true}, {"backup_3.bin", true},
      {"backup_3.txt", false},      {"notes.txt", false},       {"VELMO-2.MP4", false},
  };
  for (const auto& c : cases) put(tmp_ / c.name);
  put(tmp_ / "inner" / "deep.jpg");  // sub-folders are not entered
  fs::create_symlink(tmp_ / "notes.txt", tmp_ / "link.jpg");
  put(support_ / "captures" / "cap_1.jpg");
  put(support_ / "captures" / "sub" / "kept.jpg");
  put(tmp_ / "save_clean" / "0123456789abcdef" / "work.jpg");
  sweep();
  for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp_ / c.name), !c.shredded) << c.name;
  EXPECT_TRUE(fs::exists(tmp_ / "inner" / "deep.jpg"));
  EXPECT_TRUE(fs::is_symlink(tmp_ / "link.jpg"));
  EXPECT_FALSE(fs::exists(support_ / "captures" / "cap_1.jpg"));
  EXPECT_TRUE(fs::exists(support_ / "captures" / "sub" / "kept.jpg"));
  EXPECT_FALSE(fs::exists(tmp_ / "save_clean"));
}

TEST_F(SweepTest, ShareCopiesGoByAge) {
  const std::int64_t now = 0;
  put(tmp_ / "share" / "old.pdf");
  age(tmp_ / "share" / "old.pdf", now - 600'000 - 5'000);
  put(tmp_ / "share" / "young.pdf");
  age(tmp_ / "share" / "young.pdf", now - 60'000);
  put(tmp_ / "share_q" / "ahead.pdf");
  age(tmp_ / "share_q" / "ahead.pdf", now + 120'000);
  put(tmp_ / "share_q" / "soon.pdf");
  age(tmp_ / "share_q" / "soon.pdf", now + 30'000);
  sweep();
  EXPECT_FALSE(fs::exists(tmp_ / "share" / "old.pdf"));
  EXPECT_TRUE(fs::exists(tmp_ / "share" / "young.pdf")) << "written less than 10 minutes before";
  EXPECT_FALSE(fs::exists(tmp_ / "share_q" / "ahead.pdf"));
  EXPECT_TRUE(fs::exists(tmp_ / "share_q" / "soon.pdf"));
}

TEST_F(SweepTest, OnlyThePrivateFolderIsSwept) {
  // A user's file in the shared /tmp whose name matches stays.
  const fs::path user = fs::path("/tmp") / ("IMG_" + std::to_string(::getpid()) + ".JPG");
  put(user, "the user's picture");
  vault::addShredRoot("/tmp");  // even where the shredder could reach it
  rt::waitFor(sweepCaptures({std::nullopt, std::string("/tmp")}));
  rt::waitFor(sweepCaptures({std::nullopt, std::string("/tmp/")}));
  EXPECT_TRUE(fs::exists(user));
  fs::remove(user);

  // A folder others may enter, a link to the private folder, a relative path.
  const fs::path open = root_ / "open";
  put(open / "IMG_2.JPG");
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  fs::create_directory_symlink(tmp_, root_ / "linked");
  put(tmp_ / "IMG_3.JPG");
  for (const std::string& folder : {open.string(), (root_ / "linked").string(), std::string("tmp")}) {
    EXPECT_FALSE(privateFolder(folder)) << folder;
    rt::waitFor(sweepCaptures({std::nullopt, folder}));
  }
  EXPECT_TRUE(fs::exists(open / "IMG_2.JPG"));
  EXPECT_TRUE(fs::exists(tmp_ / "IMG_3.JPG"));
  EXPECT_TRUE(privateFolder(tmp_.string()));
  EXPECT_FALSE(privateFolder("/"));
  EXPECT_FALSE(privateFolder("/var/tmp"));
}

}  // namespace
}  // namespace velmo::media
