// The text-input formatters UnmarkedInput and CodePointLimit: their answers for
// edits of every kind, and both at work in a field.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/clipboard.h"
#include "ui/text_input.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

const std::string kRlo = "\xE2\x80\xAE";   // U+202E right-to-left override
const std::string kLrm = "\xE2\x80\x8E";   // U+200E left-to-right mark
const std::string kRlm = "\xE2\x80\x8F";   // U+200F right-to-left mark
const std::string kIso = "\xE2\x81\xA6";   // U+2066 left-to-right isolate
const std::string kAlm = "\xD8\x9C";       // U+061C Arabic letter mark
const std::string kEuro = "\xE2\x82\xAC";  // U+20AC, the same lead byte as the marks
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

std::string timesOf(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TextEditingValue editAt(std::string text, int base, int extent) { return {std::move(text), {base, extent}, {}}; }

struct UnmarkedCase {
  const char* what;
  TextEditingValue next;
  TextEditingValue want;
};

// A small field with formatters, its own name: the other toolkit tests have a Field of their own.
struct FormattedField {
  rt::ScopedVirtualClock clock;
  TextEditingController c;
  FocusNode node{"formatted"};
  HeadlessHost host{Size{400, 200}};
  explicit FormattedField(std::vector<TextInputFormatter> formatters) {
    EditableText::Props p;
    p.controller = &c;
    p.focusNode = &node;
    p.style.fontSize = 16;
    p.inputFormatters = std::move(formatters);
    host.setRoot(sizedBox(300, std::nullopt, make<EditableText>(std::move(p))));
    host.pump();
    node.requestFocus();
    host.pump();
  }
  void type(const std::string& s) { host.key(0x61, 0, s); }
};

}  // namespace

TEST(UnmarkedInput, RemovesBidiControlsAndKeepsOffsetsOnTheirCharacters) {
  const std::vector<UnmarkedCase> cases = {
      {"a paste with an override, caret after it", editAt("xy" + kRlo + "abc", 8, 8), editAt("xyabc", 5, 5)},
      {"a selection over two marks shrinks by them", editAt("a" + kLrm + "b" + kRlm + "c", 0, 9), editAt("abc", 0, 3)},
      {"a backwards selection keeps its direction", editAt("a" + kLrm + "b" + kRlm + "c", 9, 1), editAt("abc", 3, 1)},
      {"a caret before the character after a mark", editAt(kIso + "ab", 4, 4), editAt("ab", 1, 1)},
      {"a caret between a mark and its character", editAt(kIso + "ab", 3, 3), editAt("ab", 0, 0)},
      {"the Arabic letter mark (two bytes)", editAt("\xD8\xA8" + kAlm + "x", 4, 4), editAt("\xD8\xA8x", 2, 2)},
      {"no selection stays none", editAt("a" + kRlo, -1, -1), editAt("a", -1, -1)},
      {"an offset past the end is clamped", editAt("a" + kRlo, 4, 40), editAt("a", 1, 1)},
      {"only marks leave nothing", editAt(kLrm + kRlm + kIso + kAlm, 11, 11), editAt("", 0, 0)},
  };
  for (const auto& c : cases) {
    auto got = UnmarkedInput{}(TextEditingValue{}, c.next);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->text, c.want.text) << c.what;
    EXPECT_EQ(got->selection, c.want.selection) << c.what;
    EXPECT_EQ(got->selection.start(), std::min(c.want.selection.base, c.want.selection.extent)) << c.what;
  }
}

TEST(UnmarkedInput, AValueWithoutMarksPassesAsItIs) {
  // Characters that share the marks' first byte, a composing range and a
  // selection inside a character all pass untouched.
  const TextEditingValue v{"a" + kEuro + "b", {2, 3}, {1, 4}};
  auto got = UnmarkedInput{}(TextEditingValue{}, v);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, v);
  // The composing range follows the text when marks go.
  const TextEditingValue marked{"a" + kRlo + "bc", {6, 6}, {4, 6}};
  auto cleaned = UnmarkedInput{}(TextEditingValue{}, marked);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->composing, (TextRange{1, 3}));
}

TEST(CodePointLimit, CutsRefusesOrPassesByCodePoints) {
  struct Case {
    const char* what;
    TextEditingValue old, next;
    std::optional<TextEditingValue> want;  // none: refused
  };
  const std::string fifty = timesOf("a", 50);
  const std::string sixty = timesOf("b", 60);
  const std::string a10 = timesOf("a", 10);
  const std::vector<Case> cases = {
      {"the 51st at the end leaves the text, caret at the end", editAt(fifty, 50, 50),
       editAt(fifty + "X", 51, 51), editAt(fifty, 50, 50)},
      {"the 51st in the middle stays, the last goes", editAt(fifty, 10, 10),
       editAt(a10 + "X" + timesOf("a", 40), 11, 11), editAt(a10 + "X" + timesOf("a", 39), 50, 50)},
      {"a paste of 80 keeps its first 50", editAt("", 0, 0), editAt(timesOf("c", 80), 80, 80),
       editAt(timesOf("c", 50), 50, 50)},
      {"50 emoji of two UTF-16 units each fit", editAt("", 0, 0), editAt(timesOf(kGrin, 50), 200, 200),
       editAt(timesOf(kGrin, 50), 200, 200)},
      {"the 51st emoji is cut off whole", editAt(timesOf(kGrin, 50), 200, 200),
       editAt(timesOf(kGrin, 51), 204, 204), editAt(timesOf(kGrin, 50), 200, 200)},
      {"a text set too long refuses a deletion that leaves it too long", editAt(sixty, 60, 60),
       editAt(timesOf("b", 59), 59, 59), std::nullopt},
      {"a text set too long refuses a typed character", editAt(sixty, 60, 60), editAt(sixty + "b", 61, 61),
       std::nullopt},
      {"a text set too long takes an edit down to the limit", editAt(sixty, 60, 60),
       editAt(timesOf("b", 50), 50, 50), editAt(timesOf("b", 50), 50, 50)},
  };
  for (const auto& c : cases) {
    auto got = CodePointLimit{50}(c.old, c.next);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->text, c.want->text) << c.what;
    EXPECT_EQ(got->selection, c.want->selection) << c.what;
  }
}

TEST(Formatters, WorkInAField) {
  // A pasted override is removed and the caret stays after the pasted text.
  clipboard::setBackend(clipboard::memoryBackend());
  {
    FormattedField f({UnmarkedInput{}});
    f.c.setText("hi ");
    clipboard::setText(kRlo + "olleh" + kIso);
    f.host.key('v', kControl);
    EXPECT_EQ(f.c.text(), "hi olleh");
    EXPECT_EQ(f.c.selection(), TextSelection::collapsed(8));
  }
  // The 51st code point of a GIF search field is refused at the end; in the
  // middle it stays and the last one goes.
  {
    FormattedField f({UnmarkedInput{}, CodePointLimit{50}});
    f.c.setText(timesOf(kGrin, 50));
    f.type("z");
    EXPECT_EQ(f.c.text(), timesOf(kGrin, 50));
    EXPECT_EQ(f.c.selection(), TextSelection::collapsed(200));
    f.c.setSelection(TextSelection::collapsed(4));
    f.type("z");
    EXPECT_EQ(f.c.text(), kGrin + "z" + timesOf(kGrin, 48));
    EXPECT_EQ(f.c.selection(), TextSelection::collapsed(int(f.c.text().size())));
  }
}
