// keyboardDown and writtenStart: the focus goes and the wait ends at once
// without a keyboard, after the keyboard goes, or after 41 frames of one that
// stays; a body aligns at the start of its own writing direction; the
// composer hint shrinks on one line to fit, its baseline where the text lands.
#include <gtest/gtest.h>

#include <string>

#include "controls/composer_hint.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_view.h"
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

namespace {

// The hint's box and the paragraph under it.
struct HintDrawn {
  controls::RenderShrinkToFit* box = nullptr;
  RenderParagraph* text = nullptr;
};
HintDrawn hintIn(HeadlessHost& host) {
  HintDrawn d;
  std::function<void(RenderObject&)> walk = [&](RenderObject& ro) {
    if (auto* b = dynamic_cast<controls::RenderShrinkToFit*>(&ro)) d.box = b;
    if (auto* p = dynamic_cast<RenderParagraph*>(&ro)) d.text = p;
    ro.visitChildren(walk);
  };
  walk(host.view().renderView());
  return d;
}

}  // namespace

TEST(ComposerHint, ALongHintShrinksOnOneLineAndAShortOneKeepsItsSize) {
  struct Case {
    const char* what;
    std::string text;
    TextDirection dir;
    bool shrinks;
  };
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "a hint that runs long ";
  const Case cases[] = {
      {"short", "Message", TextDirection::ltr, false},
      {"short, right to left", "Message", TextDirection::rtl, false},
      {"long", longText, TextDirection::ltr, true},
      {"long, right to left", longText, TextDirection::rtl, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    GlobalKey field;
    HeadlessHost host({400, 100});
    // The field's width: 200 at the left of the window.
    host.setRoot(directionality(
        c.dir, align(Alignment::topLeft, keyed(field, sizedBox(200, std::nullopt, make<controls::ComposerHint>({.text = c.text}))))));
    host.settle();
    HintDrawn d = hintIn(host);
    ASSERT_TRUE(d.box && d.text);
    ASSERT_TRUE(d.text->paragraph());
    EXPECT_EQ(d.text->paragraph()->lineCount(), 1);
    EXPECT_DOUBLE_EQ(d.box->size().width, 200);
    const Rect drawn = d.text->globalRect();  // scaled with the box's transform
    if (c.shrinks) {
      EXPECT_LT(d.box->scale(), 1);
      EXPECT_NEAR(drawn.width(), 200, 0.5);
      // Lower than the field's line, centred across it.
      EXPECT_LT(drawn.height(), d.box->size().height);
      EXPECT_NEAR(drawn.center().dy, d.box->size().height / 2, 0.5);
    } else {
      EXPECT_DOUBLE_EQ(d.box->scale(), 1);
      EXPECT_DOUBLE_EQ(drawn.height(), d.box->size().height);
      // At the start side of the field.
      if (c.dir == TextDirection::ltr) {
        EXPECT_NEAR(drawn.left, 0, 0.5);
      } else {
        EXPECT_NEAR(drawn.right, 200, 0.5);
      }
    }
    // Its baseline is the text's own, placed where the scaled text lands.
    const double own = d.text->paragraph()->firstBaseline();
    ASSERT_TRUE(d.box->baseline());
    const double s = d.box->scale();
    EXPECT_NEAR(*d.box->baseline(), (d.box->size().height - d.text->size().height * s) / 2 + own * s, 1e-9);
    ASSERT_TRUE(d.box->dryBaseline(BoxConstraints::tightFor(200, std::nullopt)));
    EXPECT_NEAR(*d.box->dryBaseline(BoxConstraints::tightFor(200, std::nullopt)), *d.box->baseline(), 1e-4);
  }
}

TEST(ComposerHint, TheScaleAndBaselineSums) {
  EXPECT_DOUBLE_EQ(controls::shrinkScale({100, 20}, {0, 20}), 1);
  EXPECT_DOUBLE_EQ(controls::shrinkScale({100, 20}, {50, 10}), 1);
  EXPECT_DOUBLE_EQ(controls::shrinkScale({100, 20}, {400, 20}), 0.25);
  EXPECT_DOUBLE_EQ(controls::shrinkScale({100, 10}, {100, 20}), 0.5);
  EXPECT_EQ(controls::shrinkBaseline(20, 20, 1, std::nullopt), std::nullopt);
  EXPECT_DOUBLE_EQ(*controls::shrinkBaseline(20, 20, 1, 15.0), 15);
  EXPECT_DOUBLE_EQ(*controls::shrinkBaseline(20, 20, 0.5, 15.0), 12.5);
}
