// keyboardDown and writtenStart: the focus goes and the wait ends at once
// without a keyboard, after the keyboard goes, or after 41 frames of one that
// stays; a body aligns at the start of its own writing direction.
#include <gtest/gtest.h>

#include <string>

#include "controls/composer_hint.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;

TEST(KeyboardDown, EndsAtOnceWithoutAKeyboardAndAfterFortyOneFramesOfOneThatStays) {
  for (double inset : {0.0, 300.0}) {
    SCOPED_TRACE(inset);
    rt::ScopedVirtualClock clock;
    FocusNode field{"field"};
    GlobalKey k;
    HeadlessHost host({300, 600});
    host.view().setScreenTweak([inset](ScreenInfo& s) { s.viewInsets.bottom = inset; });
    host.setRoot(make<Focus>({.focusNode = &field, .child = keyed(k, sizedBox(10, 10))}));
    host.settle();
    field.requestFocus();
    host.pump();
    ASSERT_TRUE(field.hasPrimaryFocus());
    bool ended = false;
    rt::detach(controls::keyboardDown(*k.currentContext()).then([&] { ended = true; }), "test keyboard");
    EXPECT_FALSE(field.hasPrimaryFocus());
    int frames = 0;
    while (!ended && frames < 100) {
      host.frame();
      ++frames;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(frames, inset == 0 ? 0 : 41);
  }
}

TEST(WrittenStart, ABodyAlignsAtTheStartOfItsOwnWritingDirection) {
  struct Case {
    const char* text;
    TextDirection layout;
    double left;  // where a 50-wide body lands in 300
  };
  const Case cases[] = {
      {"hello", TextDirection::rtl, 0},
      {"123 مرحبا", TextDirection::ltr, 250},
      {"12 34 !", TextDirection::ltr, 0},
      {"12 34 !", TextDirection::rtl, 250},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    rt::ScopedVirtualClock clock;
    GlobalKey body;
    HeadlessHost host({300, 100});
    host.setRoot(directionality(k.layout, controls::writtenStart(k.text, keyed(body, sizedBox(50, 20)))));
    host.settle();
    EXPECT_DOUBLE_EQ(host.rectOf(body)->left, k.left);
  }
}
