#pragma once
// The design system's page of text helpers: fields that follow the direction
// of what is typed into them (Latin, Arabic, and digits before Persian), the
// copied mark before and after a copy, the breathing ring of an empty
// view, a button that announces arrivals to a screen reader, and the notices:
// a banner with each glyph (plain, tappable, closable, delayed) and the
// update card with its arrow mid-fall. Each part is named for screen readers.
#include "ui/element.h"

namespace velmo::controls::design {

// Screen-reader labels of the page's parts.
inline constexpr const char* kTextPageLabel = "Text helpers";
inline constexpr const char* kWrittenLabel = "Written direction";
inline constexpr const char* kLatinFieldLabel = "Latin text";
inline constexpr const char* kArabicFieldLabel = "Arabic text";
inline constexpr const char* kPersianFieldLabel = "Digits, then Persian text";
inline constexpr const char* kCopiedLabel = "Copied mark";
inline constexpr const char* kBeforeCopyLabel = "Before a copy";
inline constexpr const char* kAfterCopyLabel = "After a copy";
inline constexpr const char* kRingLabel = "Breathing ring";
inline constexpr const char* kAnnounceLabel = "Announcements";
// The button that announces three messages arriving on this page (a screen
// reader hears "3 new messages" when the announcement's gates let it through).
inline constexpr const char* kSayArrivalsLabel = "Announce three arrivals";
inline constexpr const char* kNoticesLabel = "Notices";
inline constexpr const char* kPlainBannerLabel = "Plain banner";
inline constexpr const char* kTappableBannerLabel = "Tappable banner";
inline constexpr const char* kClosableBannerLabel = "Closable banner";
inline constexpr const char* kDelayedBannerLabel = "Delayed banner";
inline constexpr const char* kUpdateCardLabel = "Update card";
// The delayed banner waits this long; the update card comes onto the page
// this long after it appears, so that its arrow is halfway through its
// first fall when the frame is drawn.
inline constexpr double kTextPageBannerDelayMs = 600;
inline constexpr double kTextPageCardAfterMs = 650;
// The gallery's name of the page (its --page argument).
inline constexpr const char* kTextPageName = "design-text";

// The page under the toolkit theme of the palette in force (the gallery and
// the design page push it).
ui::El designTextPage();
// The page on a navigator of its own (golden frames and benchmarks draw this).
ui::El designTextApp();
// The drawn size: the gallery's width, and the page's whole height.
inline constexpr double kTextPageWidth = 1280;
inline constexpr double kTextPageHeight = 720;
// How long after the page appears its ring is halfway through its first swell
// and the copied specimen shows its check.
inline constexpr double kTextPageMidSwellMs = 1200;

}  // namespace velmo::controls::design
