// Editable text: typing, caret moves over Arabic and emoji clusters, Shift
// selection, words, undo/redo, the clipboard, formatters, input method
// composition, clicks, growing multi-line fields and Enter, obscured fields,
// focused fields that move in the tree, and secret fields.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/clock.h"
#include "runtime/secure.h"
#include "tests/ui/memory_scan.h"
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

// ---- A focused field rebuilt under a new parent ---------------------------------------------------------------

// A subtree that changes its wrapping (a field dimmed while busy) mounts a new
// field with the same focus node before the old one is disposed: the node
// stays attached and focused, and the new field takes the input method.
TEST(TextInput, AFocusedFieldRebuiltUnderANewParentKeepsTheFocusAndTheInputMethod) {
  TextEditingController c;
  FocusNode node{"field"};
  HeadlessHost host{Size{400, 200}};
  bool wrapped = false;
  StatefulBuilder::SetState set;
  host.setRoot(make<StatefulBuilder>({[&](BuildContext&, const StatefulBuilder::SetState& s) {
    set = s;
    El field = sizedBox(300, std::nullopt, make<EditableText>({.controller = &c, .focusNode = &node}));
    return wrapped ? make<IgnorePointer>({true, opacity(0.6, field)}) : field;
  }}));
  host.pump();
  node.requestFocus();
  host.pump();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    set([&] { wrapped = !wrapped; });
    host.pump();
    EXPECT_TRUE(node.attached());
    EXPECT_TRUE(node.hasPrimaryFocus());
    ASSERT_TRUE(host.view().textInputClient());
  }
  // What the input method commits and what the keys type both land in the field.
  host.view().textInputClient()->imeCommit("ab");
  host.key('c', 0, "c");
  EXPECT_EQ(c.text(), "abc");
  // A click into the field keeps it focused.
  host.tap({100, 10});
  EXPECT_TRUE(node.hasPrimaryFocus());
  host.key('d', 0, "d");
  EXPECT_EQ(c.text(), "abcd");
}

// The focus asked for while the field is not on screen arrives with it, and
// the field then takes the input method.
TEST(TextInput, AFocusAskedForBeforeTheFieldIsBuiltReachesTheInputMethod) {
  TextEditingController c;
  FocusNode node{"field"};
  HeadlessHost host{Size{400, 200}};
  bool shown = false;
  StatefulBuilder::SetState set;
  host.setRoot(make<StatefulBuilder>({[&](BuildContext&, const StatefulBuilder::SetState& s) {
    set = s;
    return shown ? sizedBox(300, std::nullopt, make<EditableText>({.controller = &c, .focusNode = &node}))
                 : sizedBox(300, 20);
  }}));
  host.pump();
  node.requestFocus();
  set([&] { shown = true; });
  host.pump();
  host.pump();
  EXPECT_TRUE(node.hasPrimaryFocus());
  ASSERT_TRUE(host.view().textInputClient());
  host.view().textInputClient()->imeCommit("x");
  EXPECT_EQ(c.text(), "x");
}

// ---- Secret fields --------------------------------------------------------------------------------------------

namespace {

// A marker no other part of the process holds.
constexpr char kMarker[] = "Qx7-secret-marker-9vZ";

struct SecretField {
  rt::ScopedVirtualClock clock;
  SecretEditingController c;
  FocusNode node{"secret"};
  HeadlessHost host{Size{400, 120}};
  bool shown = false;
  int changes = 0, submits = 0;
  std::vector<std::string> changedTexts;
  StatefulBuilder::SetState set;

  SecretField() {
    host.setRoot(make<StatefulBuilder>({[this](BuildContext&, const StatefulBuilder::SetState& s) {
      set = s;
      EditableText::Props p;
      p.secret = &c;
      p.focusNode = &node;
      p.obscure = !shown;
      p.enableSelection = shown;
      p.style.fontSize = 16;
      p.style.color = Color(0xFFEDEDEF);  // light on the dark picture
      p.semanticsLabel = "Passphrase";
      p.onChanged = [this](const std::string& t) {
        ++changes;
        changedTexts.push_back(t);
      };
      p.onSubmitted = [this](const std::string& t) {
        ++submits;
        changedTexts.push_back(t);
      };
      return padding(EdgeInsets::all(10),
                     align(Alignment::topLeft, sizedBox(300, std::nullopt, make<EditableText>(std::move(p)))));
    }}));
    host.pump();
    node.requestFocus();
    host.pump();
  }
  // Types one key at a time, without a copy of the whole text anywhere.
  void type(const char* s) {
    for (const char* p = s; *p; ++p) host.key(std::uint32_t(static_cast<unsigned char>(*p)), 0, std::string(1, *p));
    host.pump();
  }
  void show(bool on) {
    set([&] { shown = on; });
    host.pump();
  }
  // Where the marker lies besides the controller's own buffer.
  std::vector<std::uintptr_t> copies() {
    return memscan::copiesBesides(kMarker, c.text().data(), c.text().size());
  }
  std::string value() {
    std::string v = "none";
    host.view().visitSemantics([&](const SemanticsHit& h) {
      if (h.info.isTextField) v = h.info.value;
      return true;
    });
    return v;
  }
};

}  // namespace

// The controller holds the only copy: the element and the render object get
// the count of bullets, and there is no history. Wiping zeroes the buffer where
// the text lay.
TEST(TextInput, ASecretFieldKeepsTheTypedTextOnlyInItsBufferAndWipingZeroesIt) {
  SecretField f;
  f.type(kMarker);
  ASSERT_EQ(f.c.text(), kMarker);
  EXPECT_EQ(f.c.length(), int(sizeof(kMarker) - 1));
  EXPECT_EQ(f.changes, int(sizeof(kMarker) - 1));
  EXPECT_EQ(f.changedTexts.back(), "") << "listeners read the controller, not a copy";
  EXPECT_EQ(f.value(), "") << "screen readers hear no hidden text";
  // Undo and redo find nothing to bring back.
  f.host.key('z', kControl);
  f.host.key('z', kControl | kShift);
  f.host.key('y', kControl);
  f.host.pump();
  EXPECT_EQ(f.c.text(), kMarker);
  EXPECT_TRUE(f.copies().empty()) << "a copy of the typed text outside the controller";
  // The scan does see a copy where there is one, and the buffer itself.
  {
    std::string probe = std::string(kMarker) + " and a tail long enough for the heap";
    EXPECT_FALSE(f.copies().empty());
    rt::secureZero(probe);
  }
  EXPECT_FALSE(memscan::find(kMarker).empty());

  const char* where = f.c.text().data();
  const std::size_t n = f.c.text().size();
  f.c.wipe();
  f.host.pump();
  EXPECT_EQ(f.c.text(), "");
  EXPECT_EQ(f.c.length(), 0);
  EXPECT_EQ(std::count(where, where + n, '\0'), long(n)) << "zero where the text lay";
  EXPECT_TRUE(memscan::find(kMarker).empty());
}

// Shown, the text is drawn (and read out) from a layout made for each use;
// hidden again, nothing of it is left behind.
TEST(TextInput, AShownSecretIsDrawnWithoutKeepingACopy) {
  SecretField f;
  f.type(kMarker);
  f.host.writePng(uitest::shotDir() + "/ui-secret-hidden.png");
  f.show(true);
  f.host.advance(50);
  f.host.writePng(uitest::shotDir() + "/ui-secret-shown.png");
  TextInputClient* ime = f.host.view().textInputClient();
  ASSERT_TRUE(ime);
  const double caretX = ime->imeCaretRect().left;
  f.show(false);
  f.host.advance(50);
  EXPECT_TRUE(f.copies().empty()) << "laying out or painting the shown text left a copy behind";
  // The shown text was as wide as the marker laid out in the same style (this probe copies it, so it comes last).
  Paragraph probe(TextSpan{kMarker}, TextStyle{.fontSize = 16}, ParagraphStyle{});
  probe.layout(kInfinity);
  EXPECT_NEAR(caretX - 10, probe.width(), 2) << "the caret after the shown text";
  f.show(true);
  EXPECT_EQ(f.value(), kMarker) << "a shown secret reads out what it shows";
  f.show(false);
  EXPECT_EQ(f.value(), "");
}

// Editing a secret: clusters, ends, selection while shown, paste cleaned, input
// method commits without a kept composition, and no copy or cut while hidden.
TEST(TextInput, ASecretFieldEditsOverClustersAndCleansWhatComesIn) {
  clipboard::setBackend(clipboard::memoryBackend());
  SecretField f;
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string e = "e\xCC\x81";  // e and a combining acute: one cluster
  f.c.setText("a" + family + e + "b");
  f.host.pump();
  EXPECT_EQ(f.c.length(), 4);
  f.host.key(keys::Left);
  f.host.key(keys::BackSpace);
  EXPECT_EQ(f.c.text(), "a" + family + "b");
  f.host.key(keys::Left);
  f.host.key(keys::Delete);
  EXPECT_EQ(f.c.text(), "ab");
  EXPECT_EQ(f.c.selection(), TextSelection::collapsed(1));
  // Ctrl moves and deletes to the ends: word boundaries would tell where the spaces are.
  f.c.setText("two words");
  f.c.setSelection(TextSelection::collapsed(0));
  f.host.key(keys::Right, kControl);
  EXPECT_EQ(f.c.selection(), TextSelection::collapsed(9));
  f.host.key(keys::BackSpace, kControl);
  EXPECT_EQ(f.c.text(), "");

  // The input method commits; a composition never enters the text.
  TextInputClient* ime = f.host.view().textInputClient();
  ASSERT_TRUE(ime);
  ime->imePreedit("\xE3\x81\xAB", 3);
  EXPECT_EQ(f.c.text(), "");
  ime->imeCommit("\xE6\x97\xA5");
  EXPECT_EQ(f.c.text(), "\xE6\x97\xA5");

  // Paste: bad bytes made valid, line breaks as spaces, controls dropped.
  clipboard::setText("x\ny\t\x01z\xFF");
  f.host.key('v', kControl);
  EXPECT_EQ(f.c.text(), "\xE6\x97\xA5x yz\xEF\xBF\xBD");
  // Hidden: Ctrl+A selects nothing, nothing is copied or cut.
  clipboard::setText("before");
  f.host.key('a', kControl);
  f.host.key('c', kControl);
  f.host.key('x', kControl);
  std::optional<std::string> clip;
  clipboard::requestText([&](std::optional<std::string> t) { clip = t; });
  EXPECT_EQ(clip, "before");
  EXPECT_EQ(f.c.text(), "\xE6\x97\xA5x yz\xEF\xBF\xBD");
  // Shown: Shift selects, and a selection is replaced by what is typed.
  f.show(true);
  f.host.key(keys::Home);
  f.host.key(keys::Right, kShift);
  EXPECT_EQ(f.c.selection(), (TextSelection{0, 3}));
  f.host.key('q', 0, "q");
  EXPECT_EQ(f.c.text(), "qx yz\xEF\xBF\xBD");
  // A click places the caret by cluster; Enter submits without the text.
  f.host.tap({11, 20});
  EXPECT_EQ(f.c.selection(), TextSelection::collapsed(0));
  f.host.key(keys::Return);
  EXPECT_EQ(f.submits, 1);
  EXPECT_EQ(f.changedTexts.back(), "");
  f.c.wipe();
}
