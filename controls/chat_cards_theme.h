#pragma once
// The chat cards' share of the theme definition: the sizes and timings of the
// small cards and strips both conversation screens place in and around their
// lists (the composer's hint, the link, place and room cards, the moved
// strip, the not-them fold, the developers' note, the pin button, the attach
// grid, the received-file sheet, the tray row and the link preview strip),
// each timing with what reduced motion makes of it. Colours come from the
// palette (WremColors).
#include "ui/animation.h"
#include "ui/scheduler.h"

namespace velmo::controls::cards {

using ui::Duration;

// ---- The composer's hint ---------------------------------------------------------------------------------------

inline constexpr double hintSize = 14;

// ---- Link, place and room cards --------------------------------------------------------------------------------

// A stub under a message: a tinted box (radius 10, 9 across and 8 down) that
// shrinks to 0.97 while pressed.
inline constexpr double stubRadius = 10;
inline constexpr double stubPadX = 9;
inline constexpr double stubPadY = 8;
inline constexpr double stubTintAlpha = 0.1;
inline constexpr double stubOnAccentAlpha = 0.16;
inline constexpr double stubPressScale = 0.97;
inline constexpr double stubIcon = 14;
inline constexpr double stubIconGap = 6;
inline constexpr double stubDomain = 11.5;
inline constexpr double stubTitle = 13;
inline constexpr double stubTitleGap = 4;
inline constexpr double stubFetched = 10;
inline constexpr double stubSoftAlpha = 0.72;  // secondary words on the accent
// The title part eases in over 220 ms (at once under reduced motion).
inline constexpr Duration stubTitleIn{220};
// A place: its pin in an accent circle of 30.
inline constexpr double placeCircle = 30;
inline constexpr double placeIcon = 16;
inline constexpr double placeGap = 10;
inline constexpr double placeLabel = 13;
inline constexpr double placeCoords = 10.5;

// The room invite card: at most 280 wide, its Join button at least 40 high.
inline constexpr double roomMaxWidth = 280;
inline constexpr double roomKind = 10;
inline constexpr double roomName = 15;
inline constexpr double roomLine = 12;
inline constexpr double roomNote = 11;
inline constexpr double roomGap = 6;
inline constexpr double roomButtonHeight = 40;
inline constexpr double roomButtonRadius = 12;
inline constexpr double roomButtonText = 13.5;
inline constexpr double roomButtonGap = 10;
inline constexpr double roomPressScale = 0.97;

// The moved strip: a framed strip with a lock, 14 across and 12 down.
inline constexpr double movedPadX = 14;
inline constexpr double movedPadY = 12;
inline constexpr double movedMargin = 10;
inline constexpr double movedRadius = 14;
inline constexpr double movedIcon = 18;
inline constexpr double movedGap = 10;
inline constexpr double movedText = 12.5;

// ---- The not-them fold -----------------------------------------------------------------------------------------

// The prompt: a row at least 44 high (the compact form in a card: smaller).
inline constexpr double askMinHeight = 44;
inline constexpr double askIcon = 18;
inline constexpr double askIconCompact = 15;
inline constexpr double askText = 13.5;
inline constexpr double askTextCompact = 12;
inline constexpr double askGap = 8;
inline constexpr double askPressScale = 0.97;
// The fold eases its height over 260 ms.
inline constexpr Duration foldSize{260};
// The panel, tinted with the rose.
inline constexpr double panelRadius = 16;
inline constexpr double panelPad = 16;
inline constexpr double panelTintAlpha = 0.1;
inline constexpr double panelBorderAlpha = 0.35;
inline constexpr double panelLine = 13;
inline constexpr double panelGap = 10;
// Its button: at least 46 high, rose-tinted; busy it is drawn at 0.6, changing over 160 ms.
inline constexpr double panelButtonHeight = 46;
inline constexpr double panelButtonRadius = 14;
inline constexpr double panelButtonAlpha = 0.16;
inline constexpr double panelButtonText = 14;
inline constexpr double panelPressScale = 0.96;
inline constexpr double busyOpacity = 0.6;
inline constexpr Duration busyFade{160};

// ---- The developers' note and tile -----------------------------------------------------------------------------

// The note grows in from its top over 220 ms (ease-out cubic), fades in and
// drops by 10 along the house curve. Still: at its end at once, no drop.
inline constexpr Duration noteIn{220};
inline constexpr double noteDrop = 10;
inline constexpr double notePadX = 12;
inline constexpr double notePadY = 8;
inline constexpr double noteTintAlpha = 0.1;
inline constexpr double noteIcon = 18;
inline constexpr double noteGap = 8;
// The choice's icon and the back link cross-fade over 160 ms. Still: at once.
inline constexpr Duration noteSwap{160};
// The pill: the check pops from 0.4 over 300 ms (house curve); a change runs 180 ms.
inline constexpr double pillHeight = 30;
inline constexpr double pillPadX = 12;
inline constexpr double pillText = 12.5;
inline constexpr double pillCheck = 14;
inline constexpr double pillCheckGap = 5;
inline constexpr double pillTintAlpha = 0.16;
inline constexpr double pillLockedOpacity = 0.55;
inline constexpr double pillCheckFrom = 0.4;
inline constexpr Duration pillCheckPop{300};
inline constexpr Duration pillChange{180};
inline constexpr double backText = 12;
inline constexpr double infoSize = 32;
inline constexpr double infoIcon = 18;
// The who sheet's lines: the icon in a tinted circle of 34.
inline constexpr double whoCircle = 34;
inline constexpr double whoIcon = 18;
inline constexpr double whoGap = 12;
inline constexpr double whoText = 13.5;
inline constexpr double whoLineGap = 14;
inline constexpr double whoTintAlpha = 0.14;
inline constexpr double whoFoot = 10.5;
// The forward tile: the developers' face at 36 and the title.
inline constexpr double tileFace = 36;
inline constexpr double tilePadX = 16;
inline constexpr double tilePadY = 10;
inline constexpr double tileGap = 12;
inline constexpr double tileText = 14.5;

// ---- The pin button --------------------------------------------------------------------------------------------

// A 40 square; the pin at 20 turned by 0.5 rad; a change cross-fades while the
// new pin shrinks from 1.35 over 300 ms (house curve). Still: at once.
inline constexpr double pinButton = 40;
inline constexpr double pinIcon = 20;
inline constexpr double pinTurn = 0.5;
inline constexpr double pinSwapFrom = 1.35;
inline constexpr Duration pinSwap{300};
inline constexpr double pinBadgeLift = 2;
inline constexpr double pinStroke = 1.6;

// ---- The attach grid -------------------------------------------------------------------------------------------

// Tiles a third of the width each, in centred rows of three: a tinted circle of
// 56 with its icon at 24, the label below (two lines at most).
inline constexpr int gridColumns = 3;
inline constexpr double gridCircle = 56;
inline constexpr double gridIcon = 24;
inline constexpr double gridTintAlpha = 0.16;
inline constexpr double gridLabel = 12.5;
inline constexpr double gridLabelGap = 8;
inline constexpr double gridRowGap = 18;
inline constexpr double gridPadY = 12;
inline constexpr double gridPressScale = 0.92;
inline constexpr double gridNoteIcon = 13;
inline constexpr double gridNoteText = 11.5;
inline constexpr double gridNoteGap = 6;
inline constexpr double gridNoteTop = 18;
inline constexpr double gridNoteBottom = 14;
// The entrance: 380 ms; item i starts at min(0.07 i, 0.5) of it, scales from
// 0.82 (ease-out-back) over the next half and fades in (ease-out) over the
// next 0.4. Off with entrances: complete at once.
inline constexpr Duration gridIn{380};
inline constexpr double gridStep = 0.07;
inline constexpr double gridLastStart = 0.5;
inline constexpr double gridScaleSpan = 0.5;
inline constexpr double gridFadeSpan = 0.4;
inline constexpr double gridScaleFrom = 0.82;

// ---- The received-file sheet -----------------------------------------------------------------------------------

inline constexpr double fileHeadSquare = 44;
inline constexpr double fileHeadRadius = 12;
inline constexpr double fileHeadIcon = 22;
inline constexpr double fileHeadGap = 12;
inline constexpr double fileHeadName = 14;
inline constexpr double fileHeadLine = 11;
inline constexpr double fileHeadBottom = 10;
inline constexpr double fileTintAlpha = 0.14;
inline constexpr double pickIcon = 20;
inline constexpr double pickText = 14.5;
inline constexpr double pickPadY = 13;
inline constexpr double pickGap = 14;
inline constexpr double pickPressScale = 0.98;

// ---- The tray row and the link preview strip -------------------------------------------------------------------

inline constexpr double trayPadX = 12;
inline constexpr double trayPadTop = 8;
inline constexpr double trayPadBottom = 4;
inline constexpr double trayTilesHeight = 112;
inline constexpr double trayTileGap = 8;
inline constexpr double trayLine = 12.5;
inline constexpr double trayLineTop = 2;
inline constexpr double trayLineBottom = 8;
inline constexpr double trayBorder = 1;

// The strip eases its height over 220 ms (at once under reduced motion).
inline constexpr Duration previewSize{220};
inline constexpr double previewPadX = 12;
inline constexpr double previewPadY = 6;
inline constexpr double previewPillHeight = 30;
inline constexpr double previewPillPadX = 12;
inline constexpr double previewPillRadius = 999;
inline constexpr double previewIcon = 15;
inline constexpr double previewIconGap = 6;
inline constexpr double previewText = 12.5;
inline constexpr double previewCardRadius = 12;
inline constexpr double previewCardPad = 10;
inline constexpr double previewTitle = 13;
inline constexpr double previewDomain = 10.5;
inline constexpr double previewClose = 28;
inline constexpr double previewCloseIcon = 14;
inline constexpr double previewTintAlpha = 0.12;
inline constexpr double previewPressScale = 0.95;

}  // namespace velmo::controls::cards
