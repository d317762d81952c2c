#pragma once
// The one process-wide current catalogue that every screen reads each time it
// builds a text, the interface locale, the always-English catalogue of the
// developers' support inbox, and the locale revision that screens rebuild on.
#include "l10n/app_localizations.h"
#include "runtime/notifier.h"

namespace velmo::loc {

// The current catalogue: English until a language is applied. Safe to read from
// any thread; never keep it across a language change, read it again instead.
const AppLocalizations& l10n();

// The current interface locale: "en" until a language is applied.
Locale l10nLocale();

// A second English catalogue that never changes (the support inbox texts).
const AppLocalizations& l10nDev();

// Sets the interface locale, then the current catalogue (lookupAppLocalizations of
// the locale), then the formatting locale of dates and numbers. It notifies
// nobody: callers that run while screens are shown raise the revision themselves.
// Throws UnsupportedLocale for a language without a catalogue.
void setL10nLocale(const Locale& locale);

// The locale revision: 0 at start, raised by one on every change of the interface
// language while screens are shown. Interface thread only.
rt::ValueNotifier<int>& localeRevision();
void raiseLocaleRevision();

}  // namespace velmo::loc
