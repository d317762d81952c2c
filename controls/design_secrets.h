#pragma once
// The design system's page of passphrase entry, the language sheet and the
// tool screens' parts: a passphrase pad to try (its dots follow what is typed,
// on screen or on the keyboard) and one in letters mode, secret fields shown
// and hidden, the language sheet as it opens in the interface language, the
// tool bar with and without a thumbnail, the wide buttons and the pick rows.
// It reads the theme and the interface language while it builds.
#include "ui/element.h"

namespace velmo::controls::design::secrets {

// Screen-reader labels of the page and its parts.
inline constexpr const char* kPageLabel = "Passphrase, language and tools";
inline constexpr const char* kPadLabel = "Passphrase pad";
inline constexpr const char* kTryLabel = "Passphrase pad to try";
inline constexpr const char* kLettersLabel = "Passphrase pad in letters mode";
inline constexpr const char* kFieldsLabel = "Secret fields";
inline constexpr const char* kShownLabel = "Secret field shown";
inline constexpr const char* kHiddenLabel = "Secret field hidden";
inline constexpr const char* kLanguageLabel = "Language sheet";
inline constexpr const char* kToolsLabel = "Tool parts";
inline constexpr const char* kBackLabel = "Back to the design system";
// The button that opens the real language sheet over the page.
inline constexpr const char* kPickLabel = "Choose the language";
// The row of the design page that opens it.
inline constexpr const char* kRowLabel = "Open passphrase, language and tools";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kPageName = "design-secrets";

ui::El secretsPage();
// The page on a navigator of its own (golden frames draw this).
ui::El secretsApp();
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kPageHeight = 1400;

}  // namespace velmo::controls::design::secrets
