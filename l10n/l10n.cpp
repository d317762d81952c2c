#include "l10n/l10n.h"

#include <atomic>
#include <map>
#include <mutex>

#include "l10n/dates.h"

namespace velmo::loc {

namespace {

// Catalogues hold nothing but their locale tag, so one of each is kept for the
// life of the process: a reference handed out never dangles, whatever thread
// reads it while the language changes.
std::mutex gMutex;

std::map<std::string, std::unique_ptr<AppLocalizations>>& kept() {
  static std::map<std::string, std::unique_ptr<AppLocalizations>> all;
  return all;
}

const AppLocalizations* keep(std::unique_ptr<AppLocalizations> made) {
  std::lock_guard lock(gMutex);
  auto& slot = kept()[made->localeTag()];
  if (!slot) slot = std::move(made);
  return slot.get();
}

std::atomic<const AppLocalizations*>& current() {
  static std::atomic<const AppLocalizations*> cur{keep(lookupAppLocalizations(Locale("en")))};
  return cur;
}

Locale& localeSlot() {
  static Locale loc("en");
  return loc;
}

}  // namespace

const AppLocalizations& l10n() { return *current().load(std::memory_order_acquire); }

Locale l10nLocale() {
  std::lock_guard lock(gMutex);
  return localeSlot();
}

const AppLocalizations& l10nDev() {
  static const std::unique_ptr<AppLocalizations> dev = lookupAppLocalizations(Locale("en"));
  return *dev;
}

void setL10nLocale(const Locale& locale) {
  auto made = lookupAppLocalizations(locale);  // throws before anything changes
  {
    std::lock_guard lock(gMutex);
    localeSlot() = locale;
  }
  current().store(keep(std::move(made)), std::memory_order_release);
  setFormatLocale(intlLocaleFor(canonicalLanguage(locale.language), locale.script));
}

rt::ValueNotifier<int>& localeRevision() {
  static rt::ValueNotifier<int> revision(0);
  return revision;
}

void raiseLocaleRevision() { localeRevision().setValue(localeRevision().value() + 1); }

}  // namespace velmo::loc
