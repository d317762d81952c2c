#pragma once
// The voice-note parts' sizes and timings, as theme data: the recorder's
// gesture distances and clocks, the bars, the chip, the dot, the level meter,
// the wave and the voice bubble. Durations are what the controls run with
// motion allowed; where reduced motion changes one, its still form sits
// beside it.
#include <cstdint>

#include "ui/animation.h"

namespace velmo::controls::voicetheme {

using ui::Duration;

// ---- The recorder ------------------------------------------------------------------------------------------------

inline constexpr double micSize = 48;            // the control's square
inline constexpr std::int64_t clockTickMs = 100;  // the recording clock
inline constexpr int silentTicks = 20;            // a recorder that writes nothing shows 0:02 from here
inline constexpr std::int64_t shortestMs = 400;   // shorter takes are discarded
inline constexpr std::int64_t maxLengthMs = 1'800'000;  // 30 minutes
inline constexpr std::int64_t maskAheadMs = 120'000;    // previews shorter than this are disguised ahead
inline constexpr std::int64_t roomAtStartMs = 60'000;   // the room asked for at the start
inline constexpr std::int64_t tapGuardMs = 700;   // a desktop click this soon after the control appeared is ignored
inline constexpr std::int64_t holdDelayMs = 500;  // a press held this long starts a recording
inline constexpr double slideMax = 160;           // both slides are clamped to this
inline constexpr double lockAt = 80;              // sliding up this far locks
inline constexpr double cancelAt = 90;            // sliding further than this towards the start edge arms the cancel
inline constexpr int levelsKept = 40;
inline constexpr Duration barLeave{180};          // the bar's overlay entry stays this long after it is told to leave

// ---- The bars ----------------------------------------------------------------------------------------------------

inline constexpr double barHeight = 64;
inline constexpr double barPadH = 12;
inline constexpr double barGap = 10;
inline constexpr double barEdge = 2;              // the coloured top edge
inline constexpr Duration barIn{200};
inline constexpr Duration barOut{160};
inline constexpr double barRise = 16;             // how far a bar rises in and sinks out
inline constexpr Duration hintSwap{160};
inline constexpr double hintFade = 0.7;           // the slide hint's opacity falls by this much at cancelAt
inline constexpr Duration faceSwap{220};
inline constexpr Duration faceSwapStill{120};
inline constexpr double meterWidth = 64;          // the held bar's level meter
inline constexpr double meterMaxWidth = 140;      // the locked bar's level meter at most
inline constexpr double closePressScale = 0.95;
inline constexpr double iconSize = 20;
inline constexpr double smallIcon = 14;

// ---- The lock pill ------------------------------------------------------------------------------------------------

inline constexpr double pillWidth = 40;
inline constexpr double pillHeight = 76;
inline constexpr double pillGap = 20;             // between the pill and the control's top
inline constexpr double pillTravel = 22;          // the pill moves up by this × progress
inline constexpr double pillClosedAt = 0.95;
inline constexpr double pillBob = 4;
inline constexpr Duration pillNudge{900};
inline constexpr Duration pillIn{220};
inline constexpr Duration pillOut{140};
inline constexpr Duration lockSwap{160};

// ---- Round buttons, chip, dot, meter ----------------------------------------------------------------------------

inline constexpr double roundSize = 48;
inline constexpr double roundPressScale = 0.88;
inline constexpr double roundFace = 36;           // the filled circle of the send button
inline constexpr Duration roundPop{300};
inline constexpr double popFrom = 0.4;
inline constexpr Duration chipChange{240};
inline constexpr double chipHeight = 32;
inline constexpr double chipPadH = 10;
inline constexpr double chipTap = 48;
inline constexpr double chipRing = 14;
inline constexpr double chipTurn = -0.12;         // an icon change turns in from this much of a turn
inline constexpr double chipWordPt = 10;          // the state word is left out when 10 pt would draw larger than 12
inline constexpr double chipWordMaxPt = 12;
inline constexpr double chipNarrow = 340;         // or on a screen narrower than this
inline constexpr double dotSize = 10;
inline constexpr Duration dotPulse{1300};
inline constexpr double dotLow = 0.35;
inline constexpr double levelsHeight = 18;
inline constexpr double levelBar = 2.5;           // a level bar's width and its least height
inline constexpr double levelStep = 4.5;          // from one level bar's start to the next

// ---- The mic glyph ------------------------------------------------------------------------------------------------

inline constexpr double glyphSize = 24;
inline constexpr double badgeSize = 12;
inline constexpr Duration badgeFade{180};
inline constexpr Duration badgeFadeStill{120};
inline constexpr Duration badgeScale{300};
inline constexpr double badgeFrom = 0.2;

// ---- The wave -----------------------------------------------------------------------------------------------------

inline constexpr int peakCount = 30;
inline constexpr double waveHeight = 22;
inline constexpr double waveGap = 2;
inline constexpr double waveMinBar = 1.5;
inline constexpr double waveFloor = 2.5;          // a bar's least height
inline constexpr Duration waveRise{380};
inline constexpr double waveStagger = 0.4;        // the last bar starts rising this far into the animation
inline constexpr double waveSpan = 0.6;           // each bar rises over this share of it

// ---- The voice bubble ---------------------------------------------------------------------------------------------

inline constexpr double bubbleWidth = 184;
inline constexpr double bubbleButton = 36;
inline constexpr double bubbleGap = 10;
inline constexpr double bubbleRing = 16;
inline constexpr double bubbleRingStill = 0.3;    // the "on its way" ring under reduced motion
inline constexpr Duration iconSwap{220};
inline constexpr Duration iconSwapStill{120};
inline constexpr std::int64_t probeAfterMs = 400;
inline constexpr int loadTries = 3;
inline constexpr std::int64_t loadPauseMs = 250;
inline constexpr std::size_t lengthsKept = 300;   // the voice-length cache, oldest out
inline constexpr std::size_t wavesKept = 300;     // the peak cache, oldest out

}  // namespace velmo::controls::voicetheme
