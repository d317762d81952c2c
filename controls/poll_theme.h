#pragma once
// The polls' share of the theme definition: the sizes and timings of the poll
// card, its voters sheet and the new-poll sheet, each timing with what reduced
// motion makes of it. Colours come from the palette (WremColors).
#include "ui/animation.h"
#include "ui/scheduler.h"

namespace velmo::controls::poll {

using ui::Duration;

// ---- The card --------------------------------------------------------------------------------------------------

// 78 % of the screen's width, kept between 220 and 320; radius 18 with the
// tail corner at 4; an own card is the incoming bubble with the accent over it
// at 16 %, with an accent hairline.
inline constexpr double cardShare = 0.78;
inline constexpr double cardLeast = 220;
inline constexpr double cardMost = 320;
inline constexpr double cardRadius = 18;
inline constexpr double cardTail = 4;
inline constexpr double cardPadX = 14;
inline constexpr double cardPadTop = 12;
inline constexpr double cardPadBottom = 10;
inline constexpr double cardTint = 0.16;
inline constexpr double cardBorder = 0.5;
inline constexpr double cardBorderAlpha = 0.45;
// The header: the bar-chart icon and the kind label in mono, cross-fading in
// 220 ms when it changes (still: at once).
inline constexpr double headerIcon = 14;
inline constexpr double headerGap = 6;
inline constexpr double kindSize = 10.5;
inline constexpr Duration kindFade{220};
// The question, then the hint whose room changes over 200 ms.
inline constexpr double questionAbove = 8;
inline constexpr double questionSize = 15;
inline constexpr double questionHeight = 1.35;
inline constexpr double hintAbove = 4;
inline constexpr double hintSize = 11.5;
inline constexpr Duration hintRoom{200};
inline constexpr double optionsAbove = 10;
inline constexpr double optionGap = 6;
// Pick and result lists cross-fade over 240 ms (still: at once) while the
// card's height follows over 260 ms.
inline constexpr Duration modeFade{240};
inline constexpr Duration cardRoom{260};
// A pick row: a box tinted with the accent at 14 % when selected, its look
// changing over 180 ms; shrinks to 0.98 when pressed.
inline constexpr double pickPadX = 11;
inline constexpr double pickPadY = 9;
inline constexpr double pickRadius = 12;
inline constexpr double pickTint = 0.14;
inline constexpr double pickBorder = 1;
inline constexpr double pickQuietBorder = 0.5;
inline constexpr Duration pickLook{180};
inline constexpr double pickPress = 0.98;
inline constexpr double optionText = 14;
inline constexpr double optionHeight = 1.3;
// A result row: the share in mono, a bar of 5 under it filling over 520 ms,
// faded to 35 % unless chosen or leading; shrinks to 0.99 when pressed.
inline constexpr double resultPadY = 3;
inline constexpr double shareSize = 12;
inline constexpr double shareGap = 8;
inline constexpr double resultBarAbove = 5;
inline constexpr double resultBar = 5;
inline constexpr double resultBarFaded = 0.35;
inline constexpr Duration resultBarRun{520};
inline constexpr double resultPress = 0.99;
// The mark: 18 across, a ring of 1.5, a square's corners at 5; the tick grows
// from 0 with an overshoot over 300 ms (still: at once).
inline constexpr double markSize = 18;
inline constexpr double markRing = 1.5;
inline constexpr double markSquare = 5;
inline constexpr double markTick = 2.6;  // the tick's stroke in icon units
inline constexpr double markGap = 10;
inline constexpr Duration markRun{300};
// The Vote button: accent filled, 40 high, its room changing over 200 ms.
inline constexpr double voteAbove = 10;
inline constexpr double voteHeight = 40;
inline constexpr double voteRadius = 12;
inline constexpr double voteText = 14;
inline constexpr Duration voteRoom{200};
inline constexpr double votePress = 0.97;
// The footer: up to three faces of 18 overlapping by 6, the count in mono.
inline constexpr double footerAbove = 10;
inline constexpr double faceSize = 18;
inline constexpr double faceOverlap = 6;
inline constexpr double faceRing = 1.5;
inline constexpr std::size_t facesShown = 3;
inline constexpr double footerGap = 8;
inline constexpr double countSize = 11;
// The action row: links at least 44 by 44, shrinking to 0.95 when pressed;
// the take-back link fades over 200 ms (still: at once), the row's room
// changes over 200 ms.
inline constexpr double linkSide = 44;
inline constexpr double linkText = 12.5;
inline constexpr double linkPress = 0.95;
inline constexpr Duration linkFade{200};
inline constexpr Duration actionRoom{200};

// ---- The voters sheet ------------------------------------------------------------------------------------------

inline constexpr double whoTitleBelow = 6;
inline constexpr double whoQuestion = 13.5;
inline constexpr double whoCardsAbove = 14;
inline constexpr double whoCardGap = 10;
inline constexpr double whoCardPad = 12;
inline constexpr double whoCardRadius = 14;
inline constexpr double whoOption = 14;
inline constexpr double whoCount = 11;
inline constexpr double whoBarAbove = 8;
inline constexpr double whoBar = 4;
inline constexpr Duration whoBarRun{420};
inline constexpr double whoChipsAbove = 10;
inline constexpr double whoChipGap = 6;
inline constexpr double whoChipPadX = 8;
inline constexpr double whoChipPadY = 4;
inline constexpr double whoChipFace = 18;
inline constexpr double whoChipText = 12.5;
inline constexpr double whoNobody = 12;

// ---- The new-poll sheet ----------------------------------------------------------------------------------------

// The title row: the bar-chart icon in a 34 tile (radius 10) tinted at 14 %.
inline constexpr double newTile = 34;
inline constexpr double newTileRadius = 10;
inline constexpr double newTileTint = 0.14;
inline constexpr double newTileIcon = 18;
inline constexpr double newTitleGap = 12;
inline constexpr double newTitleSize = 20;
inline constexpr double newSectionGap = 14;
inline constexpr double newLabelSize = 11;
inline constexpr double newLabelBelow = 8;
// A field's box: radius 12, a line border, an accent border of 1.2 while it
// holds the focus (changing over 160 ms).
inline constexpr double fieldRadius = 12;
inline constexpr double fieldPadX = 14;
inline constexpr double fieldPadY = 10;
inline constexpr double fieldBorder = 0.5;
inline constexpr double fieldFocusBorder = 1.2;
inline constexpr Duration fieldFocusRun{160};
inline constexpr double fieldText = 15;
inline constexpr double fieldHint = 14;
inline constexpr double fieldGap = 8;
inline constexpr int questionMaxLines = 4;
inline constexpr int questionMaxUnits = 300;
inline constexpr int optionMaxUnits = 100;
// A field grows in over 240 ms and shrinks away over 200 ms (ease-out cubic,
// ease-in cubic back). Still: at once.
inline constexpr Duration growIn{240};
inline constexpr Duration growOut{200};
// The remove button: a cross of 14 in a 28 square; shown it pops from 0.5 over
// 300 ms (house curve; ease-in cubic away; still: no scale), fading over 160 ms.
inline constexpr double removeSide = 28;
inline constexpr double removeIcon = 14;
inline constexpr double removePress = 0.95;
inline constexpr double removeFrom = 0.5;
inline constexpr Duration removePop{300};
inline constexpr Duration removeFade{160};
// The twelve-options note's room changes over 200 ms.
inline constexpr double maxNoteSize = 11.5;
inline constexpr Duration maxNoteRoom{200};
// The several-answers row and the Send button (its look changing over 180 ms).
inline constexpr double multiTitle = 14;
inline constexpr double multiLine = 12;
inline constexpr double sendHeight = 46;
inline constexpr double sendRadius = 13;
inline constexpr double sendText = 14;
inline constexpr double sendPress = 0.95;
inline constexpr Duration sendLook{180};

}  // namespace velmo::controls::poll
