// The new-poll sheet: the empty field kept at the end up to twelve, which
// fields offer their remove button (at two, three and twelve live fields),
// removing a field with the focus moving back, the drafts Send accepts
// (blanks left out, repeats differing only in case refused), the several-
// answers switch, and what the opener gets: the tidied poll from Send,
// nothing from a dismissal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/new_poll_sheet.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using Field = NewPollSheetState::Field;

namespace {

template <class S>
S* findStateBelow(Node* n) {
  if (!n) return nullptr;
  if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
    if (auto* s = dynamic_cast<S*>(sn->state())) return s;
  }
  S* found = nullptr;
  n->visitChildNodes([&](Node& c) {
    if (!found) found = findStateBelow<S>(&c);
  });
  return found;
}

// The sheet's content alone, on a page of its own.
struct SheetBench {
  rt::ScopedVirtualClock clock;
  std::vector<NewPoll> sent;
  GlobalKey sheet;
  HeadlessHost host;
  SheetBench() : host({480, 1400}) {
    host.setRoot(coloredBox(WremColors::surface2(),
                            make<Navigator>({.initialRoutes = {pageRoute(
                                                 [this](BuildContext&) {
                                                   return align(Alignment::topCenter,
                                                                make<NewPollSheet>(Key(sheet), {.onSend = [this](NewPoll p) {
                                                                                     sent.push_back(std::move(p));
                                                                                   }}));
                                                 },
                                                 {"home"})}})));
    host.settle();
  }
  NewPollSheetState& s() { return *sheet.currentState<NewPollSheetState>(); }
  std::vector<std::shared_ptr<Field>> live() { return s().live(); }
  void type(const std::shared_ptr<Field>& f, const std::string& t) {
    f->text->setText(t);
    host.settle();
  }
  void typeLast(const std::string& t) { type(live().back(), t); }
  std::vector<bool> removable() {
    std::vector<bool> out;
    for (const auto& f : live()) out.push_back(s().removable(*f));
    return out;
  }
  void tapSend() {
    auto r = host.rectOfLabel("Send poll");
    ASSERT_TRUE(r);
    host.tap(r->center());
    host.settle();
  }
};

}  // namespace

TEST(NewPollSheet, OpensWithTheQuestionFocusedAndTwoFieldsAndSendOff) {
  SheetBench b;
  EXPECT_EQ(b.live().size(), 2u);
  for (const auto& f : b.live()) EXPECT_TRUE(f->settled);
  EXPECT_FALSE(b.s().multi());
  EXPECT_TRUE(b.s().questionFocus().hasFocus());
  EXPECT_TRUE(b.host.rectOfLabel("Ask the group something"));
  EXPECT_TRUE(b.host.rectOfLabel("Option 1"));
  EXPECT_TRUE(b.host.rectOfLabel("Option 2"));
  EXPECT_FALSE(b.s().draft());
  b.tapSend();
  EXPECT_TRUE(b.sent.empty());
}

TEST(NewPollSheet, TypingIntoTheLastFieldKeepsAnEmptyOneAtTheEndUpToTwelve) {
  SheetBench b;
  b.type(b.live()[0], "Red");
  EXPECT_EQ(b.live().size(), 2u);  // only the last field grows the list
  b.typeLast("   ");
  EXPECT_EQ(b.live().size(), 2u);  // spaces are not an option
  b.live().back()->text->setText("Blue");
  ASSERT_EQ(b.live().size(), 3u);
  EXPECT_TRUE(b.live().back()->text->text().empty());
  EXPECT_FALSE(b.live().back()->settled);  // the new field grows in...
  b.host.settle();
  EXPECT_TRUE(b.live().back()->settled);  // ...once
  EXPECT_TRUE(b.host.rectOfLabel("Add an option"));  // the trailing field from the third on
  for (int i = 3; i < 20; ++i) b.typeLast("Colour " + std::to_string(i));
  EXPECT_EQ(b.live().size(), 12u);
  EXPECT_FALSE(b.live().back()->text->text().empty());  // the twelfth is filled: no empty field any more
  EXPECT_TRUE(b.host.rectOfLabel("Twelve options at most."));
  for (const auto& f : b.live()) EXPECT_TRUE(f->settled);  // each grew in once
}

TEST(NewPollSheet, RemoveButtonsShowFromThreeFieldsSparingTheTrailingOneUntilTwelve) {
  SheetBench b;
  b.type(b.live()[0], "A");
  EXPECT_EQ(b.removable(), (std::vector<bool>{false, false}));
  b.typeLast("B");
  EXPECT_EQ(b.removable(), (std::vector<bool>{true, true, false}));
  for (int i = 0; i < 10; ++i) b.typeLast("C" + std::to_string(i));
  ASSERT_EQ(b.live().size(), 12u);
  EXPECT_EQ(b.removable(), std::vector<bool>(12, true));
  // Removing one of twelve brings back the empty trailing field's rule.
  b.s().remove(b.live()[4]);
  b.host.settle();
  EXPECT_EQ(b.live().size(), 11u);
  EXPECT_FALSE(b.removable().back());
}

TEST(NewPollSheet, RemovingAFieldMovesTheFocusBackAndLetsTheFieldGoAfterItsExit) {
  SheetBench b;
  b.type(b.live()[0], "A");
  b.typeLast("B");
  b.typeLast("C");
  ASSERT_EQ(b.live().size(), 4u);
  auto first = b.live()[0], second = b.live()[1], third = b.live()[2];
  second->focus->requestFocus();
  b.host.settle();
  ASSERT_TRUE(second->focus->hasFocus());
  b.s().remove(second);
  EXPECT_TRUE(second->gone);
  EXPECT_EQ(b.live().size(), 3u);  // gone at once for counting...
  EXPECT_EQ(b.s().fields().size(), 4u);  // ...while it shrinks away
  b.host.settle();
  EXPECT_TRUE(first->focus->hasFocus());
  EXPECT_EQ(b.s().fields().size(), 3u);
  EXPECT_FALSE(second->text);  // its controller and focus node were let go
  EXPECT_FALSE(second->focus);
  // Removing the first leaves the focus where it is.
  third->focus->requestFocus();
  b.host.settle();
  b.s().remove(first);
  b.host.settle();
  EXPECT_TRUE(third->focus->hasFocus());
  EXPECT_EQ(b.live().front(), third);
}

TEST(NewPollSheet, SendTakesOnlyATidyDraft) {
  struct Case {
    const char* what;
    std::string question;
    std::vector<std::string> options;  // typed into the fields in turn
    std::optional<std::vector<std::string>> sent;
  };
  const Case cases[] = {
      {"a question of spaces", "   ", {"A", "B"}, std::nullopt},
      {"one option and the trailing field", "Q", {"A"}, std::nullopt},
      {"two options differing in case", "Q", {"Yes", "YES"}, std::nullopt},
      {"a third distinct option", " Q ", {"Yes", "YES", "No"}, std::vector<std::string>{"Yes", "No"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetBench b;
    b.s().question().setText(c.question);
    for (std::size_t i = 0; i < c.options.size(); ++i) b.type(b.live()[i], c.options[i]);
    b.tapSend();
    if (!c.sent) {
      EXPECT_TRUE(b.sent.empty());
      continue;
    }
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0], (NewPoll{.multi = false, .options = *c.sent, .question = "Q"}));
  }
  // A blank field between filled ones is left out without notice; several answers go with it.
  SheetBench b;
  b.s().question().setText("Q");
  b.type(b.live()[0], "A");
  b.typeLast("B");
  b.typeLast("C");
  b.type(b.live()[1], "");
  b.s().setMulti(true);
  b.host.settle();
  b.tapSend();
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0], (NewPoll{.multi = true, .options = {"A", "C"}, .question = "Q"}));
}

TEST(NewPollSheet, TheOpenerGetsThePollFromSendAndNothingFromADismissal) {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host({600, 900});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute(
                                                   [](BuildContext&) { return coloredBox(WremColors::surface()); },
                                                   {"home"})}}));
  host.pump();
  auto& n = *nav.currentState<NavigatorState>();
  {
    auto fut = showNewPollSheet(n.overlay()->context());
    host.settle();
    ASSERT_TRUE(host.rectOfLabel("New poll"));
    host.key(keys::Escape);
    host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_FALSE(fut.get());
  }
  {
    auto fut = showNewPollSheet(n.overlay()->context());
    host.settle();
    // The barrier closes it too.
    host.tap({300, 20});
    host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_FALSE(fut.get());
  }
  {
    auto fut = showNewPollSheet(n.overlay()->context());
    host.settle();
    auto* s = findStateBelow<NewPollSheetState>(host.view().rootNode());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->question().text().empty());
    EXPECT_TRUE(s->questionFocus().hasFocus());
    s->question().setText("Lunch?");
    s->live()[0]->text->setText("Pizza");
    s->live()[1]->text->setText("Soup");
    host.settle();
    auto send = host.rectOfLabel("Send poll");
    ASSERT_TRUE(send);
    host.tap(send->center());
    host.settle();
    ASSERT_TRUE(fut.done());
    EXPECT_EQ(fut.get(), (NewPoll{.multi = false, .options = {"Pizza", "Soup"}, .question = "Lunch?"}));
  }
}
