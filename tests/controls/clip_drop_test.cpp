// Sensitive copy on the virtual clock: the minute's clear, a user's own copy
// left alone, a later copy restarting the minute, kept copies, the drops of the
// lock, the vault and the wipe, and the hint that keeps copies out of
// clipboard histories. The copied text is not kept, only its digest.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/clip_drop.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/clipboard.h"

using namespace velmo;
using namespace velmo::controls;

namespace {

// A clipboard that notes how each text came (with the secret hint or plain).
class HintedClipboard final : public ui::ClipboardBackend {
 public:
  void setText(const std::string& t) override {
    text = t;
    hinted = false;
  }
  void setSecretText(const std::string& t) override {
    text = t;
    hinted = true;
  }
  void requestText(std::function<void(std::optional<std::string>)> cb) override { cb(text); }
  void setImagePng(const std::vector<std::uint8_t>&) override { text.reset(); }
  void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> cb) override { cb({}); }
  void clear() override { text.reset(); }
  std::optional<std::string> text;
  bool hinted = false;
};

struct ClipRig {
  ClipRig() {
    ui::clipboard::setBackend(board);
    resetClipForTesting();
    clipGoesWithLock() = [this] { return quiet; };
  }
  ~ClipRig() {
    resetClipForTesting();
    clipGoesWithLock() = nullptr;
    ui::clipboard::setBackend(nullptr);
  }
  void copy(const std::string& t, bool kept = false) { rt::waitFor(copySensitive(t, kept)); }
  void drop(ClipDrop how) { rt::waitFor(dropOurClip(how)); }
  void after(std::int64_t ms) {
    clock->advance(ms);
    rt::drainPosted();
  }
  // The user copies in another program.
  void userCopies(const std::string& t) { board->setText(t); }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<HintedClipboard> board = std::make_shared<HintedClipboard>();
  bool quiet = false;
};

}  // namespace

TEST(SensitiveCopy, TheMinutesClearTakesOnlyOurOwnCopy) {
  struct Case {
    const char* what;
    std::function<void(ClipRig&)> between;  // 30 s after copying "abc"
    std::optional<std::string> at60;        // what the clipboard holds 60 s after "abc"
    std::optional<std::string> at90;        // and 90 s after
  };
  const Case cases[] = {
      {"abc alone is cleared 60 s later", [](ClipRig&) {}, "", ""},
      {"the user's xyz stays", [](ClipRig& r) { r.userCopies("xyz"); }, "xyz", "xyz"},
      {"def 30 s later restarts the minute", [](ClipRig& r) { r.copy("def"); }, "def", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClipRig rig;
    rig.copy("abc");
    EXPECT_EQ(rig.board->text, "abc");
    EXPECT_TRUE(rig.board->hinted) << "offered with the secret hint";
    EXPECT_TRUE(clipMemory().timerPending);
    rig.after(30'000);
    c.between(rig);
    rig.after(30'000);
    EXPECT_EQ(rig.board->text, c.at60);
    rig.after(30'000);
    EXPECT_EQ(rig.board->text, c.at90);
  }
}

TEST(SensitiveCopy, RemembersADigestAndForgetsItOnceCleared) {
  ClipRig rig;
  rig.copy("pair 123 456");
  ASSERT_TRUE(clipMemory().ours);
  EXPECT_EQ(*clipMemory().ours, clipDigest("pair 123 456"));
  EXPECT_NE(*clipMemory().ours, clipDigest("pair 123 457"));
  rig.after(60'000);
  EXPECT_FALSE(clipMemory().ours) << "forgotten once its clear ran";
  // A clear for an older copy leaves a newer remembered one alone.
  rig.copy("newer");
  rt::waitFor(_clearIfOurs(clipDigest("older")));
  EXPECT_EQ(rig.board->text, "newer");
  EXPECT_EQ(clipMemory().ours, clipDigest("newer"));
}

TEST(SensitiveCopy, KeptCopiesAndTheDropsOfLockVaultAndWipe) {
  struct Case {
    const char* what;
    bool quietCopy;        // copied while copies go with the lock
    bool kept;
    bool userCopiedAfter;  // the user's own copy is on the clipboard at the drop
    bool nothingCopied;
    ClipDrop how;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"a kept copy goes with a lock under all", false, true, false, false, {.all = true}, ""},
      {"quietOnly leaves an everyday copy alone", false, false, false, false, {.quietOnly = true}, "secret"},
      {"quietOnly takes a copy made in the decoy", true, false, false, false, {.quietOnly = true}, ""},
      {"all clears even with nothing remembered", false, false, false, true, {.all = true}, ""},
      {"a wipe clears the user's own copy too", false, false, true, false, {.wipe = true}, ""},
      {"plain leaves the user's own copy", false, false, true, false, {}, "mine"},
      {"plain takes our copy", false, false, false, false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClipRig rig;
    rig.quiet = c.quietCopy;
    if (c.nothingCopied) {
      rig.userCopies("secret");
    } else {
      rig.copy("secret", c.kept);
      EXPECT_EQ(clipMemory().timerPending, !c.kept);
      EXPECT_EQ(clipMemory().quiet, c.quietCopy);
    }
    if (c.userCopiedAfter) rig.userCopies("mine");
    rig.drop(c.how);
    EXPECT_EQ(rig.board->text, c.after);
    const bool acted = c.how.all || c.how.wipe || !c.how.quietOnly || c.quietCopy;
    if (acted) { EXPECT_FALSE(clipMemory().timerPending) << "the drop cancels the pending clear"; }
    if (c.how.all || c.how.wipe) { EXPECT_FALSE(clipMemory().ours); }
    // A kept copy never clears by itself.
    if (c.kept) {
      rig.copy("kept", true);
      rig.after(120'000);
      EXPECT_EQ(rig.board->text, "kept");
    }
  }
}

TEST(SensitiveCopy, AForcedClearTakesAClipboardWithoutText) {
  ClipRig rig;
  rig.quiet = true;
  rig.copy("decoy words");
  rig.board->text.reset();  // a picture was copied meanwhile
  rig.drop({.quietOnly = true});
  EXPECT_EQ(rig.board->text, "") << "forced: a clipboard without text is emptied too";
}
