// The choice of the interface language: the stored preference, the system's
// preferred locales, the current catalogue and the locale revision.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "l10n/app_locale.h"
#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "l10n_gen/app_localizations_zh_Hant.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

using namespace velmo;
using namespace velmo::loc;

namespace {

// A preference store that answers only after a delay on the application clock.
class SlowStore final : public rt::PreferencesStore {
 public:
  explicit SlowStore(std::int64_t delayMs) : delayMs_(delayMs) {}
  rt::Task<rt::PrefMap> getAll() override {
    co_await rt::sleepMs(delayMs_);
    co_return inner_.raw();
  }
  rt::Task<bool> setValue(std::string key, rt::PrefValue v) override {
    co_await rt::sleepMs(delayMs_);
    inner_.raw()[key] = std::move(v);
    co_return true;
  }
  rt::Task<bool> remove(std::string) override { co_return true; }
  rt::Task<bool> clear() override { co_return true; }
  rt::MemoryPreferencesStore inner_;

 private:
  std::int64_t delayMs_;
};

// A store whose writes fail.
class FailingStore final : public rt::PreferencesStore {
 public:
  rt::Task<rt::PrefMap> getAll() override { co_return rt::PrefMap{}; }
  rt::Task<bool> setValue(std::string, rt::PrefValue) override {
    throw std::runtime_error("disk full");
    co_return false;
  }
  rt::Task<bool> remove(std::string) override { co_return true; }
  rt::Task<bool> clear() override { co_return true; }
};

class LocaleChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    setL10nLocale(Locale("en"));
    resetAppLocaleForTest();
    systemIs({});
  }
  void TearDown() override {
    rt::Preferences::installStore(nullptr);
    setPreferredLocalesSource(nullptr);
    resetAppLocaleForTest();
    setL10nLocale(Locale("en"));
  }
  void systemIs(std::vector<Locale> locales) {
    system_ = std::move(locales);
    setPreferredLocalesSource([this] { return system_; });
  }
  std::shared_ptr<rt::MemoryPreferencesStore> storeWith(const char* choice) {
    auto store = std::make_shared<rt::MemoryPreferencesStore>();
    if (choice) store->raw()["options.app_locale"] = std::string(choice);
    rt::Preferences::installStore(store);
    return store;
  }
  void load() { rt::waitFor(loadAppLocale()); }

  std::vector<Locale> system_;
};

}  // namespace

TEST_F(LocaleChoice, SystemLocalesMapOntoTheOfferedLanguages) {
  struct Case {
    std::vector<Locale> system;
    const char* code;
  } cases[] = {
      {{Locale("ja", "", "JP"), Locale("de", "", "DE")}, "de"},
      {{Locale("ja", "", "JP")}, "en"},
      {{}, "en"},
      {{Locale("zh", "", "HK")}, "zh_Hant"},
      {{Locale("zh", "", "TW")}, "zh_Hant"},
      {{Locale("zh", "", "MO")}, "zh_Hant"},
      {{Locale("zh", "Hant", "CN")}, "zh_Hant"},
      {{Locale("zh", "Hans", "HK")}, "zh"},
      {{Locale("zh", "", "SG")}, "zh"},
      {{Locale("in", "", "ID")}, "id"},
      {{Locale("pt", "", "PT")}, "pt"},
      {{Locale("he", "", "IL"), Locale("fa")}, "fa"},
  };
  for (const auto& c : cases) {
    systemIs(c.system);
    EXPECT_EQ(systemLanguage(), c.code) << (c.system.empty() ? "(none)" : c.system[0].name());
  }
}

TEST_F(LocaleChoice, NoStoredChoiceFollowsTheSystemWithoutRaisingTheRevision) {
  storeWith(nullptr);
  systemIs({Locale("ja", "", "JP"), Locale("de", "", "DE")});
  const int before = localeRevision().value();
  load();
  EXPECT_EQ(l10n().localeTag(), "de");
  EXPECT_EQ(l10nLocale(), Locale("de"));
  EXPECT_EQ(formatLocale(), "de");
  EXPECT_EQ(rememberedChoice(), "system");
  EXPECT_EQ(localeRevision().value(), before);
}

TEST_F(LocaleChoice, StoredTraditionalChineseGivesItsOwnCatalogueAndDates) {
  storeWith("zh_Hant");
  load();
  EXPECT_EQ(l10nLocale(), Locale("zh", "Hant"));
  EXPECT_EQ(l10n().localeTag(), "zh_Hant");
  EXPECT_NE(dynamic_cast<const AppLocalizationsZhHant*>(&l10n()), nullptr);
  EXPECT_EQ(formatLocale(), "zh_TW");
}

TEST_F(LocaleChoice, AStoredCodeThatIsNotOfferedCountsAsSystem) {
  storeWith("ja");
  systemIs({Locale("fr", "", "CA")});
  load();
  EXPECT_EQ(rememberedChoice(), "ja");  // left as stored
  EXPECT_EQ(currentLanguage(), "fr");
  EXPECT_EQ(l10n().localeTag(), "fr");
}

TEST_F(LocaleChoice, AStoreThatAnswersLateOrNotAtAllMeansSystem) {
  rt::ScopedVirtualClock clock;
  auto slow = std::make_shared<SlowStore>(4000);
  slow->inner_.raw()["options.app_locale"] = std::string("de");
  rt::Preferences::installStore(slow);
  systemIs({Locale("it", "", "IT")});
  auto loading = loadAppLocale();
  clock->advance(2999);
  EXPECT_FALSE(loading.done());
  clock->advance(1);
  ASSERT_TRUE(loading.done());
  EXPECT_EQ(l10n().localeTag(), "it");
  clock->advance(2000);  // the late answer changes nothing
  EXPECT_EQ(l10n().localeTag(), "it");

  // No store at all.
  rt::Preferences::installStore(nullptr);
  load();
  EXPECT_EQ(l10n().localeTag(), "it");
}

TEST_F(LocaleChoice, PickingALanguageStoresItAndRaisesTheRevisionEvenWhenUnchanged) {
  auto store = storeWith("de");
  load();
  const int before = localeRevision().value();
  int heard = 0;
  auto listener = rt::listen(localeRevision(), [&] { ++heard; });
  rt::waitFor(setAppLocale("de"));
  EXPECT_EQ(localeRevision().value(), before + 1);
  EXPECT_EQ(heard, 1);
  rt::waitFor(setAppLocale("ar"));
  EXPECT_EQ(localeRevision().value(), before + 2);
  EXPECT_EQ(std::get<std::string>(store->raw()["options.app_locale"]), "ar");
  EXPECT_EQ(l10n().localeTag(), "ar");
  EXPECT_EQ(formatLocale(), "ar_EG");
  rt::waitFor(setAppLocale("system"));
  EXPECT_EQ(l10n().localeTag(), "en");
}

TEST_F(LocaleChoice, AFailingOrSilentWriteStillAppliesTheLanguage) {
  rt::Preferences::installStore(std::make_shared<FailingStore>());
  rt::waitFor(setAppLocale("pl"));
  EXPECT_EQ(l10n().localeTag(), "pl");

  rt::ScopedVirtualClock clock;
  auto slow = std::make_shared<SlowStore>(60'000);
  rt::Preferences::installStore(slow);
  const int before = localeRevision().value();
  auto picking = setAppLocale("tr");
  clock->advance(6000);  // 3 s for the store, 3 s for the write
  ASSERT_TRUE(picking.done());
  EXPECT_EQ(l10n().localeTag(), "tr");
  EXPECT_EQ(localeRevision().value(), before + 1);
}

TEST_F(LocaleChoice, SystemNoticesCountOnlyWhileFollowingTheSystem) {
  storeWith(nullptr);
  systemIs({Locale("de", "", "DE")});
  load();
  const int before = localeRevision().value();

  systemIs({Locale("de", "", "AT")});  // maps to the same language
  systemLocalesChanged();
  EXPECT_EQ(localeRevision().value(), before);

  systemIs({Locale("es", "", "ES")});
  systemLocalesChanged();
  EXPECT_EQ(localeRevision().value(), before + 1);
  EXPECT_EQ(l10n().localeTag(), "es");

  rt::waitFor(setAppLocale("vi"));
  const int fixed = localeRevision().value();
  systemIs({Locale("fr")});
  systemLocalesChanged();
  EXPECT_EQ(localeRevision().value(), fixed);
  EXPECT_EQ(l10n().localeTag(), "vi");
}

TEST_F(LocaleChoice, TheOfferedLanguagesAndTheirNames) {
  const auto& codes = availableLanguages();
  ASSERT_EQ(codes.size(), 17u);
  EXPECT_EQ(codes.front(), "en");
  EXPECT_EQ(codes[11], "zh_Hant");
  EXPECT_EQ(codes.back(), "ar");
  EXPECT_EQ(nativeLanguageNames()[2].nativeName, "Fran\xC3\xA7" "ais");
  EXPECT_EQ(nativeLanguageNames()[11].nativeName, "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(localeOf("zh_Hant"), Locale("zh", "Hant"));
  EXPECT_EQ(localeOf("pt"), Locale("pt"));
  // Every offered code applies.
  for (const auto& code : codes) {
    setL10nLocale(localeOf(code));
    EXPECT_EQ(l10n().localeTag(), code);
  }
}

TEST_F(LocaleChoice, PlatformLocaleNamesAreRead) {
  EXPECT_EQ(Locale::parse("de_DE.UTF-8"), Locale("de", "", "DE"));
  EXPECT_EQ(Locale::parse("sr_RS@latin"), Locale("sr", "", "RS"));
  EXPECT_EQ(Locale::parse("zh-hant-tw"), Locale("zh", "Hant", "TW"));
  EXPECT_EQ(Locale::parse("es_419"), Locale("es", "", "419"));
  EXPECT_EQ(Locale::parse("C").language, "");
  EXPECT_EQ(Locale::parse("").language, "");
  EXPECT_EQ(canonicalRegion("bu"), "MM");
  EXPECT_EQ(canonicalLanguage("IW"), "he");
  // GLib's own list (from the environment) never yields "C".
  setPreferredLocalesSource(nullptr);
  for (const auto& loc : preferredSystemLocales()) EXPECT_FALSE(loc.language.empty());
}

TEST_F(LocaleChoice, TheSupportInboxCatalogueStaysEnglish) {
  setL10nLocale(Locale("ru"));
  EXPECT_EQ(l10nDev().localeTag(), "en");
  EXPECT_EQ(l10nDev().supportNotifNewChats(2), "2 new chats");
  EXPECT_EQ(&l10nDev(), &l10nDev());
}
