#pragma once
// The gallery's page of sheets: one button for each sheet of the design
// system (a confirmation with a figure, steps and a detail, its plain look, a
// notice, an input sheet on one line and on several, a choice sheet, the
// change-or-remove and confirm-or-more sheets, and a sheet whose long list
// scrolls), each opening the real sheet over the page. It reads the theme
// while it builds.
#include "ui/element.h"

namespace velmo::controls::design {

// Screen-reader labels of the page's parts (each button is read by its label).
inline constexpr const char* kSheetsPageLabel = "Sheets";
inline constexpr const char* kSheetsOpenConfirm = "Open a confirmation";
inline constexpr const char* kSheetsOpenPlain = "Open a plain confirmation";
inline constexpr const char* kSheetsOpenNotice = "Open a notice";
inline constexpr const char* kSheetsOpenInput = "Open an input sheet";
inline constexpr const char* kSheetsOpenInputLines = "Open a multiline input sheet";
inline constexpr const char* kSheetsOpenChoice = "Open a choice sheet";
inline constexpr const char* kSheetsOpenChange = "Open a change-or-remove sheet";
inline constexpr const char* kSheetsOpenMore = "Open a confirm-or-more sheet";
inline constexpr const char* kSheetsOpenList = "Open a sheet with a long list";
// The last answer a sheet gave, shown under the buttons and read as
// "Last answer: " and the answer ("none" before any, "true", "\"abc\"", ...).
inline constexpr const char* kSheetsAnswerLabel = "Last answer";
// The link to it on the design page.
inline constexpr const char* kSheetsLinkLabel = "Open sheets";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kSheetsPageName = "design-sheets";

// The page under the toolkit theme of the palette in force.
ui::El designSheetsPage();
// The page on a navigator of its own (golden frames and benchmarks draw this).
ui::El designSheetsApp();

}  // namespace velmo::controls::design
