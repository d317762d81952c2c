// The lock screen and the stop screen drawn headless: what shows, what the
// keyboard does, and when the spinner may show.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/secret_field.h"
#include "controls/theme_colors.h"
#include "desktop/lock_screen.h"
#include "desktop/stop_screen.h"
#include "l10n/l10n.h"
#include "lock_util.h"
#include "tests/ui/memory_scan.h"
#include "runtime/clock.h"
#include "ui/focus.h"
#include "ui/headless.h"

namespace velmo::locktest {
namespace {

using ui::HeadlessHost;

std::string shot(const std::string& name) {
  const char* out = std::getenv("VELMO_OUT");
  std::filesystem::path d = out ? std::filesystem::path(out).parent_path() / "tests" / "screenshots"
                                : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(d);
  return (d / ("desktop-lock-" + name + ".png")).string();
}

class LockFramesTest : public VaultFixture {
 protected:
  rt::ScopedVirtualClock clock;
  HeadlessHost host{ui::Size{720, 640}};
  std::unique_ptr<DesktopVault> v;
  int opened = 0;

  void show() {
    if (!v) v = vault();
    host.setRoot(ui::create<DesktopLockApp>(*v, [this] { ++opened; }, seal));
    host.frame();
    rt::drainPosted();
    host.pump();
  }
  bool shows(const std::string& label) { return host.view().findByLabel(label).has_value(); }
  bool spinner() { return shows("busy"); }
  void typeText(const std::string& s) {
    for (char c : s) host.key(std::uint32_t(static_cast<unsigned char>(c)), 0, std::string(1, c));
    host.pump();
  }
  std::string focused() {
    auto* f = host.view().focusManager().primaryFocus();
    return f ? f->debugLabel : "";
  }
  // Pumps the loop (real time; the virtual clock stands) until done, drawing frames.
  bool until(const std::function<bool()>& done) {
    return pumpTill([&] {
      host.pump();
      return done();
    });
  }
};

TEST_F(LockFramesTest, AKeyringVaultOpensWithNoClickAndNoSpinnerUnder400Ms) {
  makeKeyringVault();
  show();
  EXPECT_TRUE(shows(loc::l10n().desktopLockTitle()));
  // The keyring answers before the clock reaches 400 ms (it stands still
  // here): every frame until then shows no spinner.
  host.advance(200);
  bool spun = spinner();
  ASSERT_TRUE(until([&] {
    spun |= spinner();
    return opened == 1;
  }));
  EXPECT_EQ(clock->monoMs(), 200);
  EXPECT_FALSE(spun);
  EXPECT_TRUE(v->isOpen());
  host.advance(400);
  EXPECT_FALSE(spinner()) << "nothing is busy once the vault is open";
}

TEST_F(LockFramesTest, ASlowKeyringShowsTheSpinnerOnlyAfter400Ms) {
  makeKeyringVault();
  seal.gate.emplace();
  show();
  host.advance(384);
  EXPECT_FALSE(spinner());
  host.advance(32);
  EXPECT_TRUE(spinner());
  host.writePng(shot("sealed-slow"));
  seal.gate->complete();
  ASSERT_TRUE(until([&] { return opened == 1; }));
  host.advance(16);
  EXPECT_FALSE(spinner());
}

TEST_F(LockFramesTest, TheLockScreenFollowsThePaletteInForce) {
  show();
  EXPECT_EQ(host.pixel(3, 3), controls::darkPalette().surface);  // before any theme: dark
  controls::WremColors::setLight(true);
  show();
  EXPECT_EQ(host.pixel(3, 3), controls::lightPalette().surface);
  EXPECT_EQ(desktop::lockui::colors().accent, controls::accentTones(controls::WremAccent::yellow, true).accent);
  controls::WremColors::resetForTesting();
}

TEST_F(LockFramesTest, AFileOfAnotherVersionShowsItsMessageAndNoButton) {
  makeOtherVersion();
  show();
  host.advance(600);
  const auto& l = loc::l10n();
  auto line = host.view().findByLabel(l.desktopLockOtherVersion());
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->info.isLiveRegion);
  EXPECT_FALSE(shows(l.commonTryAgain()));
  bool anyButton = false;
  host.view().visitSemantics([&](const ui::SemanticsHit& h) {
    anyButton |= h.info.isButton;
    return true;
  });
  EXPECT_FALSE(anyButton);
  EXPECT_FALSE(spinner());
  host.writePng(shot("other-version"));
}

TEST_F(LockFramesTest, TheKeyboardMovesThroughTheNewPassphraseView) {
  seal.works_ = false;
  show();
  ASSERT_TRUE(until([&] { return shows(loc::l10n().desktopLockSet()); }));
  host.advance(300);
  EXPECT_FALSE(shows(loc::l10n().commonBack()));
  EXPECT_EQ(focused(), "passphrase");
  typeText("too short");
  host.key(ui::keys::Return);
  host.pump();
  EXPECT_EQ(focused(), "repeat");
  typeText("different");
  host.key(ui::keys::Return);
  ASSERT_TRUE(until([&] { return shows(loc::l10n().desktopLockShort(12)); }));
  host.advance(300);
  host.writePng(shot("new-short"));
  EXPECT_EQ(opened, 0);

  // One reveal toggle shows the text of both fields.
  auto fieldValues = [&] {
    std::vector<std::string> values;
    host.view().visitSemantics([&](const ui::SemanticsHit& h) {
      if (h.info.isTextField) values.push_back(h.info.value);
      return true;
    });
    return values;
  };
  EXPECT_EQ(fieldValues(), (std::vector<std::string>{"", ""})) << "hidden text is not read out";
  auto reveal = host.rectOfLabel(controls::SecretField::toggleLabel(false));
  ASSERT_TRUE(reveal);
  host.tap(reveal->center());
  host.advance(50);
  EXPECT_EQ(fieldValues(), (std::vector<std::string>{"too short", "different"}));
  EXPECT_TRUE(shows(controls::SecretField::toggleLabel(true)));
}

TEST_F(LockFramesTest, AWrongPassphraseGivesTheFocusBackToTheEmptiedField) {
  makePassVault();
  show();
  host.advance(300);
  EXPECT_TRUE(shows(loc::l10n().desktopLockOpen()));
  host.key(ui::keys::Return);  // empty: nothing
  host.advance(50);
  EXPECT_FALSE(shows(loc::l10n().desktopLockWrong()));
  typeText("a wrong passphrase");
  host.key(ui::keys::Return);
  ASSERT_TRUE(until([&] { return shows(loc::l10n().desktopLockWrong()); }));
  host.advance(300);
  EXPECT_EQ(focused(), "passphrase");
  typeText(kGood);
  auto open = host.rectOfLabel(loc::l10n().desktopLockOpen());
  ASSERT_TRUE(open);
  host.tap(open->center());
  ASSERT_TRUE(until([&] { return opened == 1; }));
}

// A derivation that takes a while: frames are drawn while the field is
// disabled, and after the refusal the same field takes the focus, the input
// method, clicks and typing again. The typed passphrase lies only in the
// field's buffer, and nowhere once it has been refused.
TEST_F(LockFramesTest, AfterASlowRefusalTheSameFieldTakesTypingAgain) {
  static constexpr char kWrong[] = "Wq3-not-the-passphrase-7Lp";
  makePassVault();
  crypto->gate.emplace();
  show();
  host.advance(300);
  EXPECT_EQ(focused(), "passphrase");
  typeText(kWrong);
  EXPECT_EQ(memscan::find(kWrong).size(), 1u) << "the field's buffer, and no other copy";
  host.key(ui::keys::Return);
  host.advance(600);
  bool disabled = false;
  host.view().visitSemantics([&](const ui::SemanticsHit& h) {
    if (h.info.isTextField) disabled = h.info.readOnly;
    return true;
  });
  EXPECT_TRUE(disabled) << "the field is disabled while the passphrase is checked";
  host.writePng(shot("pass-busy"));
  crypto->gate->complete();
  ASSERT_TRUE(until([&] { return shows(loc::l10n().desktopLockWrong()); }));
  crypto->gate.reset();
  host.advance(300);
  host.writePng(shot("pass-wrong"));
  EXPECT_TRUE(memscan::find(kWrong).empty()) << "a copy of the refused passphrase";
  EXPECT_EQ(focused(), "passphrase");
  ASSERT_TRUE(host.view().textInputClient()) << "the input method reaches the field";
  // The input method's text (what a keyboard gives on the desktop), then a click into the box and keys.
  host.view().textInputClient()->imeCommit("four random ");
  std::optional<ui::Rect> box;
  host.view().visitSemantics([&](const ui::SemanticsHit& h) {
    if (h.info.isTextField) box = h.windowRect;
    return !box;
  });
  ASSERT_TRUE(box);
  host.tap(box->center());
  host.key(ui::keys::End);
  typeText("words here");
  host.key(ui::keys::Return);
  ASSERT_TRUE(until([&] { return opened == 1; }));
}

TEST_F(LockFramesTest, TheChoiceShowsBothWaysAndAddAPassphraseHasBack) {
  show();
  ASSERT_TRUE(until([&] { return shows(loc::l10n().desktopLockAddPassphrase()); }));
  host.advance(300);
  host.writePng(shot("choose"));
  auto add = host.rectOfLabel(loc::l10n().desktopLockAddPassphrase());
  ASSERT_TRUE(add);
  host.tap(add->center());
  host.advance(300);
  EXPECT_TRUE(shows(loc::l10n().commonBack()));
  EXPECT_TRUE(shows(loc::l10n().desktopLockSet()));
}

class StopScreenTest : public ::testing::Test {
 protected:
  HeadlessHost host{ui::Size{640, 480}};
  void TearDown() override { loc::setL10nLocale(loc::Locale("en")); }
  std::optional<ui::SemanticsHit> message(DesktopStop r, StopDetail d = StopDetail::lock) {
    host.setRoot(desktopStopApp(r, d));
    host.frame();
    return host.view().findByLabel(desktopStopMessage(r, d));
  }
};

TEST_F(StopScreenTest, EachReasonShowsExactlyItsMessage) {
  const std::pair<DesktopStop, std::string> cases[] = {
      {DesktopStop::alreadyOpen, "Velmo is already open on this computer."},
      {DesktopStop::notYours, "Velmo's folder belongs to another account on this computer, so Velmo will not open it."},
      {DesktopStop::notPrivate, "Velmo could not make its folder private to you, so it will not open."},
      {DesktopStop::noMemory,
       "Velmo needs a private folder in memory while it runs, and this computer offers none, so it will not open."},
      {DesktopStop::failed, "Velmo could not open its lock here. Try starting it again."},
  };
  for (const auto& [reason, text] : cases) {
    SCOPED_TRACE(desktopStopName(reason));
    EXPECT_EQ(desktopStopMessage(reason), text);
    auto hit = message(reason);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->info.isLiveRegion);
    int buttons = 0;
    host.view().visitSemantics([&](const ui::SemanticsHit& h) {
      buttons += h.info.isButton ? 1 : 0;
      return true;
    });
    EXPECT_EQ(buttons, 0);
    host.writePng(shot(std::string("stop-") + desktopStopName(reason)));
  }
}

TEST_F(StopScreenTest, AFailedStartSaysWhereItFailed) {
  std::set<std::string> seen;
  for (auto stage : {"lock", "seal", "app", "storage", "strays"}) {
    SCOPED_TRACE(stage);
    const StopDetail d = stopDetailOfStage(stage);
    const std::string text = desktopStopMessage(DesktopStop::failed, d);
    EXPECT_TRUE(seen.insert(text).second) << "each failure has its own words";
    EXPECT_TRUE(message(DesktopStop::failed, d));
  }
  EXPECT_NE(desktopStopMessage(DesktopStop::failed, StopDetail::files), loc::l10n().desktopLockFailed());
  EXPECT_NE(desktopStopMessage(DesktopStop::failed, StopDetail::strays).find("vault.kv"), std::string::npos);
  EXPECT_EQ(stopDetailOfStage("anything else"), StopDetail::lock);
}

TEST_F(StopScreenTest, EarlyReasonsShowInEnglishAndAFailureInTheUsersLanguage) {
  loc::setL10nLocale(loc::Locale("de"));
  EXPECT_EQ(desktopStopMessage(DesktopStop::alreadyOpen), "Velmo is already open on this computer.");
  EXPECT_TRUE(message(DesktopStop::alreadyOpen));
  auto german = loc::lookupAppLocalizations(loc::Locale("de"));
  EXPECT_EQ(desktopStopMessage(DesktopStop::failed), german->desktopLockFailed());
  EXPECT_TRUE(message(DesktopStop::failed));
}

}  // namespace
}  // namespace velmo::locktest
