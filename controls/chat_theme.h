#pragma once
// The chat parts' share of the theme definition: the sizes and timings of the
// parts that both conversation screens place in their lists (the earlier-
// messages chip and the room it keeps, ...), each timing with what reduced
// motion makes of it. Colours come from the palette (WremColors).
#include <cstddef>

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

// ---- Swipe actions ---------------------------------------------------------------------------------------------

// A chat-list row runs its action once swiped past 0.4 of its width, then
// springs back (house curve, 300 ms; still: at once). Behind it: a circle of
// 36 at 20 from its side, faint (12 %) until reached and filled then (160 ms,
// ease-out), growing from 0.55 (still: whole), with the label below in mono
// 9.5 semibold, appearing with the swipe (still: shown).
inline constexpr double swipeActThreshold = 0.4;
inline constexpr Duration swipeActBack{300};
inline constexpr double swipeActInset = 20;
inline constexpr double swipeActCircle = 36;
inline constexpr double swipeActIcon = 19;
inline constexpr double swipeActFaint = 0.12;
inline constexpr Duration swipeActFill{160};
inline constexpr double swipeActFrom = 0.55;
inline constexpr double swipeActGap = 4;
inline constexpr double swipeActText = 9.5;

// ---- The held-message menu ------------------------------------------------------------------------------------

// Rows enter one after another: each 300 ms, `step` apart, at most 12 slots;
// they rise by `rise` along the house curve and fade in along ease-out over
// the first 1 / 1.6 of their window. The card: 16 ms and 6; the sheet: 35 ms
// and 10.
inline constexpr double rowInRun = 300;
inline constexpr int rowInSlots = 12;
inline constexpr double rowInFade = 1.6;
inline constexpr double cardStep = 16;
inline constexpr double cardRise = 6;
inline constexpr double sheetStep = 35;
inline constexpr double sheetRise = 10;
// A sheet row: a 34 icon tile (radius 10) tinted at 14 %, the icon at 18, the
// label in sans 14.5, the detail in 12; 16 across and 12 down; a disabled row
// at 0.45.
inline constexpr double sheetTile = 34;
inline constexpr double sheetTileRadius = 10;
inline constexpr double sheetTileAlpha = 0.14;
inline constexpr double sheetIcon = 18;
inline constexpr double sheetLabel = 14.5;
inline constexpr double sheetDetail = 12;
inline constexpr double sheetRowPadX = 16;
inline constexpr double sheetRowPadY = 12;
inline constexpr double sheetRowGap = 12;
inline constexpr double sheetGroupGap = 10;
inline constexpr double sheetFaint = 0.45;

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

// The empty chat's placeholder: a tinted circle with its icon, the title and
// the subtitle; it fades in rising from 12 below over 650 ms (ease-out
// cubic). Still: it only fades.
inline constexpr double emptyCircle = 64;
inline constexpr double emptyCircleAlpha = 0.14;
inline constexpr double emptyGap = 14;
inline constexpr double emptySubGap = 6;
inline constexpr double emptyTitle = 15;
inline constexpr double emptySubtitle = 13;
inline constexpr double emptyPad = 24;
inline constexpr double emptyRise = 12;
inline constexpr Duration emptyIn{650};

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

// ---- Rolling numbers -------------------------------------------------------------------------------------------

// A rolling text slides by 0.9 of its height while it cross-fades over 220 ms
// (ease-out cubic in, ease-in cubic out). Still: a plain cross-fade of 120 ms.
inline constexpr Duration rollRun{220};
inline constexpr Duration rollStill{120};
inline constexpr double rollShift = 0.9;

// ---- Reactions -------------------------------------------------------------------------------------------------

// The picker fades in over 240 ms while its emoji pop in one after another:
// emoji i scales in from i × 0.55 / 6 of the clock for 0.45 of it (ease-out-
// back). Still: they show at once.
inline constexpr Duration pickerRun{240};
inline constexpr double pickerStagger = 0.55;
inline constexpr double pickerPopSpan = 0.45;
inline constexpr double pickerTile = 46;
inline constexpr double pickerEmoji = 24;
inline constexpr double pickerReplyIcon = 20;
inline constexpr double pickerPad = 4;
inline constexpr double pickerDivider = 0.5;
inline constexpr double pickerDividerHeight = 26;
inline constexpr double pickerDividerGap = 4;
inline constexpr double pickerChosenAlpha = 0.16;
inline constexpr double pickerChosenBorder = 1;
inline constexpr double pickerTileRadius = 999;
inline constexpr double pickerShadowAlpha = 0.28;
inline constexpr double pickerShadowBlur = 18;
inline constexpr double pickerShadowDrop = 6;
// A pressed tile shrinks to 0.85 over 90 ms (ease-out). Still: at once.
inline constexpr double pickerPressScale = 0.85;
inline constexpr Duration pickerPressRun{90};
// A chip pops once per process: it fades in on the first half of 280 ms and
// scales from 0 to 1.18 (ease-out, first 62 %) and back to 1 (ease-in-out).
// Still: it only fades. At most 600 chips are remembered as popped.
inline constexpr Duration chipPop{280};
inline constexpr double chipPopPeak = 1.18;
inline constexpr double chipPopSplit = 0.62;
inline constexpr std::size_t chipPopsKept = 600;
inline constexpr double chipEmoji = 13;
inline constexpr double chipCount = 10.5;
inline constexpr double chipPadX = 7;
inline constexpr double chipPadY = 3;
inline constexpr double chipGap = 4;
inline constexpr double chipBorder = 1;
inline constexpr double chipMineAlpha = 0.14;
inline constexpr double chipPressScale = 0.9;

// ---- The sent tick ---------------------------------------------------------------------------------------------

// The tick nods from 1.35 back to 1 over 300 ms (house curve) when the message
// is delivered. Still: no nod.
inline constexpr double tickSize = 11;
inline constexpr double tickNodPeak = 1.35;
inline constexpr Duration tickNod{300};
inline constexpr double tickLabelGap = 4;
// The label cross-fades over 220 ms (ease-out), sliding in from a quarter of
// its width, while its room changes over 240 ms (ease-out cubic). Still: a
// 120 ms fade and no slide.
inline constexpr Duration tickLabelFade{220};
inline constexpr Duration tickLabelFadeStill{120};
inline constexpr Duration tickLabelRoom{240};
inline constexpr double tickLabelSlide = 0.25;

// ---- Typing ----------------------------------------------------------------------------------------------------

// Three dots hop in turn on a 1200 ms cycle: dot i lags by 0.18 of the cycle
// and lifts along a half sine over the first 0.4 of its phase by 0.4 of its
// size, from opacity 0.45 to 1. Still: they rest at 0.8.
inline constexpr Duration typingCycle{1200};
inline constexpr double typingLag = 0.18;
inline constexpr double typingHop = 0.4;
inline constexpr double typingLift = 0.4;
inline constexpr double typingRestAlpha = 0.8;
inline constexpr double typingLowAlpha = 0.45;
inline constexpr double typingGap = 0.7;    // × the dot size
inline constexpr double typingHeight = 2.4; // × the dot size
inline constexpr double typingDot = 3.5;
inline constexpr double typingLineGap = 0.4;  // × the line's font size
inline constexpr double typingLineSizeFloor = 12;

// ---- Bubble entrance -------------------------------------------------------------------------------------------

// A new bubble enters over 300 ms: own bubbles from 14 towards the end side,
// 30 below and at 0.82; others from 14 towards the start side, 6 below and at
// 0.96; the opacity follows ease-out over the first 60 % (55 % still). An own
// bubble glows in the accent while it enters. Still: it only fades in.
inline constexpr Duration entranceRun{300};
inline constexpr double entranceShiftX = 14;
inline constexpr double entranceOwnDrop = 30;
inline constexpr double entranceOtherDrop = 6;
inline constexpr double entranceOwnShrink = 0.18;
inline constexpr double entranceOtherShrink = 0.04;
inline constexpr double entranceFadeSpan = 0.6;
inline constexpr double entranceFadeSpanStill = 0.55;
inline constexpr double entranceGlowRadius = 14;
inline constexpr double entranceGlowSpread = 1;
inline constexpr double entranceGlowBlur = 2;
inline constexpr double entranceGlowBlurGrow = 18;
inline constexpr double entranceGlowAlpha = 0.45;

// ---- Corner swap -----------------------------------------------------------------------------------------------

// A cross-fade of 220 ms (150 ms still) in which the incoming child grows from
// 0.85 at the bottom end corner (not still).
inline constexpr Duration cornerSwap{220};
inline constexpr Duration cornerSwapStill{150};
inline constexpr double cornerSwapFrom = 0.85;

// ---- Burning -----------------------------------------------------------------------------------------------------

// A burn climbs over 520 ms (ease-in); still: a plain fade of 160 ms. The
// child fades out over a band from 0.16 above the edge to 0.02 below it.
inline constexpr Duration burnRun{520};
inline constexpr Duration burnStill{160};
inline constexpr double burnSoftAbove = 0.16;
inline constexpr double burnSoftBelow = 0.02;
// The glow band above the edge: 0.42 of the height up, 6 below, in the accent
// at up to 0.26, until 0.96 of the burn.
inline constexpr double burnBandUp = 0.42;
inline constexpr double burnBandDown = 6;
inline constexpr double burnBandAlpha = 0.26;
inline constexpr double burnBandUntil = 0.96;
// The edge: a strip 5 high, 3 in from the sides, radius 3, in the accent with
// 35 % white at up to 0.55, blurred by 5, from 0.02 to 0.97 of the burn.
inline constexpr double burnEdgeInset = 3;
inline constexpr double burnEdgeHalf = 2.5;
inline constexpr double burnEdgeRadius = 3;
inline constexpr double burnEdgeWhite = 0.35;
inline constexpr double burnEdgeAlpha = 0.55;
inline constexpr double burnEdgeBlur = 5;
inline constexpr double burnEdgeFrom = 0.02;
inline constexpr double burnEdgeUntil = 0.97;
// The embers: each lives 0.32 of the burn from 0.8 × its start, rising 28 %
// of the height and drifting 8 × its size; a glow of 2.3 × its radius at 0.28
// blurred by 3 and a core blurred by 0.7 with up to 55 % white.
inline constexpr double emberBirth = 0.8;
inline constexpr double emberLife = 0.32;
inline constexpr double emberRise = 0.28;
inline constexpr double emberDrift = 8;
inline constexpr double emberDrop = 2;
inline constexpr double emberRadiusLife = 1.5;
inline constexpr double emberRadiusFloor = 0.6;
inline constexpr double emberGlowGrow = 2.3;
inline constexpr double emberGlowAlpha = 0.28;
inline constexpr double emberGlowBlur = 3;
inline constexpr double emberCoreBlur = 0.7;
inline constexpr double emberCoreWhite = 0.55;
// The flame of a message that will burn: at 0.4 and 0.8 while its clock
// waits, changing over 300 ms (ease-out for the fade, the house curve for the
// scale; still: no scale). The countdown: the flame at 11, a gap of 4, mono
// 9.5 semibold with tracking 0.3.
inline constexpr double flameWaitAlpha = 0.4;
inline constexpr double flameWaitScale = 0.8;
inline constexpr Duration flameRun{300};
inline constexpr double burnLineIcon = 11;
inline constexpr double burnLineGap = 4;
inline constexpr double burnLineText = 9.5;
inline constexpr double burnLineTrack = 0.3;
// A leaving row folds over 240 ms after its delay; still: a 160 ms fade.
inline constexpr Duration leaveFold{240};
inline constexpr Duration leaveStill{160};
// The one-to-one screen's delay for a row whose bubble burns (the burn's time).
inline constexpr Duration leaveAfterBurn{520};

}  // namespace velmo::controls::chat
