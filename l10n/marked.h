#pragma once
// The conventions inside catalogue texts and the direction helpers that screens
// use for text of any script: "*" pairs around emphasised words, the inline slot
// mark, the writing direction of a text, left-to-right isolation, the start edge
// of the interface, and the UTF-16 to UTF-8 offsets that text attributes need.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::loc {

// --- Emphasis marks -----------------------------------------------------------

// One piece of a marked text: its words and whether they are emphasised.
struct MarkedPiece {
  std::string text;
  bool emphasised = false;
  bool operator==(const MarkedPiece&) const = default;
};

// The text cut at every "*": pieces numbered from 0, the odd ones emphasised,
// empty pieces dropped. No escape, no nesting: an unpaired mark emphasises the
// rest of the text.
std::vector<MarkedPiece> markedPieces(std::string_view text);

// A styled run: a piece of text with a style of its own, or none (it then takes
// the style of the text it sits in).
template <class Style>
struct StyledRun {
  std::string text;
  std::optional<Style> style;
};

// The styled runs of a catalogue text: emphasised pieces carry `emphasis`, the
// others no style of their own.
template <class Style>
std::vector<StyledRun<Style>> markedSpans(std::string_view text, const Style& emphasis) {
  std::vector<StyledRun<Style>> runs;
  for (auto& p : markedPieces(text)) {
    runs.push_back(StyledRun<Style>{std::move(p.text), p.emphasised ? std::optional<Style>(emphasis) : std::nullopt});
  }
  return runs;
}

// --- Inline slots -----------------------------------------------------------------

// The slot mark U+E000. No catalogue text holds it; it is passed as the value of
// a message to find where that value lands.
inline constexpr std::string_view kSlotMark = "\xEE\x80\x80";

using SlotWords = std::function<std::string(std::string_view)>;

// Calls words with the slot mark and cuts the result at the first mark: (before,
// after). Without a mark the whole result comes first and after is empty.
std::pair<std::string, std::string> aroundSlot(const SlotWords& words);

// A one-line text with an inline element where a message puts its value: the
// text before (only when not empty), the element centred on the line and not
// scaled with the text size, then the text after (only when not empty); one line
// at most, ending in an ellipsis when it does not fit.
template <class Slot, class Style>
struct SlotLine {
  SlotWords words;
  Slot slot;
  Style style;

  struct Piece {
    enum class Kind { text, slot } kind;
    std::string text;  // empty for the slot
  };
  static constexpr int maxLines = 1;
  static constexpr bool ellipsis = true;
  static constexpr bool slotScalesWithText = false;

  std::vector<Piece> pieces() const {
    auto [before, after] = aroundSlot(words);
    std::vector<Piece> out;
    if (!before.empty()) out.push_back({Piece::Kind::text, std::move(before)});
    out.push_back({Piece::Kind::slot, {}});
    if (!after.empty()) out.push_back({Piece::Kind::text, std::move(after)});
    return out;
  }
};

// --- Direction ------------------------------------------------------------------

enum class TextDir { none, ltr, rtl };
enum class TextAlign { left, right };

// The direction of a text by its first strong character: the first code point in
// a right-to-left block gives rtl; otherwise the first letter gives ltr; digits,
// spaces, punctuation, symbols and emoji are passed over. None when there is no
// such code point (the caller keeps the surrounding direction).
TextDir writtenDir(std::string_view text);

// The text between LEFT-TO-RIGHT ISOLATE (U+2066) and POP DIRECTIONAL ISOLATE
// (U+2069), so that a handle, address or code keeps its order in any sentence.
std::string ltr(std::string_view text);

// The start edge where text is shown: right in a right-to-left place, else left.
TextAlign startOf(TextDir ambient);

// The direction of the interface language (right to left for Arabic and Persian).
TextDir interfaceDir();

// --- Offsets ---------------------------------------------------------------------

// A range of a text in UTF-8 bytes, [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The byte range of a range counted in UTF-16 units (as match and attribute
// offsets are), for text layout that counts UTF-8 bytes. Offsets past the end are
// clamped; an offset inside a surrogate pair falls to the start of its character.
ByteRange byteRangeOf(std::string_view text, std::size_t utf16Start, std::size_t utf16End);

}  // namespace velmo::loc
