// The catalogues: lookup by locale, the English texts with their plural and
// select forms, count formatting, and the desktop wording switch.
#include <gtest/gtest.h>

#include <string>

#include "l10n/app_localizations.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "l10n_gen/app_localizations_zh_Hant.h"

using namespace velmo::loc;

namespace {

std::unique_ptr<AppLocalizations> en() { return lookupAppLocalizations(Locale("en")); }

struct FlagGuard {
  ~FlagGuard() { setDesktopFlag(false); }
};

}  // namespace

TEST(Lookup, LanguageDecidesAndChineseScriptPicksTraditional) {
  struct Case {
    Locale locale;
    const char* tag;
  } cases[] = {
      {Locale("de", "", "AT"), "de"},     {Locale("pt", "", "PT"), "pt"},     {Locale("in", "", "ID"), "id"},
      {Locale("zh", "Hant", "CN"), "zh_Hant"}, {Locale("zh", "Hans", "HK"), "zh"}, {Locale("zh", "", "TW"), "zh"},
      {Locale("ar", "", "EG"), "ar"},     {Locale("EN"), "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookupAppLocalizations(c.locale)->localeTag(), c.tag) << c.locale.name();
  // Traditional Chinese is its own class, derived from Simplified Chinese.
  auto hant = lookupAppLocalizations(Locale("zh", "Hant"));
  EXPECT_NE(dynamic_cast<AppLocalizationsZhHant*>(hant.get()), nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsZh*>(hant.get()), nullptr);
}

TEST(Lookup, AnUnsupportedLanguageIsAnErrorNamingTheLocale) {
  try {
    lookupAppLocalizations(Locale("ja", "", "JP"));
    FAIL() << "no error";
  } catch (const UnsupportedLocale& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("AppLocalizations.delegate failed to load unsupported locale \"ja_JP\"", 0), 0u) << what;
  }
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported(Locale("he")));
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported(Locale("iw")));  // Hebrew, once normalised
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported(Locale("in")));
  EXPECT_FALSE(AppLocalizationsDelegate::shouldReload());
}

TEST(Lookup, UntranslatedLanguagesShowTheEnglishTextAndFormatCountsTheirWay) {
  auto de = lookupAppLocalizations(Locale("de"));
  auto ar = lookupAppLocalizations(Locale("ar"));
  EXPECT_EQ(de->commonCancel(), "Cancel");
  EXPECT_EQ(de->bridges1LineSaved(1234), "1.234 lines saved");
  // Arabic counts use the digits 0 to 9; the English forms stand in for the Arabic
  // categories that the text does not define.
  EXPECT_EQ(ar->bridges1LineSaved(1234), "1,234 lines saved");
  EXPECT_EQ(ar->bridges1LineSaved(3), "3 lines saved");
  EXPECT_EQ(ar->pluralCategory(3), PluralForm::few);
  EXPECT_EQ(ar->bridges1LineSaved(1), "1 line saved");
}

TEST(English, WorkedOutputsOfPluralAndSelectMessages) {
  auto c = en();
  const std::string slot(kSlotMark);
  const std::pair<std::string, std::string> cases[] = {
      {c->a11yPassChars(0), "No characters"},
      {c->a11yPassChars(1), "1 character"},
      {c->a11yPassChars(2), "2 characters"},
      {c->a11yPassChars(1000), "1,000 characters"},
      {c->home1PersonWantsTo(1), "1 person wants to reach you"},
      {c->home1PersonWantsTo(0), "0 people want to reach you"},
      {c->home1PersonWantsTo(2), "2 people want to reach you"},
      {c->searchMatches(1000), "1000 matches"},
      {c->searchKeptMatches(1000), "1,000 matches \xC2\xB7 open the chat to see them"},
      {c->searchKeptMatches(1), "1 match \xC2\xB7 open the chat to see it"},
      {c->searchMore(1), "1 more"},
      {c->searchMore(12345), "12345 more"},
      {c->appSBy("OK", 3, "push"), "OK, 3s, by push"},
      {c->appSBy("OK", 3, "job"), "OK, 3s, by job"},
      {c->appSBy("OK", 3, ""), "OK, 3s, by job"},
      {c->profileYouAreAThank("patron"), "You are a patron. Thank you."},
      {c->profileYouAreAThank("gold"), "You are a supporter. Thank you."},
      {c->onboardingNameClaim("ann"), "Claim @ann \xE2\x86\x92"},
      {c->homeWaitingState(0, "waits for Tor"), "0 waiting \xC2\xB7 waits for Tor"},
      {c->homeWaitingState(1500, "x"), "1500 waiting \xC2\xB7 x"},
      {c->searchPeopleAsk(""), "Look for \xE2\x80\x9C\xE2\x80\x9D among public handles"},
      {c->appConnectSPagesEvents("relay.one 1.2s", "0.8", 1, 2), "relay.one 1.2s (connect 0.8s, 1 page, 2 events)"},
      {c->appOf("r 6.1s", 2, 3, "1.0", 4, 1), "r 6.1s (2 of 3, connect 1.0s, 4 pages, 1 event)"},
      {c->devDeleteNotTakenBack(1200), "1200 messages could not be taken back from Corvel's phone"},
      {c->chatEarlierMessagesArrived(1), "1 earlier message arrived"},
      {c->chatEarlierMessagesArrived(0), "0 earlier messages arrived"},
      {c->chatEarlierMessagesArrived(1234), "1,234 earlier messages arrived"},
      {c->chatOf(12, 3), "*3* of 12 matches"},
      {c->chatOf(1, 1), "*1* of 1 match"},
      {c->groupChatFileReach(0, 5), "Sent \xC2\xB7 on its way"},
      {c->groupChatFileReach(1, 5), "Sent \xC2\xB7 1 of 5 has it"},
      {c->groupChatFileReach(5, 5), "Sent \xC2\xB7 5 of 5 have it"},
      {c->groupChatFileGaveUp(1), "Sent \xC2\xB7 1 didn't get it"},
      {c->groupChatFileGaveUp(2), "Sent \xC2\xB7 2 didn't get it"},
      {c->pollVotes(0), "No votes yet"},
      {c->pollVotes(1), "1 vote"},
      {c->pollVotes(1500), "1500 votes"},
      {c->chatRoughlyMin(1), "Roughly 1 min"},
      {c->roomCreateNoOnePastThe(1), "No one past the first 1"},
      {c->roomsDays(1), "1 day"},
      {c->roomsHours(1), "1 hour"},
      {c->roomsAboutHours(2), "about 2 hours"},
      {c->chatThisChatHasPins(50), "This chat has 50 pins already"},
      {c->roomCreateOffUpTo(50), "Off. Anyone with the link, up to 50"},
      {c->groupChatHere(3, slot), slot + " \xC2\xB7 3 here"},
      {c->groupChatReplyingTo(""), "Replying to "},
      {c->chatDeviceLinked(""), " linked a new device"},
      {c->flowVaultPickButton(0), "Hide nothing yet"},
      {c->flowVaultPickButton(1), "Hide 1 chat"},
      {c->flowVaultPickButton(2), "Hide 2 chats"},
      {c->flowVaultPickButton(1000), "Hide 1,000 chats"},
      {c->devicesUnlinksSoon(0), "Unlinks today unless you open it"},
      {c->devicesUnlinksSoon(1), "Unlinks tomorrow unless you open it"},
      {c->devicesUnlinksSoon(2), "Unlinks in 2 days unless you open it"},
      {c->restoreYourPhotosVoiceNotesCount(1), "Your photos, voice notes and files \xC2\xB7 1."},
      {c->lockWordsTooShortAtLeast(1), "Too short. At least 1 character."},
      {c->lockWordsTooShortAtLeast(8), "Too short. At least 8 characters."},
      {c->restoreOlderMany("Ann", "Bo", 1), "Ann, Bo and 1 other use an older Velmo. Your chats with them will pause until they update."},
      {c->restoreOlderMany("Ann", "Bo", 1500), "Ann, Bo and 1500 others use an older Velmo. Your chats with them will pause until they update."},
      {c->restoreThisBackupMadeOn("calm-otter-fern", "5 Jan", "09:05"),
       "This backup is calm-otter-fern, made on 5 Jan at 09:05. Restoring it moves that identity to this device."},
      {c->bridges1LineSaved(0), "0 lines saved"},
      {c->bridges1LineSaved(1), "1 line saved"},
      {c->bridges1LineSaved(2), "2 lines saved"},
      {c->bridges1LineSaved(1234), "1,234 lines saved"},
      {c->bridgesVelmoCouldNotRead(1), "Velmo couldn't read 1 of these lines"},
      {c->bridgesVelmoCouldNotRead(3), "Velmo couldn't read 3 of these lines"},
      {c->deliveryModeMinAgo(1), "1 min ago"},
      {c->deliveryMode1HourAgo(1), "1 hour ago"},
      {c->deliveryMode1HourAgo(5), "5 hours ago"},
      {c->transportDialsTimeouts(1, 0), "1 dial \xC2\xB7 0 timeouts"},
      {c->transportDialsTimeouts(2, 1), "2 dials \xC2\xB7 1 timeout"},
      {c->transportBenchedS(1200), "Benched 1200s"},
      {c->deliveryModeConnectedNow(c->deliveryModeLastCheckIn(c->deliveryModeJustNow())),
       "Connected now \xC2\xB7 last check-in just now"},
      {c->helperSheetSetUp(""), " is set up"},
      {c->motionCircuit(c->motionLive()), "Circuit \xC2\xB7 *live*"},
      {c->notesExportCount(1), "One note, oldest first."},
      {c->notesExportCount(0), "0 notes, oldest first."},
      {c->notesExportCount(2500), "2,500 notes, oldest first."},
      {c->photoStoryDataAfterTheEnd(1), "Data after the end of the picture: 1 byte"},
      {c->photoStoryDataAfterTheEnd(20000), "Data after the end of the picture: 20,000 bytes"},
      {c->photoStory1Metre(1), "1 metre"},
      {c->photoStory1Metre(0), "0 metres"},
      {c->photoStory1Metre(1000), "1,000 metres"},
      {c->photoStoryCameraSettingsFlashFocus(1), "1 camera setting (flash, focus, exposure)"},
      {c->photoKnowsMapWithAPin(""), "Map with a pin. "},
      {c->settingsBackupDaysAgo(1), "1 day ago"},
      {c->settingsBackupDaysAgo(1234), "1234 days ago"},
      {c->licencesPartCount(1), "1 part"},
      {c->licencesPartCount(0), "0 parts"},
      {c->desktopLockShort(12), "At least 12 characters"},
      {c->settingsTypeWipeToConfirm(c->settingsWipeWord()), "Type 'wipe' to confirm"},
      {c->settingsPreviewShown("Always on"), "Always on \xC2\xB7 preview shown"},
      {c->settingsPreviewHidden("Always on"), "Always on \xC2\xB7 preview hidden"},
      {c->donateBtc("0.0004"), "0.0004 BTC"},
      {c->donateReviewAmount("$25"), "$25 in bitcoin"},
      {c->donateSThisCanTake("12"), "12s \xC2\xB7 this can take a minute or two"},
      {c->introduceOfIntroductionsLeftThis(5, 1), "1 of 5 introductions left this week"},
      {c->introduceOfIntroductionsLeftThis(1, 0), "0 of 1 introduction left this week"},
      {c->vouchersVouchedBy(1), "Vouched by"},
      {c->vouchersVouchedBy(2), "Vouched by 2"},
      {c->vouchTextAndOtherYouKnow("Ann", "Bo", 1), "Ann, Bo and 1 other you know"},
      {c->vouchTextAndOtherYouKnow("Ann", "Bo", 3), "Ann, Bo and 3 others you know"},
      {c->contactD(5), "5d"},
      {c->contactY(1), "1y"},
      {c->contactD(1234), "1234d"},
      {c->newGroupSelected(1234), "1,234 selected"},
      {c->avatarPickerOption("Shape", 3, 12), "Shape, 3 of 12"},
      {c->velmoLinkTextClosesIn(slot), "Closes in " + slot},
      {c->cleanTheOriginalIsStillWhereIt(c->cleanWithEverythingItKnew()),
       "The original is still where it was, with everything it knew still inside. Velmo can\xE2\x80\x99t remove it "
       "from here, so delete it in the app it came from."},
      {c->scamShieldWarning(""), ". Don't send money or codes to people you haven't met."},
      {c->introduceIntroduceTo("Ann"), "Introduce Ann to..."},
      {c->supportWaiting(0), "No one waiting"},
      {c->supportWaiting(1), "1 waiting"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(English, TextsKeepTheirExactCharacters) {
  auto c = en();
  EXPECT_EQ(c->appConnectedRoutedThrough3(), "Connected \xC2\xB7 routed through 3 relays");
  EXPECT_EQ(c->roomJoinWaitingFor("Book club"), "Waiting for Book club to let you in\xE2\x80\xA6");
  EXPECT_EQ(c->chatShotsTheyTurnedOn("Ann"),
            "Ann turned on screenshot blocking. Copying, forwarding and saving each other\xE2\x80\x99s messages is off too.");
  EXPECT_EQ(c->onboardingTheFirstConnectionTakes(),
            "*The first connection takes a minute.*\nVelmo builds a private route first. Then it's quick.");
  EXPECT_EQ(c->notificationsGoogleBody(),
            "Google sees when your phone wakes up.\nNever who wrote or what was said.\nInstant and light on battery.");
  EXPECT_EQ(c->licencesVelmoLine(), "");
  EXPECT_EQ(c->devicesNameSeparator(), ", ");
  EXPECT_EQ(c->donatePayWithBitcoin(), "Pay with bitcoin  \xE2\x86\x92");
  EXPECT_EQ(c->gifAskOverTor("one"), c->gifAskOverTor("another"));
  EXPECT_EQ(c->localeTag(), "en");
}

TEST(DeskWords, EachAccessorFollowsTheFlagAtEveryCall) {
  FlagGuard guard;
  auto c = en();
  setDesktopFlag(false);
  EXPECT_EQ(c->contactMessagesAndContactGoneShown(), "Messages and contact, gone from this phone");
  EXPECT_EQ(c->handleIsNotYoursOnShown("ann"), "@ann is not yours on this phone");
  EXPECT_EQ(c->translatePackLineTwoShown("German", "French", "80 MB"),
            "Messages are translated on this phone and never leave it. That needs the German and French language "
            "packs, about 80 MB together, downloaded once over Tor.");
  setDesktopFlag(true);
  EXPECT_EQ(c->contactMessagesAndContactGoneShown(), "Messages and contact, gone from this computer");
  EXPECT_EQ(c->handleIsNotYoursOnShown("ann"), "@ann is not yours on this computer");
  EXPECT_EQ(c->translatePackLineTwoShown("German", "French", "80 MB"),
            "Messages are translated on this computer and never leave it. That needs the German and French language "
            "packs, about 80 MB together, downloaded once over Tor.");
  EXPECT_EQ(c->restoreVelmoWillCloseNowShown("calm-otter-fern"),
            "Velmo will close now. Start it again to open as calm-otter-fern.");
}

// Pairs from every part of the catalogue: under each flag value the accessor
// gives exactly the member it names, in every catalogue, and in English the two
// members are worded apart.
TEST(DeskWords, GettersPickThePhoneOrTheDesktopMemberByTheFlag) {
  using Get = std::string (AppLocalizations::*)() const;
  using Shown = std::string (DeskWords::*)() const;
  struct Pair {
    const char* key;
    Shown shown;
    Get phone, desk;
  };
#define DESK_PAIR(k) Pair{#k, &DeskWords::k##Shown, &AppLocalizations::k, &AppLocalizations::k##Desk}
  const Pair pairs[] = {
      DESK_PAIR(appAnAttachmentCouldNot),     DESK_PAIR(backupNoSpace),
      DESK_PAIR(contactMessagesAndContactGone), DESK_PAIR(contactStaysOnThisPhone),
      DESK_PAIR(devicesThisPhone),            DESK_PAIR(flowWipe1),
      DESK_PAIR(gifPhoneTab),                 DESK_PAIR(groupChatGallery),
      DESK_PAIR(homeMessagesAndContactGone),  DESK_PAIR(notesOnlyOnThisPhone),
      DESK_PAIR(photoOnlyHere),               DESK_PAIR(qrCouldNotSaveIt),
      DESK_PAIR(settingsWipeVelmoFromThis),   DESK_PAIR(torBootSplashMadeOnThisPhone),
      DESK_PAIR(wallpaperFromYourPhotos),     DESK_PAIR(whyVelmoNoAccountNoPhone),
  };
#undef DESK_PAIR
  FlagGuard guard;
  const std::pair<const char*, Locale> locales[] = {
      {"en", Locale("en")}, {"de", Locale("de")}, {"zh_Hant", Locale("zh", "Hant")}};
  for (const auto& [tag, locale] : locales) {
    auto c = lookupAppLocalizations(locale);
    ASSERT_TRUE(c) << tag;
    for (const auto& p : pairs) {
      SCOPED_TRACE(std::string(tag) + " " + p.key);
      setDesktopFlag(false);
      EXPECT_EQ(((*c).*p.shown)(), ((*c).*p.phone)());
      setDesktopFlag(true);
      EXPECT_EQ(((*c).*p.shown)(), ((*c).*p.desk)());
      if (std::string(tag) == "en") {
        EXPECT_NE(((*c).*p.phone)(), ((*c).*p.desk)());
      }
    }
  }
}

// The accessors with values pass them on unchanged and in their order.
TEST(DeskWords, MethodsPassTheirValuesInOrderToTheMemberTheyPick) {
  FlagGuard guard;
  const std::string a = "\xE2\x9F\xA8one\xE2\x9F\xA9", b = "{two}", d = "*three*";
  for (const char* tag : {"en", "fr"}) {
    auto c = lookupAppLocalizations(Locale(tag));
    for (bool desk : {false, true}) {
      SCOPED_TRACE(std::string(tag) + (desk ? " desktop" : " phone"));
      setDesktopFlag(desk);
      EXPECT_EQ(c->translatePackLineTwoShown(a, b, d),
                desk ? c->translatePackLineTwoDesk(a, b, d) : c->translatePackLineTwo(a, b, d));
      EXPECT_EQ(c->translatePackLineShown(a, d), desk ? c->translatePackLineDesk(a, d) : c->translatePackLine(a, d));
      EXPECT_EQ(c->handleTheRegistryHoldsItShown(a),
                desk ? c->handleTheRegistryHoldsItDesk(a) : c->handleTheRegistryHoldsIt(a));
      EXPECT_EQ(c->homeEveryMessageWithGoesShown(b),
                desk ? c->homeEveryMessageWithGoesDesk(b) : c->homeEveryMessageWithGoes(b));
      EXPECT_EQ(c->movedIsNowOnAnotherShown(d), desk ? c->movedIsNowOnAnotherDesk(d) : c->movedIsNowOnAnother(d));
      EXPECT_EQ(c->translateInstalledShown(d), desk ? c->translateInstalledDesk(d) : c->translateInstalled(d));
      EXPECT_EQ(c->languageMatchPhoneValueShown(a),
                desk ? c->languageMatchPhoneValueDesk(a) : c->languageMatchPhoneValue(a));
    }
  }
  // Each value lands where its own slot is, in the order given.
  auto en = lookupAppLocalizations(Locale("en"));
  setDesktopFlag(true);
  const std::string line = en->translatePackLineTwoShown(a, b, d);
  ASSERT_NE(line.find(a), std::string::npos) << line;
  ASSERT_NE(line.find(b), std::string::npos) << line;
  ASSERT_NE(line.find(d), std::string::npos) << line;
  EXPECT_LT(line.find(a), line.find(b));
  EXPECT_LT(line.find(b), line.find(d));
}

TEST(DeskWords, TheSwitchPicksWithinTheCatalogueAsked) {
  FlagGuard guard;
  auto de = lookupAppLocalizations(Locale("de"));
  setDesktopFlag(true);
  EXPECT_EQ(de->gifPhoneTabShown(), de->gifPhoneTabDesk());
  EXPECT_EQ(de->movedIsNowOnAnotherShown("x"), de->movedIsNowOnAnotherDesk("x"));
  setDesktopFlag(false);
  EXPECT_EQ(de->gifPhoneTabShown(), de->gifPhoneTab());
}

TEST(English, InsertedValuesStayAsPassed) {
  auto c = en();
  // Values are inserted as they come, with nothing trimmed or escaped.
  EXPECT_EQ(c->profileCopied(" *a* {b} "), " *a* {b}  copied");
  EXPECT_EQ(c->pollOptionHint(3), "Option 3");
  EXPECT_EQ(c->groupInfoAdd(2.5), "Add 2.5");
  EXPECT_EQ(c->roomLinkEndsIn(kSlotMark), "Ends in " + std::string(kSlotMark));
}
