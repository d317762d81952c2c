// Enter sends from the desktop composer: a table of keys against a real,
// focused multi-line field, an open composition written through the view's
// text input client (as the host's input method writes it), and a held Enter.
#include <gtest/gtest.h>

#include <string>

#include "controls/enter_sends.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_input.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;
using velmo::controls::EnterSends;

namespace {

struct Composer {
  TextEditingController text;
  FocusNode field{"composer"};
  int sent = 0;
  El build() {
    return make<EnterSends>({.text = &text,
                             .onSend = [this] { ++sent; },
                             .child = make<EditableText>({.controller = &text,
                                                          .focusNode = &field,
                                                          .maxLines = 0,
                                                          .autofocus = true})});
  }
};

KeyEvent enterKey(KeyAction a, std::uint32_t key = keys::Return, int mods = 0) {
  KeyEvent e;
  e.action = a;
  e.logicalKey = key;
  e.physicalKey = key;
  e.modifiers = mods;
  return e;
}

}  // namespace

TEST(EnterSends, EnterAndKeypadEnterSendWhileModifiersAndOtherKeysReachTheField) {
  struct Case {
    const char* what;
    std::uint32_t key;
    int mods;
    int sends;
    bool lineBreak;  // the field got the key and broke the line
  };
  const Case cases[] = {
      {"Enter", keys::Return, 0, 1, false},
      {"keypad Enter", keys::KP_Enter, 0, 1, false},
      {"Shift+Enter", keys::Return, kShift, 0, true},
      {"Ctrl+Enter", keys::Return, kControl, 0, false},
      {"Alt+Enter", keys::Return, kAlt, 0, false},
      {"Meta+Enter", keys::Return, kMeta, 0, false},
      {"Shift+Ctrl+Enter", keys::Return, kShift | kControl, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rt::ScopedVirtualClock clock;
    Composer c;
    HeadlessHost host({400, 200});
    host.setRoot(c.build());
    host.settle();
    ASSERT_TRUE(c.field.hasPrimaryFocus());
    c.text.setText("hi");
    host.pump();
    host.key(k.key, k.mods);
    EXPECT_EQ(c.sent, k.sends);
    if (k.lineBreak) { EXPECT_NE(c.text.text().find('\n'), std::string::npos); }
    if (k.sends) { EXPECT_EQ(c.text.text(), "hi"); }  // no line break on a send
    // Plain keys are the field's.
    host.key('a', 0, "a");
    EXPECT_NE(c.text.text().find('a'), std::string::npos);
    EXPECT_EQ(c.sent, k.sends);
  }
}

TEST(EnterSends, AHeldEnterSendsOnceAndAReleaseSendsNothing) {
  rt::ScopedVirtualClock clock;
  Composer c;
  HeadlessHost host({400, 200});
  host.setRoot(c.build());
  host.settle();
  View& v = host.view();
  EXPECT_TRUE(v.dispatchKey(enterKey(KeyAction::down)));
  EXPECT_TRUE(v.dispatchKey(enterKey(KeyAction::repeat)));
  EXPECT_TRUE(v.dispatchKey(enterKey(KeyAction::repeat)));
  v.dispatchKey(enterKey(KeyAction::up));
  host.pump();
  EXPECT_EQ(c.sent, 1);
  EXPECT_EQ(c.text.text().find('\n'), std::string::npos);
}

TEST(EnterSends, EnterWhileTheInputMethodComposesReachesTheFieldAndSendsNothing) {
  rt::ScopedVirtualClock clock;
  Composer c;
  HeadlessHost host({400, 200});
  host.setRoot(c.build());
  host.settle();
  TextInputClient* ime = host.view().textInputClient();
  ASSERT_TRUE(ime);
  ime->imePreedit("ka", 2);
  host.pump();
  ASSERT_TRUE(c.text.composing().valid());
  host.key(keys::Return);
  EXPECT_EQ(c.sent, 0);
  // Once the word is committed, Enter sends again.
  ime->imePreedit("", 0);
  ime->imeCommit("か");
  host.pump();
  host.key(keys::Return);
  EXPECT_EQ(c.sent, 1);
}

TEST(EnterSends, SendsNothingWhenTheFieldHasNoFocusAndNeverTakesTheFocusItself) {
  rt::ScopedVirtualClock clock;
  Composer c;
  FocusNode other{"other"};
  HeadlessHost host({400, 200});
  host.setRoot(Column({.children = std::vector<El>{
                           make<ConstrainedBox>({BoxConstraints::tightFor(400, 100), c.build()}),
                           make<Focus>({.focusNode = &other, .child = sizedBox(10, 10)})}}));
  host.settle();
  other.requestFocus();
  host.pump();
  host.key(keys::Return);
  EXPECT_EQ(c.sent, 0);
  // Focus traversal goes from the other node to the field, never to the wrapper.
  host.key(keys::Tab);
  EXPECT_TRUE(c.field.hasPrimaryFocus());
  host.key(keys::Return);
  EXPECT_EQ(c.sent, 1);
}
