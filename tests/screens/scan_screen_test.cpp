// The scan page: which decoded texts each mode takes, the frame's side, the
// no-camera card on the desktop (words only, nothing to press but back), and
// the page going away when the app locks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/scan_screen.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

namespace velmo::screens {
namespace {

using namespace velmo::ui;

TEST(ScanAccepts, EachModeTakesItsOwnTexts) {
  const auto bridgeLines = [](const std::string& t) { return t.rfind("obfs4 ", 0) == 0; };
  struct Case {
    ScanMode mode;
    const char* text;
    bool taken;
  };
  const Case cases[] = {
      {ScanMode::contact, "velmo://share?v=4&i=AAAA", true},
      {ScanMode::contact, "VELMO://share?v=4", false},
      {ScanMode::contact, "https://invite.example/i#v=4", false},
      {ScanMode::contact, "velmo-link:abc", false},
      {ScanMode::contact, "", false},
      {ScanMode::deviceLink, "velmo-link:abc", true},
      {ScanMode::deviceLink, "Velmo-link:abc", false},
      {ScanMode::deviceLink, "velmo://share?v=4", false},
      {ScanMode::bridges, "obfs4 1.2.3.4:443 ABCD cert=x iat-mode=0", true},
      {ScanMode::bridges, "velmo://share?v=4", false},
      {ScanMode::bridges, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scanAccepts(c.mode, c.text, bridgeLines), c.taken) << c.text;
  EXPECT_FALSE(scanAccepts(ScanMode::bridges, "obfs4 1.2.3.4:443", nullptr)) << "no judge: nothing taken";
}

TEST(ScanFrame, SevenTenthsOfTheWidthWithinItsBounds) {
  EXPECT_DOUBLE_EQ(scanFrameSide(200), 220);
  EXPECT_DOUBLE_EQ(scanFrameSide(400), 280);
  EXPECT_DOUBLE_EQ(scanFrameSide(1280), 320);
}

class ScanLock final : public controls::AppSignals {
 public:
  bool shut = false;
  std::vector<std::function<void()>> fns;
  bool locked() override { return shut; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()> fn) override {
    const std::size_t at = fns.size();
    fns.push_back(std::move(fn));
    return rt::Subscription([this, at] { fns[at] = nullptr; });
  }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
  void lock() {
    shut = true;
    auto copy = fns;
    for (auto& f : copy)
      if (f) f();
  }
};

class NoCameras final : public ScanPort {
 public:
  rt::Task<std::vector<std::string>> cameras() override {
    ++asked;
    if (fails) return rt::failedWith<std::vector<std::string>>(std::runtime_error("no device"));
    return rt::ready(std::vector<std::string>{});
  }
  bool desktop() override { return desk; }
  bool desk = true, fails = false;
  int asked = 0;
};

struct ScanBench {
  explicit ScanBench(ScanMode mode, std::shared_ptr<NoCameras> port) {
    loc::setDesktopFlag(port->desktop());
    old = controls::appSignals();
    controls::appSignals() = lock;
    El home = coloredBox(Color(0xFF000000));
    El scan = make<ScanScreen>({.mode = mode, .port = port});
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([home](BuildContext&) { return home; }),
                                                    pageRoute([scan](BuildContext&) { return scan; })}}));
    host.settle();
  }
  ~ScanBench() {
    host.setRoot(nullptr);
    host.settle();
    controls::appSignals() = old;
    loc::setDesktopFlag(false);
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
      for (const auto& n : nodes) {
        if (n.actionable()) out.push_back(n.name);
        walk(n.children);
      }
    };
    walk(a11y::semanticsTree(host.view()));
    return out;
  }

  rt::ScopedVirtualClock clock;
  std::shared_ptr<ScanLock> lock = std::make_shared<ScanLock>();
  std::shared_ptr<controls::AppSignals> old;
  HeadlessHost host{Size(480, 800)};
};

TEST(ScanScreen, OnTheDesktopTheNoCameraCardShowsWithNothingToPressButBack) {
  for (const bool fails : {false, true}) {
    auto port = std::make_shared<NoCameras>();
    port->fails = fails;
    ScanBench b(ScanMode::contact, port);
    EXPECT_EQ(port->asked, 1);
    EXPECT_TRUE(b.shown("Scan a Velmo QR"));
    EXPECT_TRUE(b.shown("Velmo cannot use a camera on this computer yet. Use the link or the code instead."))
        << (fails ? "a failed listing" : "no cameras");
    EXPECT_FALSE(b.shown("Point at a Velmo QR \u00b7 nothing leaves your phone"));
    EXPECT_EQ(b.buttons(), (std::vector<std::string>{"Back", "Flash"}));
  }
}

TEST(ScanScreen, APhoneWithoutACameraSaysSoAndEachModeHasItsTitle) {
  struct Case {
    ScanMode mode;
    const char* title;
  };
  for (const Case& c : {Case{ScanMode::contact, "Scan a Velmo QR"}, Case{ScanMode::bridges, "Scan a bridge code"},
                        Case{ScanMode::deviceLink, "Scan the device's code"}}) {
    auto port = std::make_shared<NoCameras>();
    port->desk = false;
    ScanBench b(c.mode, port);
    EXPECT_TRUE(b.shown(c.title));
    EXPECT_TRUE(b.shown("No camera on this phone")) << c.title;
  }
}

TEST(ScanScreen, ThePageGoesWhenTheAppLocks) {
  ScanBench b(ScanMode::contact, std::make_shared<NoCameras>());
  ASSERT_TRUE(b.shown("Scan a Velmo QR"));
  b.lock->lock();
  b.host.settle();
  EXPECT_FALSE(b.shown("Scan a Velmo QR"));
}

}  // namespace
}  // namespace velmo::screens
