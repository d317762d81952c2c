// Editable text: typing, caret moves over Arabic and emoji clusters, Shift
// selection, words, undo/redo, the clipboard, formatters, input method
// composition, clicks, growing multi-line fields and Enter, obscured fields.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/clipboard.h"
#include "ui/text_input.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

struct Field {
  rt::ScopedVirtualClock clock;
  TextEditingController c;
  FocusNode node{"field"};
  HeadlessHost host{Size{400, 200}};
  std::vector<std::string> changes, submits;
  explicit Field(EditableText::Props p = {}) {
    p.controller = &c;
    p.focusNode = &node;
    p.style.fontSize = 16;
    p.onChanged = [this](const std::string& s) { changes.push_back(s); };
    p.onSubmitted = [this](const std::string& s) { submits.push_back(s); };
    host.setRoot(padding(EdgeInsets::all(10), align(Alignment::topLeft, sizedBox(300, std::nullopt, make<EditableText>(std::move(p))))));
    host.pump();
    node.requestFocus();
    host.pump();
  }
  void type(const std::string& s) {
    for (const auto& g : graphemeClusters(s)) host.key(g[0] == '\n' ? keys::Return : 0x61, 0, g);
  }
  int caret() const { return c.selection().extent; }
};

}  // namespace

TEST(TextInput, TypingAndCaretMovesOverArabicAndEmojiClusters) {
  Field f;
  f.type("ab");
  EXPECT_EQ(f.c.text(), "ab");
  EXPECT_EQ(f.changes.back(), "ab");
  // A family emoji (four people joined) and a flag are single steps; so is an Arabic letter with its mark.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  f.c.setText("a" + family + flag);
  f.host.pump();
  f.host.key(keys::Left);
  EXPECT_EQ(f.caret(), 1 + int(family.size()));
  f.host.key(keys::Left);
  EXPECT_EQ(f.caret(), 1);
  // Backspace at the end takes the whole flag.
  f.host.key(keys::End);
  f.host.key(keys::BackSpace);
  EXPECT_EQ(f.c.text(), "a" + family);
  // Shift extends; a plain move collapses.
  f.host.key(keys::Home);
  f.host.key(keys::Right, kShift);
  f.host.key(keys::Right, kShift);
  EXPECT_EQ(f.c.selection(), (TextSelection{0, 1 + int(family.size())}));
  f.host.key(keys::Left);
  EXPECT_EQ(f.c.selection(), TextSelection::collapsed(0));
  // In Arabic (right to left), Left moves forward in the text.
  const std::string salam = "\xD8\xB3\xD9\x8E\xD9\x84\xD8\xA7\xD9\x85";  // س with fatha, ل, ا, م
  f.c.setText(salam);
  f.c.setSelection(TextSelection::collapsed(0));
  f.host.pump();
  f.host.key(keys::Left);
  EXPECT_EQ(f.caret(), 4);  // past سَ (letter and its mark)
  f.host.key(keys::Right);
  EXPECT_EQ(f.caret(), 0);
  // Words: Ctrl+Right jumps a word; Ctrl+Backspace deletes one.
  f.c.setText("hello brave world");
  f.c.setSelection(TextSelection::collapsed(0));
  f.host.key(keys::Right, kControl);
  EXPECT_EQ(f.caret(), 5);
  f.host.key(keys::End);
  f.host.key(keys::BackSpace, kControl);
  EXPECT_EQ(f.c.text(), "hello brave ");
  f.host.key('a', kControl);
  EXPECT_EQ(f.c.selection(), (TextSelection{0, 12}));
}

TEST(TextInput, UndoRedoClipboardAndFormatters) {
  clipboard::setBackend(clipboard::memoryBackend());
  EditableText::Props p;
  p.inputFormatters = {formatters::stripBidiControls(), formatters::lengthLimit(8)};
  Field f(std::move(p));
  f.type("abc");
  f.type(" ");
  f.type("de");
  EXPECT_EQ(f.c.text(), "abc de");
  f.host.key('z', kControl);
  EXPECT_EQ(f.c.text(), "");  // consecutive typing is one step
  f.host.key('z', kControl | kShift);
  EXPECT_EQ(f.c.text(), "abc de");
  // Copy a selection, paste it at the end: the length limit refuses a paste past 8.
  f.c.setSelection({0, 3});
  f.host.key('c', kControl);
  std::optional<std::string> clip;
  clipboard::requestText([&](std::optional<std::string> t) { clip = t; });
  EXPECT_EQ(clip, "abc");
  f.host.key(keys::End);
  f.host.key('v', kControl);
  EXPECT_EQ(f.c.text(), "abc de");
  f.c.setSelection({4, 6});
  f.host.key('x', kControl);
  EXPECT_EQ(f.c.text(), "abc ");
  f.host.key('v', kControl);
  EXPECT_EQ(f.c.text(), "abc de");
  // Bidi controls are stripped from what is typed or pasted, the caret kept after the text.
  clipboard::setText("\xE2\x80\xAEx\xE2\x81\xA6");
  f.c.setText("ab");
  f.host.key('v', kControl);
  EXPECT_EQ(f.c.text(), "abx");
  EXPECT_EQ(f.caret(), 3);
}

TEST(TextInput, AWipedFieldCannotBeUndoneBackToItsText) {
  Field f;
  f.type("secret");
  f.host.key('z', kControl);
  f.type("other");
  ASSERT_TRUE(f.c.canUndo());
  f.c.wipe();
  EXPECT_EQ(f.c.text(), "");
  EXPECT_FALSE(f.c.canUndo());
  EXPECT_FALSE(f.c.canRedo());
  f.host.key('z', kControl);
  f.host.key('z', kControl | kShift);
  EXPECT_EQ(f.c.text(), "");
}

TEST(TextInput, AnImePreeditIsShownAndCommitted) {
  Field f;
  f.type("a");
  TextInputClient* ime = f.host.view().textInputClient();
  ASSERT_TRUE(ime);
  ime->imePreedit("\xE3\x81\xAB\xE3\x81\xBB", 6);  // にほ
  f.host.pump();
  EXPECT_EQ(f.c.text(), "a\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_EQ(f.c.composing(), (TextRange{1, 7}));
  const Rect caret = ime->imeCaretRect();
  EXPECT_GT(caret.left, 20);
  EXPECT_GT(caret.height(), 10);
  f.host.writePng(uitest::shotDir() + "/ui-ime-preedit.png");
  ime->imeCommit("\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  f.host.pump();
  EXPECT_EQ(f.c.text(), "a\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_FALSE(f.c.composing().valid());
  EXPECT_EQ(f.caret(), 7);
  EXPECT_EQ(f.changes.back(), f.c.text());
  // Losing the focus lets go of the input method.
  f.node.unfocus();
  f.host.pump();
  EXPECT_EQ(f.host.view().textInputClient(), nullptr);
}

TEST(TextInput, ClicksPlaceTheCaretAndSelectWordsAndAll) {
  Field f;
  f.c.setText("alpha beta gamma");
  f.host.pump();
  // Click far right of the text: caret at the end; a double click selects the word; a triple click everything.
  f.host.tap({300, 20});
  EXPECT_EQ(f.c.selection(), TextSelection::collapsed(16));
  f.host.advance(400);
  f.host.tap({12, 20});
  EXPECT_EQ(f.caret(), 0);
  f.host.advance(400);
  f.host.tap({60, 20});
  f.host.tap({60, 20});
  EXPECT_EQ(f.c.selection(), (TextSelection{6, 10}));
  f.host.tap({60, 20});
  EXPECT_EQ(f.c.selection(), (TextSelection{0, 16}));
}

TEST(TextInput, AMultiLineFieldGrowsAndEnterFollowsItsRule) {
  EditableText::Props p;
  p.minLines = 1;
  p.maxLines = 3;
  p.submitOnEnter = true;
  Field f(std::move(p));
  RenderBox* box = nullptr;
  f.host.view().visitSemantics([&](const SemanticsHit& h) {
    if (h.info.isTextField) box = dynamic_cast<RenderBox*>(h.object);
    return !box;
  });
  ASSERT_TRUE(box);
  const double one = box->size().height;
  f.type("first");
  f.host.key(keys::Return, kShift);
  f.type("second");
  f.host.pump();
  EXPECT_EQ(f.c.text(), "first\nsecond");
  EXPECT_NEAR(box->size().height, 2 * one, 1);
  f.host.key(keys::Return, kShift);
  f.host.key(keys::Return, kShift);
  f.host.key(keys::Return, kShift);
  f.host.pump();
  EXPECT_NEAR(box->size().height, 3 * one, 1);  // at most three lines
  // Up moves a line up, keeping the column roughly.
  f.c.setText("first\nsecond");
  f.host.pump();
  f.host.key(keys::Up);
  EXPECT_LE(f.caret(), 5);
  EXPECT_GE(f.caret(), 4);
  // Enter submits.
  f.host.key(keys::Return);
  ASSERT_EQ(f.submits.size(), 1u);
  EXPECT_EQ(f.submits[0], "first\nsecond");
}

TEST(TextInput, ObscuredAndReadOnlyFields) {
  clipboard::setBackend(clipboard::memoryBackend());
  EditableText::Props p;
  p.obscure = true;
  p.semanticsLabel = "Passphrase";
  Field f(std::move(p));
  f.type("secret");
  f.host.key('a', kControl);
  f.host.key('c', kControl);
  std::optional<std::string> clip;
  clipboard::requestText([&](std::optional<std::string> t) { clip = t; });
  EXPECT_FALSE(clip);  // an obscured field never gives its text away
  bool seen = false;
  f.host.view().visitSemantics([&](const SemanticsHit& h) {
    if (h.info.isTextField) {
      seen = true;
      EXPECT_TRUE(h.info.obscured);
      EXPECT_EQ(h.info.value, "");
      EXPECT_EQ(h.info.label, "Passphrase");
    }
    return true;
  });
  EXPECT_TRUE(seen);
  EditableText::Props r;
  r.readOnly = true;
  Field g(std::move(r));
  g.c.setText("fixed");
  g.type("x");
  g.host.key(keys::BackSpace);
  EXPECT_EQ(g.c.text(), "fixed");
}

TEST(TextInput, CaretStopsAreTheClustersOfTheText) {
  // Clusters that join across ASCII-looking places, line breaks of every kind, and scripts Pango shapes.
  const std::vector<std::string> texts = {
      "",
      "plain words",
      "a\r\nb\r\r\n\n\nc",
      "x\xE2\x80\xA9y",                                       // paragraph separator
      "ab\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "c",  // two flags
      "e\xCC\x81 and n\xCC\x83",                              // combining marks after ASCII letters
      "1\xEF\xB8\x8F\xE2\x83\xA3 keycap",                     // keycap sequence
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 family",  // joined emoji
      "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",  // Devanagari
      "\xD8\xB3\xD9\x8E\xD9\x84\xD8\xA7\xD9\x85\n\xE1\x84\x80\xE1\x85\xA1",         // Arabic, Hangul jamo
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    std::vector<int> expected{0};
    for (const auto& g : graphemeClusters(t)) expected.push_back(expected.back() + int(g.size()));
    ASSERT_EQ(caretStops(t), expected);
    // The controller snaps every byte offset up to the next stop.
    TextEditingController c(t);
    for (int i = 0; i <= int(t.size()); ++i) {
      c.setSelection({i, i});
      const int want = *std::lower_bound(expected.begin(), expected.end(), i);
      ASSERT_EQ(c.selection(), TextSelection::collapsed(want)) << "at " << i;
    }
  }
}

TEST(TextInput, AFieldOfManyParagraphsPlacesTheCaretAsOneLayoutWould) {
  EditableText::Props p;
  p.maxLines = 0;
  Field f(std::move(p));
  // Wrapped lines, empty paragraphs, each kind of line break, and a right-to-left paragraph.
  std::string text = "first paragraph, long enough to wrap over more than one line of the field\n\nsecond\r\nthird";
  text += "\xE2\x80\xA9\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 end\r\n";
  auto check = [&] {
    TextStyle st;
    st.fontSize = 16;
    ParagraphStyle ps;
    Paragraph whole(TextSpan{f.c.text()}, st, ps);
    whole.layout(298, 298);  // the field's width less the caret's
    for (int i : caretStops(f.c.text())) {
      f.c.setSelection(TextSelection::collapsed(i));
      f.host.pump();
      const Rect got = f.host.view().textInputClient()->imeCaretRect();
      const Rect want = whole.caretRect(i).shift({10, 10});
      ASSERT_NEAR(got.left, want.left, 0.01) << "at " << i;
      ASSERT_NEAR(got.top, want.top, 0.01) << "at " << i;
      ASSERT_NEAR(got.height(), want.height(), 0.01) << "at " << i;
    }
    // The field grows to the height of all its lines.
    std::optional<Rect> box;
    f.host.view().visitSemantics([&](const SemanticsHit& h) {
      if (h.info.isTextField) box = h.windowRect;
      return true;
    });
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->height(), whole.height(), 0.01);
  };
  f.c.setText(text);
  f.host.pump();
  check();
  // Typing into one paragraph changes its layout and moves the ones below it.
  f.c.setSelection(TextSelection::collapsed(5));
  f.type(" and more words that push the line over");
  f.host.pump();
  check();
}

TEST(TextInput, AScrolledLongParagraphDrawsItsLinesInViewAsTheWholeLayoutWould) {
  rt::ScopedVirtualClock clock;
  std::string text;
  for (int i = 0; i < 120; ++i) text += "word" + std::to_string(i) + " ";
  TextEditingController c(text);  // the caret at the end: the field scrolls to its last lines
  HeadlessHost host{Size{400, 200}};
  EditableText::Props p;
  p.controller = &c;
  p.style.fontSize = 16;
  p.maxLines = 3;
  host.setRoot(coloredBox(0xFFFFFFFF, padding(EdgeInsets::all(10), align(Alignment::topLeft,
                                                                         sizedBox(300, std::nullopt, make<EditableText>(std::move(p)))))));
  host.settle();

  // The same text drawn as one layout, clipped to the field and moved up by its scroll.
  TextStyle st;
  st.fontSize = 16;
  Paragraph whole(TextSpan{text}, st, {});
  whole.layout(298, 298);
  Paragraph probe(TextSpan{"M"}, st, {});
  probe.layout(kInfinity);
  const double h = probe.height() * 3;
  ASSERT_GT(whole.height(), 2 * h);
  const double scroll = std::clamp(whole.caretRect(int(text.size())).bottom - h, 0.0, whole.height() - h);
  cairo_surface_t* want = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
  cairo_t* cr = cairo_create(want);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_rectangle(cr, 8, 10, 304, h);
  cairo_clip(cr);
  whole.paint(cr, {10, 10 - scroll});
  cairo_destroy(cr);
  cairo_surface_flush(want);
  const unsigned char* data = cairo_image_surface_get_data(want);
  const int stride = cairo_image_surface_get_stride(want);
  int differ = 0, inked = 0;
  for (int y = 10; y < 10 + int(h); ++y) {
    for (int x = 8; x < 312; ++x) {
      const Color w(*reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4));
      differ += host.pixel(x + 0.5, y + 0.5) == w ? 0 : 1;
      inked += w == Color(0xFFFFFFFF) ? 0 : 1;
    }
  }
  cairo_surface_destroy(want);
  EXPECT_GT(inked, 500);  // three lines of text are in view
  EXPECT_EQ(differ, 0);
}

TEST(TextInput, ANarrowerFieldWrapsItsParagraphsAgain) {
  rt::ScopedVirtualClock clock;
  TextEditingController c("a first paragraph that wraps when the field is narrow\nand a second one that wraps too");
  HeadlessHost host{Size{600, 300}};
  EditableText::Props p;
  p.controller = &c;
  p.style.fontSize = 16;
  p.maxLines = 0;
  GlobalKey field("field");
  host.setRoot(align(Alignment::topLeft, keyed(Key(field), make<EditableText>(p))));
  // The same field given another width by its window.
  auto at = [&](double width) {
    host.resize({width, 300});
    host.settle();
    return host.rectOf(field);
  };
  TextStyle st;
  st.fontSize = 16;
  for (double width : {500.0, 180.0, 500.0}) {
    SCOPED_TRACE(width);
    Paragraph whole(TextSpan{c.text()}, st, {});
    whole.layout(width - 2, width - 2);
    auto r = at(width);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->height(), whole.height(), 0.01);
  }
}
