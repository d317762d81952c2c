// The text helpers: a field following the direction of what is typed, a
// sheet's own controller across rebuilds, language names in the interface
// language, and the announcements of arrivals with their gates.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/text_helpers.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/text_input.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// ---- WrittenDir -------------------------------------------------------------------------------------------------

// A field in WrittenDir in surroundings of a given direction; every build of
// the wrapper's content is counted with the direction it was given.
struct WrittenDirRig {
  explicit WrittenDirRig(TextDirection around = TextDirection::ltr, TextEditingController* c = nullptr) {
    controller = c ? c : &own;
    show(controller, around);
  }
  void show(TextEditingController* c, TextDirection around) {
    host.setRoot(directionality(around, make<WrittenDir>({.controller = c, .builder = [this](std::optional<TextDirection> d) {
                                                            built.push_back(d);
                                                            return make<EditableText>({.controller = controller, .direction = d});
                                                          }})));
    host.pump();
  }
  void type(const std::string& text) {
    controller->setText(text);
    host.pump();
  }
  std::optional<TextDirection> now() const { return built.empty() ? std::nullopt : built.back(); }
  // The controller outlives the field that listens to it.
  TextEditingController own;
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 80}};
  TextEditingController* controller = nullptr;
  std::vector<std::optional<TextDirection>> built;
};

constexpr std::optional<TextDirection> kNoDir = std::nullopt;
constexpr std::optional<TextDirection> kRtlDir = TextDirection::rtl;
constexpr std::optional<TextDirection> kLtrDir = TextDirection::ltr;

TEST(WrittenDir, TheFirstLetterDecidesAndOnlyAChangeRebuilds) {
  struct Step {
    const char* typed;
    std::optional<TextDirection> dir;
    bool rebuilds;
  };
  // Typed one after another into the same field.
  const std::vector<Step> steps = {
      {"1", kNoDir, false},
      {"12", kNoDir, false},
      {"12 ", kNoDir, false},
      {"12 \xF0\x9F\x98\x80", kNoDir, false},                   // an emoji says nothing
      {"12 \xF0\x9F\x98\x80\xD8\xB3", kRtlDir, true},             // then an Arabic letter
      {"12 \xF0\x9F\x98\x80\xD8\xB3\xD9\x84", kRtlDir, false},
      {"12 \xF0\x9F\x98\x80\xD8\xB3\xD9\x84 abc", kRtlDir, false},  // Latin after Arabic keeps it
      {"", kNoDir, true},                                        // cleared: the surroundings again
      {"   ", kNoDir, false},
      {"Hello", kLtrDir, true},
      {"Hello \xD8\xB3", kLtrDir, false},
      {"\xDB\xB1\xDB\xB2 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", kRtlDir, true},  // Persian digits, then Persian
  };
  WrittenDirRig rig;
  ASSERT_EQ(rig.built.size(), 1u);
  EXPECT_EQ(rig.now(), kNoDir);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed);
    const std::size_t before = rig.built.size();
    rig.type(s.typed);
    EXPECT_EQ(rig.built.size(), before + (s.rebuilds ? 1 : 0));
    EXPECT_EQ(rig.now(), s.dir);
  }
}

TEST(WrittenDir, StartsFromTheTextItFindsAndFallsBackToItsSurroundings) {
  TextEditingController arabic("\xD9\xA3 \xD8\xB3");  // an Arabic digit, then a letter
  WrittenDirRig rig(TextDirection::ltr, &arabic);
  EXPECT_EQ(rig.now(), kRtlDir);
  rig.type("");
  EXPECT_EQ(rig.now(), kNoDir);
  // With no direction of its own the field takes its surroundings': its caret
  // sits at the right edge in a right-to-left place.
  WrittenDirRig rtlPlace(TextDirection::rtl);
  EXPECT_EQ(rtlPlace.now(), kNoDir);
}

TEST(WrittenDir, ANewControllerTakesTheListenerAndDecidesAtOnce) {
  TextEditingController first("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"), second("hello");
  WrittenDirRig rig(TextDirection::ltr, &first);
  EXPECT_EQ(rig.now(), kRtlDir);
  const std::size_t listenersBefore = second.listenerCount();
  rig.controller = &second;
  rig.show(&second, TextDirection::ltr);
  EXPECT_EQ(rig.now(), kLtrDir);
  EXPECT_EQ(first.listenerCount(), 0u) << "the old controller is let go";
  EXPECT_EQ(second.listenerCount(), listenersBefore + 2) << "the wrapper and the field listen to the new one";
  const std::size_t builds = rig.built.size();
  first.setText("abc");
  rig.host.pump();
  EXPECT_EQ(rig.built.size(), builds) << "the old controller no longer rebuilds the wrapper";
  second.setText("\xD8\xB3");
  rig.host.pump();
  EXPECT_EQ(rig.now(), kRtlDir);
}

// ---- OwnedText --------------------------------------------------------------------------------------------------

TEST(OwnedText, ASheetRebuiltWhileOpenKeepsItsTextAndItsController) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({400, 200});
  rt::ValueNotifier<int> outer(0);
  std::vector<TextEditingController*> given;
  host.setRoot(make<ValueListenableBuilder<int>>(
      {.valueListenable = &outer, .builder = [&](BuildContext&, const int& n, const El&) {
         return make<OwnedText>({.initial = "first words " + std::to_string(n),
                                 .builder = [&](BuildContext&, TextEditingController& c) {
                                   given.push_back(&c);
                                   return make<EditableText>({.controller = &c});
                                 }});
       }}));
  host.pump();
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0]->text(), "first words 0");
  given[0]->setText("typed so far");
  for (int i = 1; i <= 3; ++i) {
    outer.setValue(i);
    host.pump();
  }
  ASSERT_EQ(given.size(), 4u);
  for (TextEditingController* c : given) EXPECT_EQ(c, given[0]);
  EXPECT_EQ(given.back()->text(), "typed so far") << "a new initial text does not overwrite what was typed";
}

// ---- Language names ---------------------------------------------------------------------------------------------

TEST(LanguageNameHere, ExactCodesGiveTheCatalogueNameAndOthersComeBackUnchanged) {
  struct Case {
    const char* code;
    std::string name;
  };
  const std::vector<Case> english = {{"zh_Hant", "Chinese (Traditional)"},
                                     {"zh", "Chinese (Simplified)"},
                                     {"ar", "Arabic"},
                                     {"pt", "Portuguese (Brazil)"},
                                     {"zh_hant", "zh_hant"},
                                     {"sv", "sv"},
                                     {"EN", "EN"},
                                     {"", ""}};
  for (const Case& c : english) EXPECT_EQ(languageNameHere(c.code), c.name) << c.code;
  // In another interface language the names are that language's catalogue's.
  loc::setL10nLocale(loc::Locale("de"));
  const std::string german = languageNameHere("zh_Hant");
  const std::string catalogue = loc::l10n().languageNameZhHant();
  loc::setL10nLocale(loc::Locale("en"));
  EXPECT_EQ(german, catalogue);
  EXPECT_EQ(languageNameHere("sv"), "sv");
}

// ---- Announcements ----------------------------------------------------------------------------------------------

struct SaidLine {
  std::string text;
  TextDirection dir;
};

class SayRecorder final : public Announcer {
 public:
  void announce(View&, const std::string& text, TextDirection dir) override { said.push_back({text, dir}); }
  std::vector<SaidLine> said;
};

class SaySignalsFake final : public AppSignals {
 public:
  bool locked() override { return lockedNow; }
  std::optional<bool> resumed() override { return resumedNow; }
  rt::Subscription onChange(std::function<void()>) override { return {}; }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
  bool lockedNow = false;
  std::optional<bool> resumedNow = true;
};

// The process's announcer and signals replaced for one test.
struct SayPorts {
  SayPorts() : oldAnnouncer(announcer()), oldSignals(appSignals()) {
    announcer() = recorder;
    appSignals() = signals;
  }
  ~SayPorts() {
    announcer() = oldAnnouncer;
    appSignals() = oldSignals;
  }
  std::shared_ptr<Announcer> oldAnnouncer;
  std::shared_ptr<AppSignals> oldSignals;
  std::shared_ptr<SayRecorder> recorder = std::make_shared<SayRecorder>();
  std::shared_ptr<SaySignalsFake> signals = std::make_shared<SaySignalsFake>();
};

// A conversation page on a navigator; `covered` pushes a page over it.
struct ArrivalRig {
  ArrivalRig(bool reader, TextDirection dir = TextDirection::ltr) {
    host.view().setScreenTweak([reader](ScreenInfo& s) { s.accessibleNavigation = reader; });
    host.setRoot(directionality(
        dir, make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([this](BuildContext&) {
                                return keyed(Key(chat), sizedBox(100, 100));
                              })}})));
    host.settle();
  }
  void cover() {
    rt::detach(nav.currentState<NavigatorState>()->push(pageRoute([](BuildContext&) { return sizedBox(10, 10); })),
               "cover");
    host.settle();
  }
  BuildContext& ctx() { return *chat.currentContext(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{300, 300}};
  GlobalKey nav{"say nav"}, chat{"say chat"};
};

TEST(SayArrivals, AnnouncesOnceOnlyWhenEveryGatePasses) {
  struct Case {
    const char* what;
    int count;
    bool reader;
    bool locked;
    std::optional<bool> resumed;
    bool covered;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"three with a reader", 3, true, false, true, false, {"3 new messages"}},
      {"one", 1, true, false, true, false, {"New message"}},
      {"the number format", 1200, true, false, true, false, {"1,200 new messages"}},
      {"life not known yet", 2, true, false, std::nullopt, false, {"2 new messages"}},
      {"none arrived", 0, true, false, true, false, {}},
      {"no screen reader", 3, false, false, true, false, {}},
      {"locked", 3, true, true, true, false, {}},
      {"in the background", 3, true, false, false, false, {}},
      {"covered by another page", 3, true, false, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SayPorts ports;
    ports.signals->lockedNow = c.locked;
    ports.signals->resumedNow = c.resumed;
    ArrivalRig rig(c.reader);
    if (c.covered) rig.cover();
    ASSERT_NE(rig.chat.currentContext(), nullptr);
    sayArrivals(rig.ctx(), c.count);
    std::vector<std::string> said;
    for (const auto& l : ports.recorder->said) said.push_back(l.text);
    EXPECT_EQ(said, c.said);
  }
}

TEST(SayArrivals, OutsideAnyRouteAndInTheContextsDirection) {
  SayPorts ports;
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 200});
  host.view().setScreenTweak([](ScreenInfo& s) { s.accessibleNavigation = true; });
  GlobalKey here("say here");
  host.setRoot(directionality(TextDirection::rtl, keyed(Key(here), sizedBox(10, 10))));
  host.pump();
  sayArrivals(*here.currentContext(), 3);
  ASSERT_EQ(ports.recorder->said.size(), 1u);
  EXPECT_EQ(ports.recorder->said[0].dir, TextDirection::rtl);
  sayOnce(*here.currentContext(), "");
  EXPECT_EQ(ports.recorder->said.size(), 1u) << "an empty text is not announced";
  sayOnce(*here.currentContext(), "Recording");
  ASSERT_EQ(ports.recorder->said.size(), 2u);
  EXPECT_EQ(ports.recorder->said[1].text, "Recording");
}

TEST(SayArrivals, UntilTheApplicationSaysItsStandInKeepsEverythingUnsaid) {
  SayPorts ports;
  appSignals() = ports.oldSignals;  // the stand-in the process starts with
  ArrivalRig rig(true);
  sayArrivals(rig.ctx(), 3);
  EXPECT_TRUE(ports.recorder->said.empty()) << "nothing is spoken while the lock is not known to be down";
}

}  // namespace
