// The house sheet and its questions: the ceiling and the width, the pull
// through scrolled content, the release rules, sheets that cannot be pulled,
// no animation when animations are off, closing on lock, and what each
// question answers.
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "controls/sheet.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/ui/support.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using uitest::box;

namespace {

struct SheetDeskOn {
  SheetDeskOn() { Platform::setDesktop(true); }
  ~SheetDeskOn() {
    Platform::setDesktop(false);
    WremColors::resetForTesting();
  }
};

// Lock signals a test flips by hand.
class SheetLockSignals final : public AppSignals {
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

struct SheetRig {
  rt::ScopedVirtualClock clock;
  SheetDeskOn desk;
  GlobalKey nav;
  HeadlessHost host;
  explicit SheetRig(Size size = {1000, 700}, bool still = false) : host(size) {
    El n = make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(WremColors::surface()); },
                                                                  {"home"})}});
    if (still) {
      n = builder([n](BuildContext& c) {
        ScreenInfo si = screenInfoOf(c);
        si.disableAnimations = true;
        return screenScope(si, n);
      });
    }
    host.setRoot(std::move(n));
    host.pump();
  }
  NavigatorState& n() { return *nav.currentState<NavigatorState>(); }
  BuildContext& ctx() { return n().overlay()->context(); }
  SheetRoute* sheet() { return dynamic_cast<SheetRoute*>(n().current()); }
};

El tallList(ScrollController** inner, int rows = 200) {
  return builder([inner, rows](BuildContext& c) {
    if (inner) *inner = primaryScrollController(c);
    return semanticsLabel("list", sizedBox(std::nullopt, 500,
                                           make<ListView>({.itemCount = rows,
                                                           .itemBuilder = [](BuildContext&, int) { return box(100, 50, WremColors::line()); },
                                                           .primary = true})));
  });
}

El plainBody(double h) { return semanticsLabel("body", box(2000, h, WremColors::surface3())); }

}  // namespace

TEST(WremSheet, NeverAboveItsCeilingNorWiderThan560) {
  struct Case {
    Size window;
    double body, width, height;
  };
  for (const Case& c : std::vector<Case>{{{1600, 700}, 3000, 560, 630}, {{500, 400}, 3000, 500, 360},
                                         {{1000, 700}, 200, 560, 200}, {{1000, 100}, 3000, 560, 88}}) {
    SCOPED_TRACE(c.window.width * 10000 + c.window.height);
    SheetRig r(c.window);
    auto fut = showWremSheetAny(r.ctx(), [&](BuildContext&) { return plainBody(c.body); });
    r.host.settle();
    auto body = r.host.rectOfLabel("body");
    ASSERT_TRUE(body);
    ASSERT_TRUE(r.sheet());
    EXPECT_NEAR(body->width(), c.width, 0.5);
    EXPECT_NEAR(r.sheet()->sheetHeight(), c.height, 0.5);
  }
  EXPECT_DOUBLE_EQ(sheetCeiling(1000, 300, 40), 1000 - 300 - 40 - 12);
  EXPECT_DOUBLE_EQ(sheetCeiling(1000, 0, 0), 900);
  EXPECT_DOUBLE_EQ(sheetCeiling(10, 0, 0), 0);
}

// Released at each rise with each speed: whether the sheet closes, and whether
// the pull took the end of the drag.
TEST(WremSheet, ReleaseRules) {
  struct Case {
    double rise, speed;
    bool closes, took;
  };
  const std::vector<Case> cases = {
      {0.6, 100, false, true},  {0.4, 100, true, true},   {0.5, 0, false, true},    {0.4, 700, true, true},
      {0.95, 701, true, true},  {0.1, -1, false, true},   {0.2, -900, false, true}, {0.49, 0, true, true},
      {1.0, 2000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rise) + " at " + std::to_string(c.speed));
    SheetRig r;
    auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(400); });
    r.host.settle();
    SheetRoute* s = r.sheet();
    ASSERT_TRUE(s);
    const double h = s->sheetHeight();
    ASSERT_NEAR(h, 400, 0.5);
    if (c.rise < 1) {
      EXPECT_NEAR(s->take((1 - c.rise) * h), 0, 1e-9) << "the sheet takes the whole distance";
    }
    EXPECT_EQ(s->release(c.speed), c.took);
    r.host.settle();
    EXPECT_EQ(fut.done(), c.closes);
    if (!c.closes) {
      ASSERT_TRUE(r.host.rectOfLabel("body"));
      EXPECT_NEAR(r.host.rectOfLabel("body")->top, 300, 0.5) << "back fully open";
    }
  }
}

TEST(WremSheet, TakeClampsAndRisesOnlyDuringAPull) {
  SheetRig r;
  auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(400); });
  r.host.settle();
  SheetRoute* s = r.sheet();
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->take(-50), -50) << "an open sheet does not rise";
  EXPECT_NEAR(s->take(100), 0, 1e-9);
  EXPECT_TRUE(s->dragging());
  EXPECT_NEAR(s->take(-150), -50, 1e-9) << "rises its 100, hands back the rest";
  EXPECT_NEAR(s->take(500), 100, 1e-9) << "lowers its 400, hands back the rest";
}

// One drag down a scrolled list: the list reaches its top, then the sheet follows.
// Back up: the sheet rises fully before the list scrolls again.
TEST(WremSheet, AScrolledListScrollsToItsTopThenTheSheetFollows) {
  SheetRig r;
  ScrollController* inner = nullptr;
  auto fut = showWremSheetAny(r.ctx(), [&](BuildContext&) { return tallList(&inner); }, {.scroll = true});
  r.host.settle();
  ASSERT_TRUE(inner);
  inner->jumpTo(100);
  r.host.pump();
  const double top = r.host.rectOfLabel("list")->top;
  EXPECT_NEAR(top, 200, 0.5);
  r.host.pointerDown({500, 300}, 1, PointerDevice::touch);
  double y = 300;
  for (int i = 0; i < 20; ++i) {
    r.host.advance(40);
    y += 10;
    r.host.pointerMove({500, y}, 1, PointerDevice::touch);
  }
  r.host.pump();
  EXPECT_NEAR(inner->offset(), 0, 0.5);
  const double lowered = r.host.rectOfLabel("list")->top;
  EXPECT_GT(lowered, top + 60) << "the rest of the drag lowered the sheet";
  EXPECT_LT(lowered, top + 200 - 18) << "the touch slop and the list's 100 are not the sheet's";
  // Back up by more than the sheet was lowered: it is fully open and the list scrolled the rest.
  for (int i = 0; i < 20; ++i) {
    r.host.advance(40);
    y -= 12;
    r.host.pointerMove({500, y}, 1, PointerDevice::touch);
  }
  r.host.pump();
  EXPECT_NEAR(r.host.rectOfLabel("list")->top, top, 0.5);
  EXPECT_GT(inner->offset(), 0);
  r.host.advance(400);
  r.host.pointerUp({500, y}, 1, PointerDevice::touch);
  r.host.settle();
  EXPECT_FALSE(fut.done());
}

TEST(WremSheet, AMouseDragOnTheContentPullsItClosed) {
  SheetRig r;
  auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(400); });
  r.host.settle();
  r.host.drag({500, 350}, {500, 650}, 30, 40, PointerDevice::mouse);
  r.host.settle();
  EXPECT_TRUE(fut.done());
}

TEST(WremSheet, NotDismissibleOrClosingSheetsCannotBePulled) {
  {
    SheetRig r;
    auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(400); }, {.dismissible = false});
    r.host.settle();
    ASSERT_TRUE(r.sheet());
    EXPECT_FALSE(r.sheet()->canPull());
    r.host.drag({500, 350}, {500, 680}, 30, 40, PointerDevice::mouse);
    r.host.settle();
    r.host.tap({50, 50});
    r.host.settle();
    r.host.key(keys::Escape);
    r.host.settle();
    EXPECT_FALSE(fut.done());
    EXPECT_NEAR(r.host.rectOfLabel("body")->top, 300, 0.5);
  }
  {
    SheetRig r;
    ScrollController* inner = nullptr;
    auto fut = showWremSheetAny(r.ctx(), [&](BuildContext&) { return tallList(&inner); },
                                {.dismissible = false, .scroll = true});
    r.host.settle();
    r.host.drag({500, 300}, {500, 650}, 30, 40, PointerDevice::touch);
    r.host.settle();
    EXPECT_FALSE(fut.done()) << "not through its content either";
  }
  {
    SheetRig r;
    auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(400); });
    r.host.settle();
    SheetRoute* s = r.sheet();
    auto keep = r.n().current()->shared_from_this();
    r.n().pop();
    r.host.advance(50);
    EXPECT_FALSE(s->canPull());
    EXPECT_DOUBLE_EQ(s->take(30), 30);
    r.host.settle();
    EXPECT_TRUE(fut.done());
  }
}

TEST(WremSheet, EscapeClosesADismissibleSheet) {
  SheetRig r;
  auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(300); });
  r.host.settle();
  r.host.key(keys::Escape);
  r.host.settle();
  EXPECT_TRUE(fut.done());
}

TEST(WremSheet, WithAnimationsOffItOpensAndClosesAtOnce) {
  SheetRig r({1000, 700}, true);
  auto fut = showWremSheetAny(r.ctx(), [](BuildContext&) { return plainBody(400); });
  r.host.pump();
  r.host.pump();
  ASSERT_TRUE(r.host.rectOfLabel("body"));
  EXPECT_NEAR(r.host.rectOfLabel("body")->top, 300, 0.5);
  r.n().pop();
  r.host.pump();
  r.host.pump();
  EXPECT_TRUE(fut.done());
  EXPECT_FALSE(r.host.rectOfLabel("body"));
}

TEST(ShutOnLock, ClosesAnOpenSheetWithoutAValueAndUnregisters) {
  SheetRig r;
  auto lock = std::make_shared<SheetLockSignals>();
  auto fut = showConfirmSheet(r.ctx(), {.line = "Line", .title = "Title", .confirm = "Go", .shutOnLock = true,
                                        .guard = lock});
  r.host.settle();
  ASSERT_TRUE(r.host.rectOfLabel("Go"));
  lock->lock();
  r.host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_FALSE(fut.get());
  EXPECT_FALSE(r.host.rectOfLabel("Go"));
  for (auto& f : lock->fns) EXPECT_FALSE(f) << "unregistered on disposal";
}

TEST(ShutOnLock, OneOpenedWhileLockedClosesRightAfterItShows) {
  SheetRig r;
  auto lock = std::make_shared<SheetLockSignals>();
  lock->shut = true;
  auto fut = showConfirmOrMoreSheet(r.ctx(), {.line = "L", .more = "More", .title = "T", .confirm = "Yes",
                                              .shutOnLock = true, .guard = lock});
  r.host.pump();
  rt::drainPosted();
  r.host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_FALSE(fut.get().has_value());
}

TEST(ConfirmSheet, RoseByDefaultAndTrueOnlyThroughItsButton) {
  {
    SheetRig r;
    auto fut = showConfirmSheet(r.ctx(), {.line = "Line", .title = "Title", .confirm = "Delete"});
    r.host.settle();
    auto b = r.host.rectOfLabel("Delete");
    ASSERT_TRUE(b);
    EXPECT_EQ(r.host.pixel(b->left + 3, b->top + b->height() / 2), WremColors::rose());
    r.host.tap(b->center());
    r.host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_TRUE(fut.get());
  }
  struct Way {
    const char* name;
    std::function<void(SheetRig&)> act;
  };
  for (const Way& w : std::vector<Way>{{"keep", [](SheetRig& r) { r.host.tap(r.host.rectOfLabel("Keep")->center()); }},
                                       {"barrier", [](SheetRig& r) { r.host.tap({40, 40}); }},
                                       {"pull", [](SheetRig& r) {
                                          auto t = r.host.rectOfLabel("Title");
                                          r.host.drag(t->center(), {t->center().dx, 690}, 30, 40, PointerDevice::mouse);
                                        }}}) {
    SCOPED_TRACE(w.name);
    SheetRig r;
    auto fut = showConfirmSheet(r.ctx(), {.line = "Line", .title = "Title", .confirm = "Delete"});
    r.host.settle();
    w.act(r);
    r.host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_FALSE(fut.get());
  }
  {
    SheetRig r;
    auto fut = showConfirmSheet(r.ctx(), {.line = "Line", .title = "Title", .confirm = "Go", .rose = false});
    r.host.settle();
    auto b = r.host.rectOfLabel("Go");
    EXPECT_EQ(r.host.pixel(b->left + 3, b->top + b->height() / 2), WremColors::amber());
  }
}

TEST(ConfirmSheet, StepsAreNumberedWithTheirGapsAndTheDetailFollows) {
  SheetRig r;
  auto fut = showConfirmSheet(r.ctx(), {.line = "Line", .title = "Title", .confirm = "Go", .detail = "Detail",
                                        .steps = {"First", "Second", "Third"}});
  r.host.settle();
  auto line = r.host.rectOfLabel("Line");
  auto s1 = r.host.rectOfLabel("1. First");
  auto s2 = r.host.rectOfLabel("2. Second");
  auto s3 = r.host.rectOfLabel("3. Third");
  auto detail = r.host.rectOfLabel("Detail");
  ASSERT_TRUE(line && s1 && s2 && s3 && detail);
  EXPECT_NEAR(s1->top - line->bottom, 10, 0.5);
  EXPECT_NEAR(s2->top - s1->bottom, 8, 0.5);
  EXPECT_NEAR(s3->top - s2->bottom, 8, 0.5);
  EXPECT_NEAR(detail->top - s3->bottom, 12, 0.5);
}

TEST(ConfirmSheet, DetailWithoutStepsSitsSixBelowTheLine) {
  SheetRig r;
  auto fut = showConfirmSheet(r.ctx(), {.line = "Line", .title = "Title", .confirm = "Go", .detail = "Detail"});
  r.host.settle();
  EXPECT_NEAR(r.host.rectOfLabel("Detail")->top - r.host.rectOfLabel("Line")->bottom, 6, 0.5);
}

TEST(NoticeSheet, OnlyItsButtonClosesIt) {
  SheetRig r;
  auto fut = showNoticeSheet(r.ctx(), {.line = "Line", .button = "OK", .title = "Notice"});
  r.host.settle();
  r.host.tap({40, 40});
  r.host.settle();
  r.host.key(keys::Escape);
  r.host.settle();
  auto t = r.host.rectOfLabel("Notice");
  ASSERT_TRUE(t);
  r.host.drag(t->center(), {t->center().dx, 690}, 30, 40, PointerDevice::mouse);
  r.host.settle();
  EXPECT_FALSE(fut.done());
  r.host.tap(r.host.rectOfLabel("OK")->center());
  r.host.settle();
  EXPECT_TRUE(fut.done());
}

TEST(InputSheet, OpensFocusedConfirmsAsTypedAndCancelsToNothing) {
  {
    SheetRig r;
    auto fut = showInputSheet(r.ctx(), {.title = "Name", .initial = "abc"});
    r.host.settle();
    r.host.key(keys::Return);
    r.host.settle();
    ASSERT_TRUE(fut.done()) << "the field has the focus and Enter confirms";
    EXPECT_EQ(fut.get(), std::optional<std::string>("abc"));
  }
  {
    SheetRig r;
    auto fut = showInputSheet(r.ctx(), {.title = "Name", .initial = "abc"});
    r.host.settle();
    r.host.key(' ', 0, " ");
    r.host.tap(r.host.rectOfLabel("Save")->center());
    r.host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_EQ(fut.get(), std::optional<std::string>("abc ")) << "untrimmed";
  }
  {
    SheetRig r;
    auto fut = showInputSheet(r.ctx(), {.title = "Name", .initial = "abc"});
    r.host.settle();
    r.host.tap(r.host.rectOfLabel("Cancel")->center());
    r.host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_FALSE(fut.get().has_value());
  }
}

TEST(InputSheet, ASingleLineStopsAtItsLimitAndMarksNeverArrive) {
  SheetRig r;
  auto fut = showInputSheet(r.ctx(), {.title = "Name", .initial = std::string(59, 'a')});
  r.host.settle();
  r.host.key('b', 0, "b");
  r.host.key('c', 0, "c");
  r.host.key(0, 0, "\xE2\x80\x8F");  // a right-to-left mark
  r.host.key(keys::Return);
  r.host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_EQ(fut.get(), std::optional<std::string>(std::string(59, 'a') + "b"));
  // Counted in UTF-16 units: an emoji outside the basic plane is two.
  EXPECT_FALSE(utf16Limit(2)({}, TextEditingValue{.text = "a\xF0\x9F\x98\x80"}).has_value());
  EXPECT_TRUE(utf16Limit(2)({}, TextEditingValue{.text = "\xF0\x9F\x98\x80"}).has_value());
}

TEST(ChoiceSheet, AnswersTheChosenValue) {
  SheetRig r;
  auto fut = showChoiceSheet<int>(r.ctx(), {{5, "Five"}, {10, "Ten"}}, 99, "Line", "Title");
  r.host.settle();
  r.host.tap(r.host.rectOfLabel("Ten")->center());
  r.host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_EQ(fut.get(), std::optional<int>(10));
  auto dismissed = showChoiceSheet<int>(r.ctx(), {{5, "Five"}}, 5, "Line", "Title");
  r.host.settle();
  r.host.tap({40, 40});
  r.host.settle();
  ASSERT_TRUE(dismissed.done());
  EXPECT_FALSE(dismissed.get().has_value());
}

TEST(ChoiceSheet, ChangeOrRemoveAndConfirmOrMoreAnswerTheirWords) {
  struct Case {
    std::optional<std::string> more;
    const char* tap;
    std::optional<std::string> answer;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, "Change", "change"},
                                         {std::nullopt, "Remove", "remove"},
                                         {"More", "More", "more"}}) {
    SheetRig r;
    auto fut = showChangeOrRemoveSheet(r.ctx(), "Change", "Line", "Remove", "Title", c.more);
    r.host.settle();
    if (!c.more) {
      EXPECT_FALSE(r.host.rectOfLabel("More")) << "two buttons only";
    }
    r.host.tap(r.host.rectOfLabel(c.tap)->center());
    r.host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_EQ(fut.get(), c.answer);
  }
  for (const char* tap : {"Yes", "More", "Keep"}) {
    SheetRig r;
    auto fut = showConfirmOrMoreSheet(r.ctx(), {.line = "L", .more = "More", .title = "T", .confirm = "Yes"});
    r.host.settle();
    r.host.tap(r.host.rectOfLabel(tap)->center());
    r.host.settle();
    ASSERT_TRUE(fut.done());
    const std::optional<std::string> want =
        std::string(tap) == "Yes" ? std::optional<std::string>("yes")
                                  : (std::string(tap) == "More" ? std::optional<std::string>("more") : std::nullopt);
    EXPECT_EQ(fut.get(), want);
  }
}

TEST(TakeNameSheet, AnswersFalseWithoutARootOrWhileLocked) {
  SheetRig r;
  auto before = appSignals();
  auto oldRoot = rootSheetContext();
  auto lock = std::make_shared<SheetLockSignals>();
  appSignals() = lock;
  rootSheetContext() = [] { return static_cast<BuildContext*>(nullptr); };
  auto none = askTakeNameSheet({.words = "amber-fox"});
  ASSERT_TRUE(none.done());
  EXPECT_FALSE(none.get());
  rootSheetContext() = [&r]() -> BuildContext* { return &r.ctx(); };
  lock->shut = true;
  auto locked = askTakeName()({.words = "amber-fox"});
  r.host.settle();
  ASSERT_TRUE(locked.done());
  EXPECT_FALSE(locked.get());
  EXPECT_EQ(r.n().history().size(), 1u) << "nothing shown";
  lock->shut = false;
  auto open = askTakeNameSheet({.words = "amber-fox", .chat = true});
  r.host.settle();
  EXPECT_TRUE(r.host.rectOfLabel("amber-fox"));
  lock->lock();
  r.host.settle();
  ASSERT_TRUE(open.done());
  EXPECT_FALSE(open.get());
  appSignals() = before;
  rootSheetContext() = oldRoot;
}

TEST(InputSheet, AMultilineFieldGrowsToSixLinesThenScrollsAndEnterBreaksTheLine) {
  SheetRig r;
  auto fut = showInputSheet(r.ctx(), {.title = "Note", .hint = "A note", .multiline = true});
  r.host.settle();
  std::vector<double> heights;
  for (int k = 0; k < 10; ++k) {
    auto f = r.host.rectOfLabel("A note");
    ASSERT_TRUE(f);
    heights.push_back(f->height());
    r.host.key('x', 0, "x");
    r.host.key(keys::Return);
    r.host.settle();
  }
  EXPECT_FALSE(fut.done()) << "Enter made new lines";
  // Up to six full lines it grows (an empty last line is a little shorter),
  // then it keeps its height and scrolls.
  for (int k = 1; k <= 6; ++k) EXPECT_GT(heights[k], heights[k - 1]) << k;
  for (int k = 7; k < 10; ++k) EXPECT_DOUBLE_EQ(heights[k], heights[6]) << k;
  r.host.tap(r.host.rectOfLabel("Save")->center());
  r.host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_EQ(fut.get(), std::optional<std::string>("x\nx\nx\nx\nx\nx\nx\nx\nx\nx\n")) << "no limit, nothing trimmed";
}

TEST(InputSheet, ARightToLeftFirstLetterTurnsTheField) {
  SheetRig r;
  auto fut = showInputSheet(r.ctx(), {.title = "Name", .hint = "A name"});
  r.host.settle();
  auto field = r.host.rectOfLabel("A name");
  ASSERT_TRUE(field);
  r.host.key(0, 0, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // a Hebrew word
  r.host.settle();
  // The text now starts at the field's right edge: its left half stays ground.
  const Color ground = r.host.pixel(field->left + 4, field->top + field->height() / 2);
  bool inkRight = false;
  for (double x = field->right - 40; x < field->right; x += 1) {
    if (r.host.pixel(x, field->top + field->height() / 2) != ground) inkRight = true;
  }
  EXPECT_TRUE(inkRight);
}
