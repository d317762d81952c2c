#pragma once
// The motion of the design system as data: every duration, curve and spring
// the shared controls move with, and beside each what reduced motion makes of
// it. "Still" is the platform's reduced-motion wish (motionStill): a motion
// marked "none" takes no time then (the toolkit's normal behaviour), one
// marked "holds" keeps its timing (the toolkit's preserve behaviour) and
// changes what moves instead.
//
// The press and focus sizes that belong with these motions (the ring, the
// press scale of the small tappable, the hover tip's box) sit at the end.
#include "ui/animation.h"
#include "ui/geometry.h"
#include "ui/scheduler.h"

namespace velmo::controls::motion {

using ui::Duration;

// ---- The standard page route ---------------------------------------------------------------------------------

// A pushed page fades in over 280 ms and back out over 280 ms.
// Still: holds (the fade keeps its 280 ms both ways; only the rise goes).
inline constexpr Duration routeIn{280};
inline constexpr Duration routeOut{280};
// Forward along ease-out cubic, back along ease-in cubic.
inline const ui::CurvePtr& routeCurve() { return ui::curves::easeOutCubic; }
inline const ui::CurvePtr& routeReverseCurve() { return ui::curves::easeInCubic; }
// The page starts this fraction of its own height lower and rises into place.
// Still: 0 (no rise).
inline constexpr double routeRise = 0.035;
// The transparent ground under a pushed page changes its look over this time.
// Still: none.
inline constexpr Duration textGround{200};

// ---- The standard tappable ------------------------------------------------------------------------------------

// The child scales to the pressed scale and back over 120 ms, ease-out.
// Still: none (the scale changes at once; the press still happens).
inline constexpr Duration press{120};
inline const ui::CurvePtr& pressCurve() { return ui::curves::easeOut; }

// The small tappable: going down over 90 ms ease-out, springing back over
// 240 ms ease-out-back. Still: the scale stays at 1 (nothing moves).
inline constexpr Duration pressableDown{90};
inline constexpr Duration pressableUp{240};
inline const ui::CurvePtr& pressableDownCurve() { return ui::curves::easeOut; }
inline const ui::CurvePtr& pressableUpCurve() { return ui::curves::easeOutBack; }

// ---- Focus ring, hover wash and hover tip ----------------------------------------------------------------------

// The hover wash fades in and out over 120 ms, ease-out. Still: none.
inline constexpr Duration hoverWash{120};
inline const ui::CurvePtr& hoverWashCurve() { return ui::curves::easeOut; }
// The hover tip waits 500 ms of hovering before it shows. Still: holds (a wait, not a motion).
inline constexpr int tipWaitMs = 500;
// The tip fades in over 120 ms, ease-out. Still: none.
inline constexpr Duration tipFade{120};
inline const ui::CurvePtr& tipFadeCurve() { return ui::curves::easeOut; }

// ---- Desktop menus ---------------------------------------------------------------------------------------------

// A menu row's highlight follows the focus over 90 ms, ease-out. Still: none.
inline constexpr Duration menuWash{90};
inline const ui::CurvePtr& menuWashCurve() { return ui::curves::easeOut; }

// ---- The house spring and the house curve ---------------------------------------------------------------------

// The spring that settles drags and arrivals: mass 1, stiffness 520, damping 34
// (under-damped, damping ratio about 0.745). Still: holds (a simulation has no
// duration of its own; the controls that run it ask motionStill and jump).
inline constexpr ui::SpringDescription houseSpring{1, 520, 34};
// A settling spring counts as done within these.
inline constexpr ui::Tolerance houseTolerance{0.005, 0.001, 0.05};
// The house curve is the house spring's position over its first 0.3 s.
// Still: none (the animations that use it take no time).
inline constexpr double houseCurveSpan = 0.3;

// ---- The onion loader and the send pill's spinners ---------------------------------------------------------

// The onion loader draws itself over 3200 ms, again and again, in 64 visible
// steps a turn. Still: the clock stands at its end (the whole onion).
inline constexpr Duration onionLoaderTurn{3200};
inline constexpr int onionLoaderSteps = 64;
// The send pill's spinners turn once in 1400 ms on the private route and in
// 800 ms otherwise. Still (and while the pill waits for the other side): the
// clock stops at half a turn.
inline constexpr Duration sendPillSpinPrivate{1400};
inline constexpr Duration sendPillSpin{800};
inline constexpr double sendPillStillTurn = 0.5;

// ---- The Tor warm-up graph, the breathing dot and the reconnect valve ---------------------------------------

// The active onion pulses round a 2400 ms clock. Still: the clock stops.
inline constexpr Duration warmupPulse{2400};
// The phase walks one step up after 1100 ms and one step down after 200 ms.
// Still: the phase jumps to its target.
inline constexpr int warmupStepUpMs = 1100;
inline constexpr int warmupStepDownMs = 200;
// The state word, headline and help line cross-fade over 260 ms. Still: none.
inline constexpr Duration warmupTextSwap{260};
// The pulse strength eases over 900 ms, ease-out cubic. Still: none.
inline constexpr Duration warmupPulseStrength{900};
// A breathing dot breathes once in 2400 ms. Still: a solid dot.
inline constexpr Duration breathDot{2400};
// The valve card re-reads its stage every 5 s while messages wait. Still:
// holds (a wait). Its message cross-fades and its pill changes over 200 ms.
// Still: none.
inline constexpr int valveTickMs = 5000;
inline constexpr Duration valveMessageSwap{200};
inline constexpr Duration valvePill{200};

// ---- The boot splash -----------------------------------------------------------------------------------------

// The light travels Entry, Middle, Exit once every 3000 ms. Still: the hops
// stand at a fixed brightness with no light.
inline constexpr Duration splashHops{3000};
// The texts rise in once over 900 ms. Still: in place at once.
inline constexpr Duration splashEntrance{900};
// A new boot line rises in over 260 ms; the bottom block cross-fades within a
// size change of 320 ms, ease-out cubic. Still: none.
inline constexpr Duration splashLineRise{260};
inline constexpr Duration splashBottomSwap{320};
// A rising text starts this many units lower.
inline constexpr double splashRiseBy = 10;

// ---- The copied mark and the breathing ring ------------------------------------------------------------------

// The copy icon turns into the check over 240 ms and back over 200 ms, the
// check holding 1300 ms after the last copy. Still: none (both ways at once;
// the hold stays, as a wait).
inline constexpr Duration copiedIn{240};
inline constexpr Duration copiedOut{200};
inline constexpr int copiedHoldMs = 1300;
// The check pops in along ease-out-back from 0.6 of its size.
inline const ui::CurvePtr& copiedPopCurve() { return ui::curves::easeOutBack; }
inline constexpr double copiedPopFrom = 0.6;
// The ring of an empty view swells three times over 2600 ms each, ease-out,
// on its first showing only. Still: none (no ring at all).
inline constexpr Duration breathSwell{2600};
inline constexpr int breathSwells = 3;
inline const ui::CurvePtr& breathCurve() { return ui::curves::easeOut; }
// The swell's fill is the accent at this opacity at its smallest, fading to nothing.
inline constexpr double breathAlpha = 0.1;

// ---- The shift tap guard ----------------------------------------------------------------------------------------

// The last pointer release is remembered this long. Still: holds (a wait).
inline constexpr int guardUpKeptMs = 300;

// ---- Chat atmospheres and the backdrop --------------------------------------------------------------------------

// A mood's drift goes once round its cycle in 60 s of running time; one frame
// adds at most 0.1 s, so a long pause or a slow frame never jumps it.
// Still: the drift stops where it is (the wash is drawn, unmoving).
inline constexpr double driftCycleSeconds = 60;
inline constexpr double driftStepMaxSeconds = 0.1;
// Frames a second the drifts ask for: rain 30, snow and glow 20. After each
// frame the clock pauses 1,000,000 / rate - 8,000 microseconds, then waits for
// the next display frame.
inline constexpr double rainFps = 30;
inline constexpr double snowFps = 20;
inline constexpr double glowFps = 20;
inline constexpr double driftPauseSlackUs = 8000;
// A chat's backdrop cross-fades to another layer over 260 ms, ease-out cubic
// in and ease-in cubic out. Still: none.
inline constexpr Duration backdropSwap{260};
inline const ui::CurvePtr& backdropInCurve() { return ui::curves::easeOutCubic; }
inline const ui::CurvePtr& backdropOutCurve() { return ui::curves::easeInCubic; }
// The veil over a backdrop photo changes its opacity over 200 ms. Still: none.
inline constexpr Duration veilChange{200};

// ---- Settings cards, switches and buttons -------------------------------------------------------------------

// A card's fill and shape change over 200 ms. Still: none.
inline constexpr Duration groupLook{200};
// The switch's track colours over 200 ms, ease-out cubic; its thumb moves over
// 240 ms, ease-out-back. Still: none.
inline constexpr Duration switchTrack{200};
inline const ui::CurvePtr& switchTrackCurve() { return ui::curves::easeOutCubic; }
inline constexpr Duration switchThumb{240};
inline const ui::CurvePtr& switchThumbCurve() { return ui::curves::easeOutBack; }
// A button's fill changes over 200 ms, ease-out cubic. Still: none.
inline constexpr Duration buttonFill{200};
inline const ui::CurvePtr& buttonFillCurve() { return ui::curves::easeOutCubic; }
// A row's value fades out while the row is pending over 240 ms, ease-out
// cubic. Still: none.
inline constexpr Duration rowValueFade{240};
inline const ui::CurvePtr& rowValueFadeCurve() { return ui::curves::easeOutCubic; }
// A card action's fill changes over 200 ms, and its label eases its size over
// 200 ms (ease-out cubic). Still: none.
inline constexpr Duration cardActionFill{200};
inline constexpr Duration cardActionSize{200};

// ---- The progress bar ---------------------------------------------------------------------------------------

// A bar's fill eases to a new fraction along ease-out cubic over the duration
// its user gives (420 ms unless told). Still: none.
inline constexpr Duration barFill{420};
inline const ui::CurvePtr& barFillCurve() { return ui::curves::easeOutCubic; }
// The unknown-progress band sweeps across every 1300 ms along ease-in-out
// sine, 0.32 of the track wide. Still: held in the middle.
inline constexpr Duration barSweep{1300};
inline const ui::CurvePtr& barSweepCurve() { return ui::curves::easeInOutSine; }
inline constexpr double barBand = 0.32;

// ---- The generated avatar --------------------------------------------------------------------------------------

// A stored photo and the drawn face cross-fade over 260 ms, the new one in
// along ease-out cubic, the old one out along ease-in cubic. Still: none.
inline constexpr Duration avatarPhotoFade{260};
inline const ui::CurvePtr& avatarPhotoInCurve() { return ui::curves::easeOutCubic; }
inline const ui::CurvePtr& avatarPhotoOutCurve() { return ui::curves::easeInCubic; }

// ---- Swaps, folds, entrances and glides --------------------------------------------------------------------------

// The swaps come in along ease-out cubic and go along ease-in cubic. Still: none.
inline const ui::CurvePtr& swapInCurve() { return ui::curves::easeOutCubic; }
inline const ui::CurvePtr& swapOutCurve() { return ui::curves::easeInCubic; }
// The plain cross-fade of one content by the next. Still: none.
inline constexpr Duration fadeSwap{240};
// The cross-fade with a rise from this share of the child's height. Still: none.
inline constexpr Duration riseSwap{220};
inline constexpr double riseSwapRise = 0.35;
// The cross-fade that grows the new child from the top. Still: none.
inline constexpr Duration growSwap{220};
// An unfold (callers pass this) shows its child from 0.25 to 1 of the
// change, ease-out. Still: none.
inline constexpr Duration unfold{260};
inline constexpr double unfoldFadeFrom = 0.25;
inline const ui::CurvePtr& unfoldFadeCurve() { return ui::curves::easeOut; }
// A fading fold: gone by 1 / 1.6 of its time, the height along ease-in-out
// cubic. Still: holds at 160 ms, fading only (the height stays whole).
inline constexpr Duration fadeFold{280};
inline constexpr Duration fadeFoldStill{160};
inline constexpr double fadeFoldFadeRate = 1.6;
inline const ui::CurvePtr& fadeFoldCurve() { return ui::curves::easeInOutCubic; }
// An eased size change (callers pass 200..300 ms, mostly this), ease-out cubic.
// Still: none (the child is shown as it is).
inline constexpr Duration easeSize{260};
inline const ui::CurvePtr& easeSizeCurve() { return ui::curves::easeOutCubic; }
// A fresh row opens along ease-out cubic, then shows its content (ease-out)
// after the first 20 % of the time. Still: holds (320 ms of fade, no opening).
inline constexpr Duration growIn{320};
inline constexpr double growInShowFrom = 0.2;
inline const ui::CurvePtr& growInOpenCurve() { return ui::curves::easeOutCubic; }
inline const ui::CurvePtr& growInShowCurve() { return ui::curves::easeOut; }
// Staggered entrances: a burst begins when the latest entrance lies more than
// 400 ms back; an item that comes more than 200 ms into a burst is quick.
// Each slot waits 30 ms more, at most 180 ms; then 220 ms (140 ms when quick)
// of fade along ease-out with a rise from 8 % (3 % when quick) of its height.
// Still: none (items show at once), as with accessible navigation.
inline constexpr int staggerBurstGapMs = 400;
inline constexpr int staggerQuickAfterMs = 200;
inline constexpr int staggerSlotMs = 30;
inline constexpr int staggerMaxDelayMs = 180;
inline constexpr int staggerRunMs = 220;
inline constexpr int staggerQuickRunMs = 140;
inline constexpr double staggerRise = 0.08;
inline constexpr double staggerQuickRise = 0.03;
inline const ui::CurvePtr& staggerCurve() { return ui::curves::easeOut; }
// An entrance whose clock makes no progress is put at its end after this many
// stalled frames, or this long after its duration.
inline constexpr int entranceStalledFrames = 3;
inline constexpr int entranceGraceMs = 300;
// A row kept in place glides to its new place along the house curve (callers
// pass this); a move beyond the far limit, or below 1, is not animated.
// Still: none (the row jumps).
inline constexpr Duration shiftInPlace{300};
inline constexpr double shiftMin = 1;
inline constexpr double shiftMax = 1200;
// A cover fades away over a new content along the reversed ease-out cubic.
// Still: the cover is not drawn.
inline constexpr Duration fadeOver{360};
inline const ui::CurvePtr& fadeOverCurve() { return ui::curves::easeOutCubic; }
// The fit column's arrow fades in and out over 180 ms. Still: none.
inline constexpr Duration fitMore{180};

// ---- The notice banner and the update card -----------------------------------------------------------------

// A banner comes in over 280 ms once its delay has passed: its opacity along
// ease-out over the first 70 % of that time, its size growing from 0.96
// (anchored at its top centre) along ease-out-back. Still: the opacity takes
// no time and the size does not grow.
inline constexpr Duration bannerIn{280};
inline constexpr double bannerFadeEnd = 0.7;
inline const ui::CurvePtr& bannerFadeCurve() { return ui::curves::easeOut; }
inline constexpr double bannerGrowFrom = 0.96;
inline const ui::CurvePtr& bannerGrowCurve() { return ui::curves::easeOutBack; }
// A tappable banner shrinks to 0.98 while pressed, over 110 ms ease-out.
// Still: none.
inline constexpr Duration bannerPress{110};
inline const ui::CurvePtr& bannerPressCurve() { return ui::curves::easeOut; }
inline constexpr double bannerPressScale = 0.98;
// The update card's arrow falls into its tray over 1100 ms, twice, on the
// mark's first showing. Still: the arrow is drawn finished and never plays.
inline constexpr Duration updateArrowPlay{1100};
inline constexpr int updateArrowPlays = 2;
// The update hint grows its card in and out again as a grow swap.

// ---- The PIN pad, the PIN dots and the strength meter ----------------------------------------------------------

// The pad's done key fades between full and 0.35 over 160 ms. Still: none.
inline constexpr Duration pinDoneFade{160};
// A pressed key shrinks to 0.88 over 110 ms, ease-out; its colours change
// over 140 ms. Still: none.
inline constexpr Duration pinKeyPress{110};
inline const ui::CurvePtr& pinKeyPressCurve() { return ui::curves::easeOut; }
inline constexpr Duration pinKeyColour{140};
inline constexpr double pinKeyPressScale = 0.88;
// An entered dot pops in along ease-out-back and shrinks away along ease-in,
// over 220 ms. Still: none (and the row does not shake).
inline constexpr Duration pinDot{220};
inline const ui::CurvePtr& pinDotInCurve() { return ui::curves::easeOutBack; }
inline const ui::CurvePtr& pinDotOutCurve() { return ui::curves::easeIn; }
// The shake: three full swings whose width falls from 9 px to nothing.
inline constexpr double pinShakeSwings = 3;
inline constexpr double pinShakeWidth = 9;
// The strength meter's bars and word change over 220 ms, ease-out cubic. Still: none.
inline constexpr Duration passStrengthChange{220};
inline const ui::CurvePtr& passStrengthCurve() { return ui::curves::easeOutCubic; }
// The passphrase pad cross-fades between its digit and letters bodies over
// 200 ms, ease-out cubic in and ease-in cubic out. Still: none.
inline constexpr Duration passPadMode{200};
inline const ui::CurvePtr& passPadModeInCurve() { return ui::curves::easeOutCubic; }
inline const ui::CurvePtr& passPadModeOutCurve() { return ui::curves::easeInCubic; }

// ---- The language sheet ----------------------------------------------------------------------------------------

// The rows enter over 420 ms: row n from 0.045 n (at most 0.5) of it, for half
// of it, ease-out cubic, rising 10 px. Still: all rows at once.
inline constexpr Duration languageEntrance{420};
inline constexpr double languageRowStagger = 0.045;
inline constexpr double languageRowStaggerMax = 0.5;
inline constexpr double languageRowSpan = 0.5;
inline constexpr double languageRowRise = 10;
inline const ui::CurvePtr& languageRowCurve() { return ui::curves::easeOutCubic; }
// A choice shows for 230 ms before the sheet closes. Still: it closes at once.
inline constexpr Duration languageChoosePause{230};
// A row's look changes over 200 ms, ease-out cubic; the radio's ring over
// 180 ms and its disc over 320 ms, ease-out-back. Still: none.
inline constexpr Duration languageRowLook{200};
inline const ui::CurvePtr& languageRowLookCurve() { return ui::curves::easeOutCubic; }
inline constexpr Duration languageRadioRing{180};
inline constexpr Duration languageRadioDisc{320};
inline const ui::CurvePtr& languageRadioDiscCurve() { return ui::curves::easeOutBack; }

// ---- The tool screens' parts -----------------------------------------------------------------------------------

// A wide button's look changes over 180 ms, ease-out. Still: none.
inline constexpr Duration toolButtonLook{180};
inline const ui::CurvePtr& toolButtonLookCurve() { return ui::curves::easeOut; }
// A pick row's check grows in (ease-out-back) as its circle fills (ease-out
// cubic), over 160 ms. Still: none.
inline constexpr Duration pickCheck{160};
inline const ui::CurvePtr& pickCheckCurve() { return ui::curves::easeOutBack; }
inline const ui::CurvePtr& pickCircleCurve() { return ui::curves::easeOutCubic; }
inline constexpr double pickCheckFrom = 0.4;

// ---- Sizes that go with the motions ---------------------------------------------------------------------------

// The small tappable's scale while pressed.
inline constexpr double pressableScale = 0.96;
// Sheets come in over 260 ms along ease-out cubic and go over 200 ms along
// ease-in cubic; a question's primary button changes its look over 160 ms.
inline constexpr Duration sheetIn{260};
inline constexpr Duration sheetOut{200};
inline constexpr Duration sheetButtonLook{160};
// The corner radius of the standard tappable's focus ring.
inline constexpr double pressRadius = 12;
// The focus ring: 2 wide, 3 outside the control, corners the control's plus 3.
inline constexpr double ringWidth = 2;
inline constexpr double ringGap = 3;
// The hover wash is the text colour at this opacity.
inline constexpr double hoverWashAlpha = 0.07;
// The hover tip: only controls up to 96 × 96 get one; it sits 6 below (or
// above) the control, at least 8 inside the window, at most 280 wide, with
// 8 corners and 12.5 text.
inline constexpr double tipMaxTarget = 96;
inline constexpr double tipGap = 6;
inline constexpr double tipMargin = 8;
inline constexpr double tipMaxWidth = 280;
inline constexpr double tipRadius = 8;
inline constexpr double tipTextSize = 12.5;
inline constexpr ui::EdgeInsets tipPadding{8, 5, 8, 5};

// The transfer strip above a chat's composer: a change of strip cross-fades
// over 180 ms and resizes over 220 ms, its ring moves over 400 ms, all
// ease-out cubic. Still: each jumps to its end.
inline constexpr Duration transferStripFade{180};
inline constexpr Duration transferStripResize{220};
inline constexpr Duration transferRing{400};

// ---- Stored pictures ----------------------------------------------------------------------------------------

// A stored picture fades in with its first decoded frame (none: at once).
inline constexpr Duration pictureFade{200};
inline const ui::CurvePtr& pictureFadeCurve() { return ui::curves::easeOut; }

}  // namespace velmo::controls::motion
