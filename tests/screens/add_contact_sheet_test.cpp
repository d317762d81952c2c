// The add sheet over a recording port: what each way out of the sheet does
// once it has closed, and the sheet's own answers (the blank field shakes).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "controls/press_scale.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/add_contact_sheet.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace velmo::screens {
namespace {

using namespace velmo::ui;

class Adding final : public AddContactPort {
 public:
  bool linkedComputer() override { return linked; }
  bool camera() override { return false; }
  void toast(const std::string& text) override { toasts.push_back(text); }
  rt::Task<void> openMyAddress(BuildContext&) override {
    ++addressOpened;
    co_return;
  }
  rt::Task<std::optional<std::string>> scan(BuildContext&) override {
    ++scans;
    co_return std::nullopt;
  }
  rt::Task<std::optional<std::string>> take(controls::LinkPlace, std::string text, bool scanned) override {
    taken.push_back(text);
    tookScanned = scanned;
    co_return answer;
  }
  rt::Task<void> refreshContacts() override {
    ++refreshes;
    co_return;
  }
  bool linked = false;
  std::optional<std::string> answer;
  std::vector<std::string> toasts, taken;
  bool tookScanned = false;
  int addressOpened = 0, scans = 0, refreshes = 0;
};

// A page with a button that opens the sheet, on a navigator.
struct AddPage {
  explicit AddPage(bool still = false) : host(Size(900, 700)) {
    loc::setDesktopFlag(true);
    auto n = this->n;
    bool* alive = &this->alive;
    El home = builder([n, alive](BuildContext& ctx) -> El {
      return center(make<controls::PressScale>(
          {.child = sizedBox(100, 40, nullptr), .onTap = [n, alive, &ctx] {
             controls::LinkPlace place = [alive, &ctx]() -> BuildContext* { return *alive ? &ctx : nullptr; };
             rt::detach(showAddContact(ctx, place, n), "add contact");
           }, .label = "open"}));
    });
    El root = make<Navigator>({.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}});
    if (still) root = screenScope(ScreenInfo{.size = Size(900, 700), .disableAnimations = true}, root);
    host.setRoot(root);
    host.settle();
  }
  ~AddPage() {
    host.setRoot(nullptr);
    host.settle();
    loc::setDesktopFlag(false);
  }
  void open() {
    host.tap(host.rectOfLabel("open")->center());
    host.settle();
  }
  void type(const std::string& s) {
    for (char c : s) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
    host.settle();
  }
  void press(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }

  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  std::shared_ptr<Adding> n = std::make_shared<Adding>();
  bool alive = true;
};

constexpr const char* kField = "A Velmo link, a room link or @name";

TEST(AddSheet, OnTheDesktopItSpeaksOfPastingOnlyAndHasNoScanControl) {
  AddPage p;
  p.open();
  EXPECT_TRUE(p.shown("Add someone"));
  EXPECT_TRUE(p.shown("Paste what they gave you: a link, an @handle, or a room link."));
  EXPECT_FALSE(p.shown("Scan their code"));
  EXPECT_TRUE(p.shown(kField));
  EXPECT_TRUE(p.shown("Add them"));
  EXPECT_TRUE(p.shown("Every way to add someone, Show your code, send a link, claim a handle"));
}

TEST(AddSheet, OnALinkedComputerOnlyTheToastShows) {
  AddPage p;
  p.n->linked = true;
  p.open();
  EXPECT_FALSE(p.shown("Add someone")) << "no sheet";
  EXPECT_EQ(p.n->toasts, std::vector<std::string>{"Add people on your phone. They show up here too."});
}

// Blanks only: the sheet stays, the field takes the focus and shakes (not
// under reduced motion); nothing is taken.
TEST(AddSheet, AddThemWithOnlyBlanksShakesTheFocusedFieldAndKeepsTheSheet) {
  for (const bool still : {false, true}) {
    AddPage p(still);
    p.open();
    p.press(kField);
    p.type("   ");
    const Rect before = *p.host.rectOfLabel(kField);
    p.host.tap(p.host.rectOfLabel("Add them")->center());
    p.host.advance(40);
    const Rect during = *p.host.rectOfLabel(kField);
    p.host.settle();
    EXPECT_TRUE(p.shown("Add someone")) << "the sheet stays";
    EXPECT_EQ(before.top, during.top);
    if (still) EXPECT_EQ(before.left, during.left) << "no shake under reduced motion";
    else EXPECT_NE(before.left, during.left) << "the field shakes";
    EXPECT_EQ(p.host.rectOfLabel(kField)->left, before.left) << "and comes back to rest";
    // The focus is in the field: what is typed now lands there and is taken.
    p.type("@ana");
    p.press("Add them");
    EXPECT_FALSE(p.shown("Add someone")) << "words close the sheet";
    EXPECT_EQ(p.n->taken, std::vector<std::string>{"@ana"});
  }
}

// Pasted words are taken trimmed, the contacts are read again and the answer
// is toasted; an empty answer refreshes but shows nothing, and no answer (a
// room preview declined) does neither.
TEST(AddSheet, PastedWordsAreTakenTrimmedThenTheContactsRefreshAndTheAnswerShows) {
  struct Case {
    std::optional<std::string> answer;
    int refreshes;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {std::string("Already saved: fork-ancient-wallaby"), 1, {"Already saved: fork-ancient-wallaby"}},
      {std::string(""), 1, {}},
      {std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    AddPage p;
    p.n->answer = c.answer;
    p.open();
    p.press(kField);
    p.type("  velmo://share?v=4&i=abc \n");
    p.press("Add them");
    EXPECT_FALSE(p.shown("Add someone"));
    EXPECT_EQ(p.n->taken, std::vector<std::string>{"velmo://share?v=4&i=abc"});
    EXPECT_FALSE(p.n->tookScanned);
    EXPECT_EQ(p.n->refreshes, c.refreshes);
    EXPECT_EQ(p.n->toasts, c.toasts);
  }
}

TEST(AddSheet, TheEveryWayCardOpensTheAddressPageAndAPulledSheetDoesNothing) {
  {
    AddPage p;
    p.open();
    p.press("Every way to add someone, Show your code, send a link, claim a handle");
    EXPECT_EQ(p.n->addressOpened, 1);
    EXPECT_TRUE(p.n->taken.empty());
  }
  {
    AddPage p;
    p.open();
    p.type("@ana");
    p.host.key(keys::Escape);
    p.host.settle();
    EXPECT_FALSE(p.shown("Add someone")) << "Escape pulls the sheet away";
    EXPECT_TRUE(p.n->taken.empty());
    EXPECT_EQ(p.n->addressOpened, 0);
    EXPECT_EQ(p.n->refreshes, 0);
  }
  {
    // The caller went while the sheet was open: nothing is done after it.
    AddPage p;
    p.open();
    p.press(kField);
    p.type("@ana");
    p.alive = false;
    p.press("Add them");
    EXPECT_TRUE(p.n->taken.empty());
  }
}

}  // namespace
}  // namespace velmo::screens
