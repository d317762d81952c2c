// Text: measuring, wrapping and ellipses, bidirectional paragraphs, grapheme
// clusters, inline elements, tappable spans, the text scale and colour emoji.
// Exact pixels depend on the fonts installed, so these checks are geometric.
#include <gtest/gtest.h>

#include "tests/ui/support.h"
#include "ui/fonts.h"
#include "ui/text_view.h"

#include <pango/pango.h>

using namespace velmo::ui;
using uitest::box;

namespace {
TextStyle sans(double size = 14) {
  TextStyle s;
  s.fontSize = size;
  s.fontFamily = "Noto Sans";
  s.color = Color(0xFFFFFFFF);
  return s;
}
}  // namespace

TEST(Text, MeasuringGrowsWithTextSizeAndSpacing) {
  const auto a = measureText("Hello", sans());
  const auto b = measureText("Hello world", sans());
  const auto big = measureText("Hello", sans(28));
  TextStyle spaced = sans();
  spaced.letterSpacing = 3;
  const auto c = measureText("Hello", spaced);
  EXPECT_GT(a.width, 10);
  EXPECT_GT(b.width, a.width);
  EXPECT_NEAR(big.width / a.width, 2.0, 0.1);
  EXPECT_NEAR(c.width - a.width, 5 * 3, 3.5) << c.width << " " << a.width;
  EXPECT_EQ(a.lineCount, 1);
  EXPECT_GT(a.firstBaseline, 0);
  EXPECT_LT(a.firstBaseline, a.height);
}

TEST(Text, WrappingMaxLinesAndEllipsis) {
  const std::string longText = "one two three four five six seven eight nine ten eleven twelve";
  const auto free = measureText(longText, sans());
  const auto wrapped = measureText(longText, sans(), {}, 100);
  EXPECT_EQ(free.lineCount, 1);
  EXPECT_GT(wrapped.lineCount, 3);
  EXPECT_LE(wrapped.width, 100);
  EXPECT_GT(wrapped.height, 3 * free.height);

  ParagraphStyle two;
  two.maxLines = 2;
  two.overflow = TextOverflow::ellipsis;
  const auto cut = measureText(longText, sans(), two, 100);
  EXPECT_EQ(cut.lineCount, 2);
  EXPECT_TRUE(cut.didExceedMaxLines);
  EXPECT_NEAR(cut.height, 2 * free.height, 2);

  ParagraphStyle oneLine;
  oneLine.softWrap = false;
  oneLine.overflow = TextOverflow::ellipsis;
  const auto single = measureText(longText, sans(), oneLine, 120);
  EXPECT_EQ(single.lineCount, 1);
  EXPECT_TRUE(single.didExceedMaxLines);
  EXPECT_LE(single.width, 120);

  // A line height multiplier makes every line taller.
  TextStyle tall = sans();
  tall.height = 2.0;
  EXPECT_GT(measureText(longText, tall, {}, 100).height, wrapped.height * 1.5);
}

TEST(Text, ALineBoxHoldsItsHeightWhateverTheScript) {
  TextStyle style = sans();
  style.height = 1.5;
  const double latin = measureText("Ag", style).height;
  // Arabic and Chinese come in fallback faces with their own metrics; the box holds.
  style.lineBox = latin;
  for (const char* text : {"Ag", "ليلى حداد", "王伟", "Анна"}) {
    EXPECT_NEAR(measureText(text, style).height, latin, 0.5) << text;
  }
  // Two lines are two boxes.
  EXPECT_NEAR(measureText("ليلى\nحداد", style).height, 2 * latin, 1) << "two lines";
}

TEST(Text, MeasuringIsCached) {
  const auto before = measureCacheStats();
  measureText("cached words", sans(13), {}, 200);
  measureText("cached words", sans(13), {}, 200);
  const auto after = measureCacheStats();
  EXPECT_EQ(after.misses, before.misses + 1);
  EXPECT_EQ(after.hits, before.hits + 1);
}

TEST(Text, RightToLeftParagraphsStartAtTheRight) {
  GlobalKey k;
  HeadlessHost host({300, 100});
  const std::string arabic = "مرحبا بالعالم";
  host.setRoot(align(Alignment::topLeft,
                     sizedBox(300, std::nullopt,
                              make<RichText>(Key(k), {.text = {arabic}, .style = sans(16), .direction = TextDirection::rtl}))));
  host.pump();
  auto* rp = dynamic_cast<RenderParagraph*>(k.currentContext()->renderObject());
  ASSERT_NE(rp, nullptr);
  const auto boxes = rp->paragraph()->boxesFor(0, 2);  // the first letter
  ASSERT_FALSE(boxes.empty());
  EXPECT_GT(boxes[0].left, 200) << "the first letter of a right-to-left line is on the right";
  EXPECT_EQ(firstStrongDirection("123 " + arabic), TextDirection::rtl);
  EXPECT_EQ(firstStrongDirection("abc " + arabic), TextDirection::ltr);
  EXPECT_EQ(firstStrongDirection("123 ..."), std::nullopt);
}

TEST(Text, GraphemeClustersAreWhatReadersSeeAsOneCharacter) {
  EXPECT_EQ(graphemeClusters("ab").size(), 2u);
  EXPECT_EQ(graphemeClusters("e\xCC\x81").size(), 1u);                                   // e + combining acute
  EXPECT_EQ(graphemeClusters("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7").size(), 1u);  // family
  EXPECT_EQ(graphemeClusters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").size(), 1u);           // a flag
  EXPECT_EQ(firstGrapheme("\xC3\xA9lise"), "\xC3\xA9");
  EXPECT_EQ(firstGrapheme(""), "");
  // Broken UTF-8 is replaced, not trusted.
  EXPECT_EQ(graphemeClusters(std::string("a\xFF" "b")).size(), 3u);
  EXPECT_EQ(validUtf8(std::string("a\xFF")), "a\xEF\xBF\xBD");
}

TEST(Text, AnInlineElementTakesTheSlotInTheText) {
  GlobalKey slot, para;
  HeadlessHost host({400, 100});
  TextSpan span{"Pay " + std::string(kInlineSlot) + " now"};
  host.setRoot(align(Alignment::topLeft, make<RichText>(Key(para), {.text = span, .style = sans(16),
                                                                    .inlineChildren = {box(20, 12, 0xFF00FF00, slot)}})));
  host.pump();
  const Rect s = *host.rectOf(slot);
  const Rect p = *host.rectOf(para);
  const double before = measureText("Pay ", sans(16)).width;
  EXPECT_NEAR(s.left, before, 2.0);
  EXPECT_EQ(s.size(), Size(20, 12));
  EXPECT_GE(s.top, p.top);
  EXPECT_LE(s.bottom, p.bottom + 1);
  EXPECT_GT(p.width(), before + 20);
  EXPECT_EQ(host.pixel(s.left + 10, s.top + 6), Color(0xFF00FF00));
}

TEST(Text, LinkSpansHaveTheirOwnTapAndCursor) {
  int taps = 0;
  GlobalKey para;
  HeadlessHost host({400, 100});
  TextSpan link{"the terms", sans(16).merge(TextStyle{.decoration = TextDecoration::underlined()}), {}, [&] { ++taps; }};
  TextSpan all{"Read ", {}, {link, TextSpan{" first."}}};
  host.setRoot(align(Alignment::topLeft, make<RichText>(Key(para), {.text = all, .style = sans(16)})));
  host.pump();
  const double readWidth = measureText("Read ", sans(16)).width;
  const double termsWidth = measureText("the terms", sans(16)).width;
  const double y = host.rectOf(para)->height() / 2;
  host.tap({readWidth / 2, y});
  EXPECT_EQ(taps, 0);
  host.tap({readWidth + termsWidth / 2, y});
  EXPECT_EQ(taps, 1);
  host.hover({readWidth + termsWidth / 2, y});
  EXPECT_EQ(host.cursor(), MouseCursor::click());
  host.hover({readWidth / 2, y});
  EXPECT_EQ(host.cursor(), MouseCursor::basic());
  // The text is what a screen reader reads.
  EXPECT_TRUE(host.rectOfLabel("Read the terms first."));
}

TEST(Text, TextFollowsTheScreensTextScale) {
  GlobalKey k;
  HeadlessHost host({400, 200});
  host.setRoot(align(Alignment::topLeft, text(Key(k), "Scaled", sans(20))));
  host.pump();
  const Size plain = k.currentContext()->size();
  DesktopSettings s;
  s.textScale = 1.5;
  host.view().setSettings(s);
  host.pump();
  const Size scaled = k.currentContext()->size();
  EXPECT_NEAR(scaled.width / plain.width, 1.5, 0.08);
  EXPECT_NEAR(scaled.height / plain.height, 1.5, 0.08);
}

TEST(Text, ScriptsOfTheInterfaceLanguagesAreShaped) {
  for (const char* t : {"Velmo", "مرحبا", "नमस्ते", "你好", "Привет", "Xin chào"}) {
    const auto m = measureText(t, sans(16));
    EXPECT_GT(m.width, 8) << t;
    EXPECT_EQ(m.lineCount, 1) << t;
  }
  // Families the type scale names under other names resolve to what is installed.
  const std::string fams = fonts::resolveFamilies("Noto Sans Cyrillic", {"No Such Family", "Noto Sans Arabic"});
  EXPECT_EQ(fams.find("No Such Family"), std::string::npos);
  EXPECT_EQ(fams.rfind("Noto Sans", 0), 0u);
  // Digits stay in the text face (an emoji face early in the list would take them).
  TextStyle m = sans(16);
  m.fontFamily = "JetBrains Mono";
  Paragraph p(TextSpan{"Abc 0123 1.5"}, m, {});
  p.layout(kInfinity);
  PangoLayoutLine* l = pango_layout_get_line_readonly(p.pangoLayout(), 0);
  EXPECT_EQ(g_slist_length(l->runs), 1u);
}

TEST(Text, EmojiAreDrawnInColour) {
  if (!fonts::hasFamily("Noto Color Emoji")) GTEST_SKIP() << "no colour emoji font here";
  HeadlessHost host({80, 80});
  host.setRoot(center(text("\xF0\x9F\x98\x80", sans(40))));  // grinning face
  host.pump();
  bool coloured = false;
  for (int y = 0; y < 80 && !coloured; y += 2) {
    for (int x = 0; x < 80 && !coloured; x += 2) {
      const Color c = host.pixel(x, y);
      coloured = std::abs(c.red() - c.blue()) > 60;
    }
  }
  EXPECT_TRUE(coloured);
}

TEST(Text, CentredLinesStayCentredInAShrunkBox) {
  GlobalKey k;
  HeadlessHost host({400, 200});
  Text::Props p;
  p.text = "a short line and then a much longer second line of words";
  p.style = sans(16);
  p.align = TextAlign::center;
  host.setRoot(align(Alignment::topLeft, sizedBox(std::nullopt, std::nullopt,
                                                  make<ConstrainedBox>({BoxConstraints{0, 300, 0, kInfinity},
                                                                        make<Text>(Key(k), std::move(p))}))));
  host.pump();
  auto* rp = dynamic_cast<RenderParagraph*>(k.currentContext()->renderObject());
  ASSERT_NE(rp, nullptr);
  const Paragraph* para = rp->paragraph();
  ASSERT_GE(para->lineCount(), 2);
  const Size box = k.currentContext()->size();
  EXPECT_LE(box.width, 300);
  // Every line's ink is centred in the box.
  const std::string& t = para->plainText();
  PangoLayoutIter* it = pango_layout_get_iter(para->pangoLayout());
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    const auto boxes = para->boxesFor(line->start_index, line->start_index + line->length);
    ASSERT_FALSE(boxes.empty());
    double l = boxes.front().left, r = boxes.front().right;
    for (const auto& b : boxes) {
      l = std::min(l, b.left);
      r = std::max(r, b.right);
    }
    EXPECT_NEAR((l + r) / 2, box.width / 2, 4.0) << t.substr(std::size_t(line->start_index), std::size_t(line->length));
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
}
