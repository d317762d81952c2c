// The update hint's state and the download page: the pokes at creation, on
// every change of the application and on each return to the front; the card
// for the offered version only, hidden by its dismissal until a newer one
// comes; nothing with the notice switched off or before the update check
// exists; and the download page's address on the clipboard with "Link
// copied" when no browser opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/update_hint.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The update check as the tools keep it: the latest version known, the one
// dismissed, the switch, and the running version 0.6.0.
class HintNoticeFake final : public UpdateNotice {
 public:
  std::optional<std::string> shown() override {
    if (!on || !latest || latest == dismissed || !newer(*latest, "0.6.0")) return std::nullopt;
    return latest;
  }
  void check() override { ++checks; }
  rt::Task<void> dismiss() override {
    if (latest) dismissed = latest;
    changes_.notifyListeners();
    co_return;
  }
  rt::Notifier& changes() override { return changes_; }
  std::string pageFor(const std::string& language, bool desktop) override {
    asked.push_back(language + (desktop ? " desktop" : " phone"));
    return "https://velmo.test/" + language + "/download" + (desktop ? "#computer" : "");
  }
  void found(const std::string& v) {
    latest = v;
    changes_.notifyListeners();
  }
  static bool newer(const std::string& a, const std::string& b) { return a > b; }  // the cases keep one digit per part
  std::optional<std::string> latest, dismissed;
  bool on = true;
  int checks = 0;
  std::vector<std::string> asked;

 private:
  rt::Notifier changes_;
};

class HintSignalsFake final : public AppSignals {
 public:
  bool locked() override { return false; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()> fn) override { return changed.listen([fn](const int&) { fn(); }); }
  rt::Subscription onResume(std::function<void()> fn) override { return resumes.listen([fn](const int&) { fn(); }); }
  rt::Subject<int> changed, resumes;
};

class HintOpenerFake final : public OutsideOpener {
 public:
  enum class Answer { opens, fails, throws };
  rt::Task<bool> openOutside(std::string address) override {
    opened.push_back(address);
    if (answer == Answer::throws) throw std::runtime_error("no browser");
    co_return answer == Answer::opens;
  }
  Answer answer = Answer::fails;
  std::vector<std::string> opened;
};

// The ports replaced for one test.
struct HintPorts {
  HintPorts() : oldNotice(updateNotice()), oldOpener(outsideOpener()), oldSignals(appSignals()) {
    updateNotice() = notice;
    outsideOpener() = opener;
    appSignals() = signals;
  }
  ~HintPorts() {
    updateNotice() = oldNotice;
    outsideOpener() = oldOpener;
    appSignals() = oldSignals;
  }
  std::shared_ptr<UpdateNotice> oldNotice;
  std::shared_ptr<OutsideOpener> oldOpener;
  std::shared_ptr<AppSignals> oldSignals;
  std::shared_ptr<HintNoticeFake> notice = std::make_shared<HintNoticeFake>();
  std::shared_ptr<HintOpenerFake> opener = std::make_shared<HintOpenerFake>();
  std::shared_ptr<HintSignalsFake> signals = std::make_shared<HintSignalsFake>();
};

TEST(UpdateHint, PokesWhenMadeOnEveryChangeAndOnEachReturnToTheFront) {
  HintPorts ports;
  int rebuilt = 0;
  {
    UpdateHintState hint([&] { ++rebuilt; });
    EXPECT_EQ(ports.notice->checks, 1) << "one poke at once";
    ports.signals->changed.add(1);
    ports.signals->changed.add(2);
    EXPECT_EQ(ports.notice->checks, 3);
    ports.signals->resumes.add(0);
    EXPECT_EQ(ports.notice->checks, 4);
    ports.notice->found("0.7.0");
    EXPECT_EQ(rebuilt, 1) << "each change of the notice rebuilds the hint";
  }
  // Gone: nothing pokes or rebuilds any more.
  ports.signals->changed.add(3);
  ports.signals->resumes.add(0);
  ports.notice->found("0.8.0");
  EXPECT_EQ(ports.notice->checks, 4);
  EXPECT_EQ(rebuilt, 1);
}

TEST(UpdateHint, TheCardIsForTheOfferedVersionUntilDismissedAndANewerOneBringsItBack) {
  HintPorts ports;
  UpdateHintState hint([] {});
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string key;
  };
  const std::vector<Step> steps = {
      {"nothing known", [] {}, "no-update"},
      {"the running version", [&] { ports.notice->found("0.6.0"); }, "no-update"},
      {"a newer version", [&] { ports.notice->found("0.7.1"); }, "update-0.7.1"},
      {"dismissed", [&] { ASSERT_TRUE(hint.dismiss().done()); }, "no-update"},
      {"the same version again", [&] { ports.notice->found("0.7.1"); }, "no-update"},
      {"a still newer one", [&] { ports.notice->found("0.8.0"); }, "update-0.8.0"},
      {"switched off", [&] { ports.notice->on = false; }, "no-update"},
      {"switched on", [&] { ports.notice->on = true; }, "update-0.8.0"},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(hint.contentKey(), s.key) << s.what;
    EXPECT_EQ(hint.shown().has_value(), s.key != "no-update") << s.what;
  }
}

TEST(UpdateHint, BeforeTheUpdateCheckExistsTheHintStaysEmpty) {
  HintPorts ports;
  updateNotice() = ports.oldNotice;  // the stand-in the process starts with
  rt::resetNotYetAsked();
  UpdateHintState hint([] {});
  EXPECT_EQ(hint.contentKey(), "no-update");
  const auto asked = rt::notYetAsked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "UpdateNotice.check"), asked.end()) << "the poke says it went nowhere";
}

// ---- The download page ------------------------------------------------------------------------------------------

struct PageRig {
  PageRig() {
    clipboard::setBackend(clipboard::memoryBackend());
    clipboard::setText("before");
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([this](BuildContext&) {
                                    return keyed(Key(here), sizedBox(100, 100));
                                  })}}));
    host.settle();
  }
  ~PageRig() { Platform::setDesktop(wasDesktop); }
  std::string clip() {
    std::string out = "(none)";
    clipboard::requestText([&](std::optional<std::string> t) { out = t.value_or("(none)"); });
    return out;
  }
  void open(std::weak_ptr<const void> alive) {
    auto t = openDownloadPage(*here.currentContext(), std::move(alive));
    clock->flush();
    host.settle();
    ASSERT_TRUE(t.done());
  }
  bool toasted() { return host.rectOfLabel("Link copied").has_value(); }
  bool wasDesktop = Platform::isDesktop();
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 300}};
  GlobalKey here{"download page"};
};

TEST(OpenDownloadPage, ABrowserOpensTheLanguagesDesktopPageElseItsAddressIsCopied) {
  struct Case {
    const char* what;
    HintOpenerFake::Answer answer;
    bool stillOnScreen;
    std::string clip;
    bool toast;
  };
  const std::string page = "https://velmo.test/en/download#computer";
  const std::vector<Case> cases = {
      {"opened", HintOpenerFake::Answer::opens, true, "before", false},
      {"no browser", HintOpenerFake::Answer::fails, true, page, true},
      {"the opening failed", HintOpenerFake::Answer::throws, true, page, true},
      {"gone from the screen meanwhile", HintOpenerFake::Answer::fails, false, page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HintPorts ports;
    ports.opener->answer = c.answer;
    PageRig rig;
    Platform::setDesktop(true);
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<const void> token = alive;
    if (!c.stillOnScreen) token.reset();
    rig.open(token);
    EXPECT_EQ(ports.notice->asked, std::vector<std::string>{"en desktop"});
    EXPECT_EQ(ports.opener->opened, std::vector<std::string>{page});
    EXPECT_EQ(rig.clip(), c.clip);
    EXPECT_EQ(rig.toasted(), c.toast);
  }
}

TEST(OpenDownloadPage, BeforeTheOpeningIsBuiltTheAddressGoesToTheClipboard) {
  HintPorts ports;
  outsideOpener() = ports.oldOpener;  // the stand-in: it opens nothing
  PageRig rig;
  Platform::setDesktop(false);
  auto alive = std::make_shared<int>(0);
  rig.open(alive);
  EXPECT_EQ(rig.clip(), "https://velmo.test/en/download");
  EXPECT_TRUE(rig.toasted());
}

}  // namespace
