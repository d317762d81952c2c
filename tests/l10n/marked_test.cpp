// Emphasis marks, inline slots, writing direction and UTF-16 offsets.
#include <gtest/gtest.h>

#include <string>

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"

using namespace velmo::loc;

namespace {

using Pieces = std::vector<MarkedPiece>;

}  // namespace

TEST(Marked, StarsToggleEmphasisAndEmptyPiecesGiveNoRun) {
  struct Case {
    const char* text;
    Pieces want;
  } cases[] = {
      {"Now, *invite someone*.", {{"Now, ", false}, {"invite someone", true}, {".", false}}},
      {"*The first connection takes a minute.*\nVelmo builds a private route first. Then it's quick.",
       {{"The first connection takes a minute.", true}, {"\nVelmo builds a private route first. Then it's quick.", false}}},
      {"no marks", {{"no marks", false}}},
      {"", {}},
      {"two**words", {{"two", false}, {"words", false}}},
      {"open *to the end", {{"open ", false}, {"to the end", true}}},
      {"*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(markedPieces(c.text), c.want) << c.text;

  struct Bold {
    int weight;
  };
  auto runs = markedSpans("Circuit \xC2\xB7 *live*", Bold{600});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].style.has_value());
  ASSERT_TRUE(runs[1].style.has_value());
  EXPECT_EQ(runs[1].style->weight, 600);
  EXPECT_EQ(runs[1].text, "live");
}

TEST(Marked, TheSlotLandsWhereTheMessagePutsItsValue) {
  auto en = lookupAppLocalizations(Locale("en"));
  using Line = SlotLine<int, int>;
  using Kind = Line::Piece::Kind;

  Line endsIn{[&](std::string_view v) { return en->roomLinkEndsIn(v); }, 7, 0};
  auto pieces = endsIn.pieces();
  ASSERT_EQ(pieces.size(), 2u);  // no trailing run
  EXPECT_EQ(pieces[0].text, "Ends in ");
  EXPECT_EQ(pieces[1].kind, Kind::slot);

  Line here{[&](std::string_view v) { return en->groupChatHere(3, v); }, 7, 0};
  pieces = here.pieces();
  ASSERT_EQ(pieces.size(), 2u);  // mark first
  EXPECT_EQ(pieces[0].kind, Kind::slot);
  EXPECT_EQ(pieces[1].text, " \xC2\xB7 3 here");

  Line ignores{[](std::string_view) { return std::string("Closing soon"); }, 7, 0};
  pieces = ignores.pieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "Closing soon");
  EXPECT_EQ(pieces[1].kind, Kind::slot);

  // Only the first mark counts.
  auto [before, after] = aroundSlot([](std::string_view v) { return "a" + std::string(v) + "b" + std::string(v); });
  EXPECT_EQ(before, "a");
  EXPECT_EQ(after, "b" + std::string(kSlotMark));
  EXPECT_EQ(aroundSlot(nullptr), (std::pair<std::string, std::string>{}));
}

TEST(Direction, TheFirstStrongCharacterDecides) {
  struct Case {
    const char* text;
    TextDir want;
  } cases[] = {
      {"12 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", TextDir::rtl},  // digits, a space, then Hebrew
      {"- hello", TextDir::ltr},
      {"\xD9\xA3", TextDir::rtl},                 // U+0663, an Arabic-Indic digit
      {"\xF0\x9F\x99\x82!", TextDir::none},        // an emoji and "!"
      {"\xEF\xBB\xBFhello", TextDir::rtl},         // U+FEFF lies in a right-to-left block
      {"", TextDir::none},
      {"\xF0\x90\xA0\x80", TextDir::rtl},          // U+10800, an astral right-to-left letter
      {"\xF0\x9D\x90\x80x", TextDir::ltr},         // U+1D400, an astral Latin letter
      {"\xFF\xFE abc", TextDir::ltr},              // bytes that are no UTF-8 are passed over
  };
  for (const auto& c : cases) EXPECT_EQ(writtenDir(c.text), c.want) << c.text;
}

TEST(Direction, IsolatesAndStartEdges) {
  const std::string sentence = "\xD8\xA3\xD8\xB6\xD9\x81 " + ltr("@ann_b") + " \xD8\xA7\xD9\x84\xD8\xA2\xD9\x86";
  const auto at = sentence.find("\xE2\x81\xA6@ann_b\xE2\x81\xA9");
  EXPECT_NE(at, std::string::npos);  // the handle sits whole, at sign first, inside its isolate
  EXPECT_EQ(startOf(TextDir::rtl), TextAlign::right);
  EXPECT_EQ(startOf(TextDir::ltr), TextAlign::left);
  EXPECT_EQ(startOf(TextDir::none), TextAlign::left);

  setL10nLocale(Locale("fa"));
  EXPECT_EQ(interfaceDir(), TextDir::rtl);
  setL10nLocale(Locale("ar"));
  EXPECT_EQ(interfaceDir(), TextDir::rtl);
  setL10nLocale(Locale("hi"));
  EXPECT_EQ(interfaceDir(), TextDir::ltr);
  setL10nLocale(Locale("en"));
}

TEST(Offsets, Utf16RangesBecomeByteRangesAcrossAstralCharacters) {
  // "a" (1 unit, 1 byte), "🙂" (2 units, 4 bytes), "é" (1 unit, 2 bytes), "b".
  const std::string text = "a\xF0\x9F\x99\x82\xC3\xA9" "b";
  EXPECT_EQ(byteRangeOf(text, 1, 3), (ByteRange{1, 5}));   // the emoji
  EXPECT_EQ(byteRangeOf(text, 3, 5), (ByteRange{5, 8}));   // "éb"
  EXPECT_EQ(byteRangeOf(text, 2, 4), (ByteRange{1, 7}));   // a start inside the pair falls back to the emoji
  EXPECT_EQ(byteRangeOf(text, 4, 99), (ByteRange{7, 8}));  // clamped
  EXPECT_EQ(byteRangeOf(text, 4, 2), (ByteRange{7, 7}));   // a reversed range is empty
}
