#pragma once
// The chat parts' share of the theme definition: the sizes and timings of the
// parts that both conversation screens place in their lists (the earlier-
// messages chip and the room it keeps, ...), each timing with what reduced
// motion makes of it. Colours come from the palette (WremColors).
#include "ui/animation.h"
#include "ui/scheduler.h"

namespace velmo::controls::chat {

using ui::Duration;

// ---- The earlier-messages chip and its room --------------------------------------------------------------------

// The room the chip needs at the list's newest end: its line (the larger of
// the floor and the text's line height) plus the chip's inner space, border
// and gap. The list's inset there is the room plus earlierListGap.
inline constexpr double earlierLineFloor = 13;
inline constexpr double earlierTextSize = 12.5;
inline constexpr double earlierTextHeight = 1.2;
inline constexpr double earlierPadX = 13;
inline constexpr double earlierPadY = 7;
inline constexpr double earlierBorder = 0.5;
inline constexpr double earlierBorderAlpha = 0.45;
inline constexpr double earlierRoomGap = 8;
inline constexpr double earlierListGap = 12;
inline constexpr double earlierArrow = 13;
inline constexpr double earlierArrowGap = 6;
inline constexpr int earlierTextWeight = 500;
inline constexpr double earlierPressScale = 0.94;
inline constexpr double earlierShadowAlpha = 0.18;
inline constexpr double earlierShadowBlur = 10;
inline constexpr double earlierShadowDrop = 3;
// The chip's height above the list's bottom: higher while the jump-down
// button shows.
inline constexpr double earlierBottom = 12;
inline constexpr double earlierBottomRaised = 60;
// The room grows and shrinks over 300 ms along the house curve. Still: in one
// step after one frame.
inline constexpr Duration earlierRoomRun{300};
// The chip moves between its heights over 300 ms along the house curve.
// Still: at once.
inline constexpr Duration earlierLift{300};
// It fades in over 200 ms and out over 140 ms, ease-out. Still: none.
inline constexpr Duration earlierFadeIn{200};
inline constexpr Duration earlierFadeOut{140};
// A leaving chip slides down by 0.4 of its height over 160 ms (ease-in
// cubic); an appearing one slides back over 300 ms (house curve). Still: no slide.
inline constexpr double earlierSlide = 0.4;
inline constexpr Duration earlierSlideOut{160};
inline constexpr Duration earlierSlideIn{300};

// ---- Swipe to reply --------------------------------------------------------------------------------------------

// Past the threshold a drag arms the reply; beyond it the row follows at a
// band of 0.35 and stops at the limit.
inline constexpr double swipeThreshold = 56;
inline constexpr double swipeBand = 0.35;
inline constexpr double swipeLimit = 80;
// The reply arrow: 14 from the start edge, size 20, in the accent, growing
// from 0.6; armed it grows by a further 1.18 over 160 ms (ease-out-back).
// Still: no growth.
inline constexpr double swipeArrowInset = 14;
inline constexpr double swipeArrow = 20;
inline constexpr double swipeArrowFrom = 0.6;
inline constexpr double swipeArmedGrow = 1.18;
inline constexpr Duration swipeArmedRun{160};
// Released, the row settles back over 300 ms along the house curve. Still: at once.
inline constexpr Duration swipeSettle{300};
// A touchpad swipe arrives as scroll events: it ends once none has come for this long.
inline constexpr int swipeScrollRestMs = 220;

// ---- List markers ----------------------------------------------------------------------------------------------

// The day chip: a small rounded pill in mono type.
inline constexpr double dayChipText = 10.5;
inline constexpr double dayChipPadX = 10;
inline constexpr double dayChipPadY = 4;
inline constexpr double dayChipRadius = 999;
inline constexpr double markerGapY = 8;
// The unread divider: hairlines in the accent fading outwards, a tinted pill
// with a down arrow and the label.
inline constexpr double dividerLine = 0.5;
inline constexpr double dividerGap = 10;
inline constexpr double dividerArrow = 11;
inline constexpr double dividerArrowGap = 5;
inline constexpr double dividerSoftAlpha = 0.14;
// The jump-down button: a round button with a chevron in the accent; its
// badge sits on the top end corner. Shrinks to 0.9 while pressed.
inline constexpr double jumpSize = 40;
inline constexpr double jumpChevron = 20;
inline constexpr double jumpPressScale = 0.9;
inline constexpr double jumpBadgeLift = 6;
inline constexpr double jumpShadowAlpha = 0.22;
inline constexpr double jumpShadowBlur = 12;
inline constexpr double jumpShadowDrop = 3;
// It fades in over 180 ms and out over 140 ms, ease-out; hidden it is scaled
// to 0.6, growing over 300 ms (house curve) and shrinking over 160 ms (ease-in
// cubic). Still: it only fades.
inline constexpr Duration jumpFadeIn{180};
inline constexpr Duration jumpFadeOut{140};
inline constexpr double jumpHiddenScale = 0.6;
inline constexpr Duration jumpGrow{300};
inline constexpr Duration jumpShrink{160};

// ---- Search marks ----------------------------------------------------------------------------------------------

// A match: stronger type on the accent at this alpha (on an own, accent-filled
// bubble: on the accent's contrast tone).
inline constexpr int searchLitWeight = 700;
inline constexpr double searchLitAlpha = 0.32;
inline constexpr double searchLitOnAccentAlpha = 0.28;
// The bubble of the current match: a soft accent glow and a thin accent border.
inline constexpr double searchGlowAlpha = 0.45;
inline constexpr double searchGlowBlur = 14;
inline constexpr double searchGlowSpread = 1;
inline constexpr double searchRingAlpha = 0.9;
inline constexpr double searchRingWidth = 1.5;

}  // namespace velmo::controls::chat
