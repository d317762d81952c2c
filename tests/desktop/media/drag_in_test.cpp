// Drops and pastes into a conversation: which paths count as files, what a
// drop zone does with a drop and when its shade shows, the paste keys, and
// where a paste of files, of a picture or of text goes.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../desktop_test_util.h"
#include "desktop/drag_in.h"
#include "desktop/lock_notice.h"
#include "l10n/l10n.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {

using testing::rawWrite;
using testing::TempDir;

struct LockedScope {
  bool locked = false;
  LockedScope() {
    deskLockNotice().locked = [this] { return locked; };
  }
  ~LockedScope() { deskLockNotice().locked = nullptr; }
};

TEST(DraggedFiles, RegularFilesAndLinksToThem) {
  TempDir dir;
  const auto f = dir / "a.txt";
  rawWrite(f, {1});
  rt::plainFileSystem()->directory(dir / "folder")->create(true);
  ASSERT_EQ(::symlink(f.c_str(), (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_EQ(draggedFiles({dir / "folder", f, dir / "missing", dir / "to-file", dir / "to-folder", dir / "dangling",
                          "", "/dev/null"}),
            (std::vector<std::string>{f, dir / "to-file"}));
}

class DropZoneTest : public ::testing::Test {
 protected:
  DropZoneTest()
      : zone(DropZoneState::Callbacks{[this](std::vector<std::string> f) { files.push_back(std::move(f)); },
                                      [] { return loc::l10n().chatCouldNotReadThat(); },
                                      [this](const std::string& t) { toasts.push_back(t); }}) {
    rawWrite(file, {1, 2});
    rt::plainFileSystem()->directory(folder)->create(true);
  }
  LockedScope lock;
  TempDir dir;
  std::string file = dir / "photo.png";
  std::string folder = dir / "folder";
  std::vector<std::vector<std::string>> files;
  std::vector<std::string> toasts;
  DropZoneState zone;
};

TEST_F(DropZoneTest, AFolderAloneShowsTheToastAndAFileWithItIsStaged) {
  EXPECT_EQ(zone.drop({folder}), DropZoneState::DropResult::noFiles);
  EXPECT_EQ(toasts, (std::vector<std::string>{"Could not read that file"}));
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(zone.drop({folder, file}), DropZoneState::DropResult::files);
  EXPECT_EQ(files, (std::vector<std::vector<std::string>>{{file}}));
  EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(DropZoneTest, ClosedZonesIgnoreDropsAndShowNoShade) {
  zone.hover(true);
  EXPECT_TRUE(zone.shadeShown());
  EXPECT_EQ(zone.drop({file}), DropZoneState::DropResult::files);
  EXPECT_FALSE(zone.shadeShown());  // gone on the drop

  zone.setEnabled(false);
  zone.hover(true);
  EXPECT_FALSE(zone.shadeShown());
  EXPECT_EQ(zone.drop({file}), DropZoneState::DropResult::ignored);
  zone.setEnabled(true);
  lock.locked = true;
  zone.hover(true);
  EXPECT_FALSE(zone.shadeShown());
  lock.locked = false;
  EXPECT_TRUE(zone.shadeShown());
  zone.hover(false);
  EXPECT_FALSE(zone.shadeShown());
  lock.locked = true;
  EXPECT_EQ(zone.drop({file, folder}), DropZoneState::DropResult::ignored);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(toasts.empty());
}

ui::KeyEvent key(std::uint32_t k, int mods, ui::KeyAction a = ui::KeyAction::down) {
  ui::KeyEvent e;
  e.action = a;
  e.logicalKey = k;
  e.modifiers = mods;
  return e;
}

TEST(PasteKeys, ControlVAndShiftInsert) {
  struct Case {
    std::uint32_t key;
    int mods;
    bool paste;
  };
  const std::vector<Case> cases = {
      {GDK_KEY_v, ui::kControl, true},
      {GDK_KEY_V, ui::kControl, true},
      {GDK_KEY_v, ui::kControl | ui::kMeta, true},
      {GDK_KEY_V, ui::kControl | ui::kShift, false},
      {GDK_KEY_v, ui::kControl | ui::kAlt, false},
      {GDK_KEY_v, 0, false},
      {GDK_KEY_c, ui::kControl, false},
      {GDK_KEY_Insert, ui::kShift, true},
      {GDK_KEY_Insert, ui::kShift | ui::kControl, true},
      {GDK_KEY_KP_Insert, ui::kShift, true},
      {GDK_KEY_Insert, 0, false},
      {GDK_KEY_Insert, ui::kControl, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPasteKey(key(c.key, c.mods)), c.paste) << c.key << " " << c.mods;
}

class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedClip = PasteRouter::clip();
    savedPicture = PasteRouter::picture();
    PasteRouter::clip() = [this] {
      ++clipAsked;
      return clipAnswer.valid() ? clipAnswer : rt::ready(clipFiles);
    };
    PasteRouter::picture() = [this] {
      ++pictureAsked;
      return rt::ready(pictureBytes);
    };
  }
  void TearDown() override {
    PasteRouter::clip() = savedClip;
    PasteRouter::picture() = savedPicture;
  }
  PasteRouter::Focus focus() {
    return PasteRouter::Focus{[this] { ++textPastes; }, [this] { return shown; }};
  }

  LockedScope lock;
  std::function<rt::Task<std::vector<std::string>>()> savedClip;
  std::function<rt::Task<std::optional<std::vector<std::uint8_t>>>()> savedPicture;
  std::vector<std::string> clipFiles;
  rt::Task<std::vector<std::string>> clipAnswer;
  std::optional<std::vector<std::uint8_t>> pictureBytes;
  int clipAsked = 0;
  int pictureAsked = 0;
  int textPastes = 0;
  bool shown = true;
  std::vector<std::vector<std::string>> pastedFiles;
  std::vector<std::vector<std::uint8_t>> pictures;
  PasteRouter router{PasteRouter::Callbacks{
      [this](std::vector<std::string> f) { pastedFiles.push_back(std::move(f)); },
      [this](rt::SecureBytes b) { pictures.emplace_back(b.data(), b.data() + b.size()); }}};
};

TEST_F(PasteTest, CopiedFilesAreStagedWithoutTheirPathsAsText) {
  clipFiles = {"/home/me/report.pdf"};
  pictureBytes = std::vector<std::uint8_t>{1, 2, 3};
  EXPECT_TRUE(router.key(key(GDK_KEY_v, ui::kControl), focus()));
  rt::drainPosted();
  EXPECT_EQ(pastedFiles, (std::vector<std::vector<std::string>>{{"/home/me/report.pdf"}}));
  // The text form of copied files is their paths: it stays out of the composer.
  EXPECT_EQ(textPastes, 0);
  EXPECT_EQ(pictureAsked, 0);  // files first, a picture only without them
  EXPECT_TRUE(pictures.empty());
}

TEST_F(PasteTest, APictureWithoutFilesIsStaged) {
  pictureBytes = std::vector<std::uint8_t>{9, 8, 7};
  EXPECT_TRUE(router.key(key(GDK_KEY_Insert, ui::kShift), focus()));
  EXPECT_EQ(pictures, (std::vector<std::vector<std::uint8_t>>{{9, 8, 7}}));
  EXPECT_EQ(textPastes, 0);
  EXPECT_TRUE(pastedFiles.empty());
}

TEST_F(PasteTest, TextOnlyPastesAsUsual) {
  EXPECT_TRUE(router.key(key(GDK_KEY_v, ui::kControl), focus()));
  EXPECT_EQ(textPastes, 1);
  EXPECT_EQ(pictureAsked, 1);
  // A field that has left the screen meanwhile pastes nothing.
  shown = false;
  rt::waitFor(router.paste(focus()));
  EXPECT_EQ(textPastes, 1);
}

TEST_F(PasteTest, OtherKeysAndTheLock) {
  EXPECT_FALSE(router.key(key(GDK_KEY_V, ui::kControl | ui::kShift), focus()));
  EXPECT_FALSE(router.key(key(GDK_KEY_v, ui::kControl, ui::KeyAction::up), focus()));
  EXPECT_FALSE(router.key(key(GDK_KEY_a, ui::kControl), focus()));
  lock.locked = true;
  EXPECT_FALSE(router.key(key(GDK_KEY_v, ui::kControl), focus()));  // reaches the field as usual
  EXPECT_EQ(clipAsked, 0);
  lock.locked = false;

  // Locked while the clipboard answers: nothing is staged or pasted.
  rt::Completer<std::vector<std::string>> answer;
  clipAnswer = answer.task();
  EXPECT_TRUE(router.key(key(GDK_KEY_v, ui::kControl), focus()));
  lock.locked = true;
  answer.complete({"/tmp/x"});
  EXPECT_TRUE(pastedFiles.empty());
  EXPECT_EQ(textPastes, 0);
  EXPECT_EQ(pictureAsked, 0);
}

TEST_F(PasteTest, AFailingReaderFallsBackToText) {
  PasteRouter::clip() = [] { return rt::failedWith<std::vector<std::string>>(std::runtime_error("gone")); };
  PasteRouter::picture() = [] {
    return rt::failedWith<std::optional<std::vector<std::uint8_t>>>(std::runtime_error("gone"));
  };
  rt::waitFor(router.paste(focus()));
  EXPECT_EQ(textPastes, 1);
}

}  // namespace
}  // namespace velmo::desktop
