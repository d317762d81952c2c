// The composer's paste keys through PasteFiles on a headless screen with real
// text fields, and the drop zone over the toolkit's drop target driven by a
// drag session as the window's host drives it.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "../desktop_test_util.h"
#include "desktop/drag_in_zone.h"
#include "desktop/lock_notice.h"
#include "desktop/mode_hooks.h"
#include "desktop/paste_files.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/drops.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_input.h"

namespace velmo::desktop {
namespace {

using namespace ui;
using testing::rawWrite;
using testing::TempDir;

class PasteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskMode = true;
    deskLockNotice().locked = [this] { return locked; };
    savedClip = PasteFiles::clip();
    savedPicture = PasteFiles::picture();
    PasteFiles::clip() = [this] {
      ++clipAsked;
      return clipAnswer.valid() ? std::exchange(clipAnswer, {}) : rt::ready(clipFiles);
    };
    PasteFiles::picture() = [this] { return rt::ready(pictureBytes); };
    clipboard::setBackend(clipboard::memoryBackend());
    // What a file manager offers as text beside its copied files.
    clipboard::setText("/home/me/report.pdf");
  }
  void TearDown() override {
    deskMode = false;
    deskLockNotice().locked = nullptr;
    PasteFiles::clip() = savedClip;
    PasteFiles::picture() = savedPicture;
    clipboard::setBackend(nullptr);
  }
  // The composer (two fields inside PasteFiles) and a search field outside it.
  void show() {
    El composer = Column({.children = {make<EditableText>({.controller = &message, .focusNode = &messageFocus}),
                                       make<EditableText>({.controller = &caption, .focusNode = &captionFocus})}});
    host.setRoot(Column(
        {.children = {make<EditableText>({.controller = &search, .focusNode = &searchFocus}),
                      make<PasteFiles>({.onFiles = [this](std::vector<std::string> f) { files.push_back(std::move(f)); },
                                        .onPicture = [this](rt::SecureBytes b) {
                                          pictures.emplace_back(b.data(), b.data() + b.size());
                                        },
                                        .child = composer})}}));
    host.settle();
  }
  void focus(FocusNode& n) {
    n.requestFocus();
    host.settle();
  }
  bool press(std::uint32_t key, int mods) {
    const bool handled = host.key(key, mods);
    rt::drainPosted();
    host.settle();
    return handled;
  }

  rt::ScopedVirtualClock clock;
  bool locked = false;
  std::function<rt::Task<std::vector<std::string>>()> savedClip;
  std::function<rt::Task<std::optional<std::vector<std::uint8_t>>>()> savedPicture;
  std::vector<std::string> clipFiles;
  rt::Task<std::vector<std::string>> clipAnswer;
  std::optional<std::vector<std::uint8_t>> pictureBytes;
  int clipAsked = 0;
  std::vector<std::vector<std::string>> files;
  std::vector<std::vector<std::uint8_t>> pictures;
  TextEditingController message, caption, search;
  FocusNode messageFocus{"message"}, captionFocus{"caption"}, searchFocus{"search"};
  HeadlessHost host{Size{400, 300}};
};

TEST_F(PasteFilesTest, CopiedFilesAreStagedAndTheirPathsStayOutOfTheField) {
  show();
  focus(messageFocus);
  clipFiles = {"/home/me/report.pdf"};
  pictureBytes = std::vector<std::uint8_t>{1, 2};
  EXPECT_TRUE(press(GDK_KEY_v, kControl));
  EXPECT_EQ(files, (std::vector<std::vector<std::string>>{{"/home/me/report.pdf"}}));
  EXPECT_EQ(message.text(), "");
  EXPECT_TRUE(pictures.empty());
}

TEST_F(PasteFilesTest, APictureIsStagedAndTextOnlyReachesTheFocusedField) {
  show();
  focus(captionFocus);
  pictureBytes = std::vector<std::uint8_t>{9, 8, 7};
  EXPECT_TRUE(press(GDK_KEY_Insert, kShift));
  EXPECT_EQ(pictures, (std::vector<std::vector<std::uint8_t>>{{9, 8, 7}}));
  EXPECT_EQ(caption.text(), "");

  // Text alone: the field's own paste, for Shift+Insert as for Control+V.
  pictureBytes.reset();
  clipboard::setText("hello");
  EXPECT_TRUE(press(GDK_KEY_Insert, kShift));
  EXPECT_TRUE(press(GDK_KEY_v, kControl));
  EXPECT_EQ(caption.text(), "hellohello");
  EXPECT_EQ(message.text(), "");
  EXPECT_TRUE(files.empty());
}

TEST_F(PasteFilesTest, KeysItDoesNotTakeGoToTheFieldAsUsual) {
  show();
  clipFiles = {"/home/me/report.pdf"};
  clipboard::setText("plain");

  // Other modifiers: not a paste of files (the field handles the key itself).
  focus(messageFocus);
  press(GDK_KEY_V, kControl | kShift);
  press(GDK_KEY_v, kControl | kAlt);
  EXPECT_EQ(clipAsked, 0);

  // A field outside the composer pastes its text.
  focus(searchFocus);
  press(GDK_KEY_v, kControl);
  EXPECT_EQ(search.text(), "plain");
  EXPECT_EQ(clipAsked, 0);

  // Locked: the field pastes its text and nothing is asked of the clipboard.
  locked = true;
  focus(messageFocus);
  message.clear();
  press(GDK_KEY_v, kControl);
  EXPECT_EQ(message.text(), "plain");
  EXPECT_EQ(clipAsked, 0);
  locked = false;

  // Outside the desktop program: the composer alone, the keys untouched.
  deskMode = false;
  show();
  focus(captionFocus);
  EXPECT_FALSE(press(GDK_KEY_v, kControl) && clipAsked > 0);
  EXPECT_EQ(clipAsked, 0);
  EXPECT_TRUE(files.empty());
}

TEST_F(PasteFilesTest, TabPassesTheComposerByAndAFieldThatWentPastesNothing) {
  show();
  focus(searchFocus);
  host.key(keys::Tab, 0);
  EXPECT_TRUE(messageFocus.hasPrimaryFocus());
  host.key(keys::Tab, 0);
  EXPECT_TRUE(captionFocus.hasPrimaryFocus());

  // The composer leaves the screen while the clipboard answers.
  rt::Completer<std::vector<std::string>> answer;
  clipAnswer = answer.task();
  clipboard::setText("late");
  EXPECT_TRUE(press(GDK_KEY_v, kControl));
  host.setRoot(sizedBox(10, 10));
  host.settle();
  answer.complete({});
  rt::drainPosted();
  host.settle();
  EXPECT_EQ(caption.text(), "");
  EXPECT_TRUE(files.empty());

  // Files answered after the composer went are not handed on either.
  show();
  focus(messageFocus);
  rt::Completer<std::vector<std::string>> second;
  clipAnswer = second.task();
  EXPECT_TRUE(press(GDK_KEY_v, kControl));
  host.setRoot(sizedBox(10, 10));
  host.settle();
  second.complete({"/tmp/x"});
  rt::drainPosted();
  EXPECT_TRUE(files.empty());
}

// The drop zone over the toolkit's drop target, as the GTK host feeds it.
class ZoneDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskMode = true;
    deskLockNotice().locked = [this] { return locked; };
    savedToast = dropToast();
    dropToast() = [this](const std::string& t) { toasts.push_back(t); };
    rawWrite(file, {1, 2, 3});
    rt::plainFileSystem()->directory(folder)->create(true);
  }
  void TearDown() override {
    deskMode = false;
    deskLockNotice().locked = nullptr;
    dropToast() = savedToast;
  }
  void show(bool enabled = true) {
    host.setRoot(make<DragInZone>({.child = make<Container>({.color = kChild}),
                                   .enabled = enabled,
                                   .onFiles = [this](std::vector<std::string> f) { dropped.push_back(std::move(f)); },
                                   .noFiles = [] { return loc::l10n().chatCouldNotReadThat(); }}));
    host.settle();
  }
  bool shadeVisible() { return host.pixel(4, 4) != kChild; }

  const Color kChild = Color(0xFF0000FF);
  rt::ScopedVirtualClock clock;
  bool locked = false;
  TempDir dir;
  std::string file = dir / "note.txt";
  std::string folder = dir / "folder";
  std::function<void(const std::string&)> savedToast;
  std::vector<std::string> toasts;
  std::vector<std::vector<std::string>> dropped;
  HeadlessHost host{Size{300, 200}};
  DropSession session{host.view()};
};

TEST_F(ZoneDropTest, ADragOverTheZoneShadesItAndItsDropStagesTheFiles) {
  show();
  const auto offer = pathsFromUriList("file://" + file + "\r\nfile://" + folder + "\r\n").paths;
  ASSERT_EQ(offer.size(), 2u);
  EXPECT_TRUE(session.over({150, 100}, offer));
  host.settle();
  EXPECT_TRUE(shadeVisible());
  EXPECT_TRUE(host.rectOfLabel("Drop here to add"));

  session.leave();
  host.settle();
  EXPECT_FALSE(shadeVisible());

  EXPECT_TRUE(session.over({150, 100}, offer));
  EXPECT_TRUE(session.drop({150, 100}, offer));
  host.settle();
  EXPECT_FALSE(shadeVisible());
  EXPECT_EQ(dropped, (std::vector<std::vector<std::string>>{{file}}));

  // A folder alone: the toast, nothing staged.
  EXPECT_TRUE(session.drop({10, 10}, {folder}));
  host.settle();
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_EQ(toasts, (std::vector<std::string>{"Could not read that file"}));
}

TEST_F(ZoneDropTest, AClosedZoneRefusesTheDrag) {
  for (const bool lockedNow : {false, true}) {
    locked = lockedNow;
    show(/*enabled=*/lockedNow);
    EXPECT_FALSE(session.over({150, 100}, {file})) << lockedNow;
    host.settle();
    EXPECT_FALSE(shadeVisible());
    EXPECT_FALSE(session.drop({150, 100}, {file}));
  }
  EXPECT_TRUE(dropped.empty());
  EXPECT_TRUE(toasts.empty());
}

}  // namespace
}  // namespace velmo::desktop
