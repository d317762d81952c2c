// Selectable read-only text: a mouse drag selects across paragraphs and over
// text of both directions at character boundaries, Ctrl+C and the menu's Copy
// put the selection on the clipboard, Ctrl+A selects all, and a plain click or
// a secondary click still reaches the bubble's own handlers.
#include <gtest/gtest.h>

#include <optional>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/clipboard.h"
#include "ui/navigator.h"
#include "ui/selectable_text.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

const std::string kFirst = "Hello world";
const std::string kMixed = "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def";  // "abc שלום def"

std::string clipboardText() {
  std::optional<std::string> got;
  clipboard::requestText([&](std::optional<std::string> t) { got = std::move(t); });
  return got.value_or("");
}

struct Bubble {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 300}};
  GlobalKey area{"area"};
  int taps = 0, menus = 0;
  std::vector<std::optional<std::string>> changes;
  bool withToolbar = false;
  Bubble() {
    clipboard::setBackend(clipboard::memoryBackend());
    clipboard::setText("before");
    RoutePtr page = pageRoute([this](BuildContext&) {
      SelectionArea::Props sp;
      sp.onSelectionChanged = [this](const std::optional<SelectedContent>& c) {
        changes.push_back(c ? std::optional<std::string>(c->plainText) : std::nullopt);
      };
      sp.contextMenuBuilder = [this](BuildContext&, SelectionAreaState& s) -> El {
        return withToolbar && s.hasSelection() ? selectionToolbar(s) : nullptr;
      };
      sp.child = padding(EdgeInsets::all(20),
                         Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                 .children = {text(kFirst, TextStyle{.fontSize = 18}), vgap(12),
                                              text(kMixed, TextStyle{.fontSize = 18})}}));
      GestureDetector::Props g;
      g.onTap = [this] { taps++; };
      g.onSecondaryTap = [this] { menus++; };
      g.child = make<SelectionArea>(Key(area), std::move(sp));
      return align(Alignment::topStart, make<GestureDetector>(std::move(g)));
    });
    host.setRoot(make<Navigator>({.initialRoutes = {page}}));
    host.settle();
  }
  SelectionAreaState& state() { return *area.currentState<SelectionAreaState>(); }
  Rect rect(const std::string& label) { return host.rectOfLabel(label).value(); }
  void drag(Offset from, Offset to) {
    host.pointerDown(from);
    for (int i = 1; i <= 8; ++i) {
      host.pointerMove(lerp(from, to, i / 8.0));
      host.advance(16);
    }
    host.pointerUp(to);
    host.settle();
  }
};

}  // namespace

TEST(SelectableText, ADragSelectsAcrossParagraphsAndCtrlCCopiesIt) {
  Bubble b;
  const Rect first = b.rect(kFirst), mixed = b.rect(kMixed);
  b.drag(first.topLeft() + Offset{-5, 2}, mixed.bottomRight() + Offset{10, -2});
  EXPECT_EQ(b.state().selectedText(), kFirst + "\n" + kMixed);
  ASSERT_FALSE(b.changes.empty());
  EXPECT_EQ(b.changes.back(), kFirst + "\n" + kMixed);
  EXPECT_EQ(b.taps, 0);  // a drag is no tap
  // The highlight is drawn under the words.
  EXPECT_NE(b.host.pixel(first.left + 1, first.center().dy), Color(0xFF000000));
  EXPECT_TRUE(b.host.key('c', kControl, "c"));
  EXPECT_EQ(clipboardText(), kFirst + "\n" + kMixed);

  // Part of the first line only: from its start to the middle.
  b.drag(first.topLeft() + Offset{0, 2}, Offset{first.center().dx, first.center().dy});
  const std::string part = b.state().selectedText();
  EXPECT_FALSE(part.empty());
  EXPECT_LT(part.size(), kFirst.size());
  EXPECT_EQ(kFirst.rfind(part, 0), 0u);
}

TEST(SelectableText, MixedDirectionDragsSelectWholeCharacters) {
  Bubble b;
  const Rect mixed = b.rect(kMixed);
  // From the start into the right-to-left word, and from the end back into it.
  const Offset inWord{mixed.left + mixed.width() * 0.45, mixed.center().dy};
  b.drag({mixed.left - 4, mixed.center().dy}, inWord);
  const std::string head = b.state().selectedText();
  EXPECT_EQ(validUtf8(head), head);
  EXPECT_EQ(kMixed.rfind(head, 0), 0u) << head;
  EXPECT_GE(head.size(), 4u);  // at least "abc "
  EXPECT_LT(head.size(), kMixed.size());

  b.drag({mixed.right + 4, mixed.center().dy}, inWord);
  const std::string tail = b.state().selectedText();
  EXPECT_EQ(validUtf8(tail), tail);
  ASSERT_LE(tail.size(), kMixed.size());
  EXPECT_EQ(kMixed.substr(kMixed.size() - tail.size()), tail);
  EXPECT_GE(tail.size(), 4u);  // at least " def"
  EXPECT_LT(tail.size(), kMixed.size());
}

TEST(SelectableText, ClicksAndSecondaryClicksStillReachTheBubble) {
  Bubble b;
  const Rect first = b.rect(kFirst);
  b.host.tap(first.center());
  b.host.settle();
  EXPECT_EQ(b.taps, 1);
  EXPECT_FALSE(b.state().hasSelection());  // a click leaves nothing selected
  // A secondary click without the toolbar: only the bubble's menu.
  b.host.tap(first.center(), kSecondaryButton);
  b.host.settle();
  EXPECT_EQ(b.menus, 1);
  EXPECT_FALSE(b.host.rectOfLabel("Copy"));

  // With a selection and the toolbar: the selection stays and Copy copies it.
  b.withToolbar = true;
  b.drag(first.topLeft() + Offset{-5, 2}, first.bottomRight() + Offset{5, -2});
  EXPECT_EQ(b.state().selectedText(), kFirst);
  b.host.tap(first.center(), kSecondaryButton);
  b.host.settle();
  EXPECT_EQ(b.menus, 2);
  EXPECT_EQ(b.state().selectedText(), kFirst);
  ASSERT_TRUE(b.state().menuPosition());
  auto copy = b.host.rectOfLabel("Copy");
  ASSERT_TRUE(copy);
  b.host.tap(copy->center());
  b.host.settle();
  EXPECT_EQ(clipboardText(), kFirst);
  EXPECT_FALSE(b.host.rectOfLabel("Copy"));  // the menu closed
}

TEST(SelectableText, SelectAllAndCopyingNothing) {
  Bubble b;
  EXPECT_FALSE(b.state().copySelection());
  EXPECT_EQ(clipboardText(), "before");  // nothing selected: the clipboard keeps what it had
  b.host.tap(b.rect(kFirst).center());  // takes the keyboard focus
  b.host.settle();
  EXPECT_TRUE(b.host.key('a', kControl, "a"));
  EXPECT_EQ(b.state().selectedText(), kFirst + "\n" + kMixed);
  b.state().clearSelection();
  EXPECT_FALSE(b.state().hasSelection());
  ASSERT_FALSE(b.changes.empty());
  EXPECT_EQ(b.changes.back(), std::nullopt);
}
