// The design system's page of chat cards: drawn in both palettes and both
// writing directions against its golden frames, with every section and the
// parts a screen reader must find named, and the sheet row's switch read as a
// toggle (a checked check box).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/design_chat_cards.h"
#include "controls/theme_colors.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct CardsPageTheme {
  explicit CardsPageTheme(bool light) {
    WremColors::setLight(light);
    Platform::setDesktop(true);
    loc::setDesktopFlag(true);
  }
  ~CardsPageTheme() {
    WremColors::resetForTesting();
    Platform::setDesktop(false);
    loc::setDesktopFlag(false);
  }
};

constexpr double kCardsGoldenScale = 0.5;

struct CardsPageRig {
  explicit CardsPageRig(TextDirection dir, double scale = 1.0) {
    host.setRoot(directionality(dir, design::designChatCardsApp()));
    host.settle();
    if (scale != 1.0) {
      host.resize({design::kChatCardsPageWidth, design::kChatCardsPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{design::kChatCardsPageWidth, design::kChatCardsPageHeight}};
};

const a11y::SemanticsNode* cardsFind(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
    if (const auto* in = cardsFind(n.children, name)) return in;
  }
  return nullptr;
}

}  // namespace

TEST(DesignChatCardsPage, GoldenFramesInEachPaletteAndDirection) {
  for (bool light : {false, true}) {
    for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
      const std::string name = std::string("chat-cards-") + (light ? "light" : "dark") +
                               (dir == TextDirection::rtl ? "-rtl" : "-ltr");
      SCOPED_TRACE(name);
      CardsPageTheme theme(light);
      CardsPageRig rig(dir, kCardsGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignChatCardsPage, EveryPartIsNamedAndTheSwitchRowIsAToggle) {
  CardsPageTheme theme(false);
  CardsPageRig rig(TextDirection::ltr);
  auto page = rig.host.rectOfLabel(design::kChatCardsPageLabel);
  ASSERT_TRUE(page);
  for (const char* l : {design::kCardsRoomLabel, design::kCardsStubsLabel, design::kCardsNotThemLabel,
                        design::kCardsDevLabel, design::kCardsPinsLabel, design::kCardsAttachLabel,
                        design::kCardsFileLabel, design::kCardsComposerLabel, design::kCardsMarkersLabel}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design::kChatCardsPageHeight) << l;  // the whole page fits its frame
  }
  for (const char* l : {"3 earlier messages arrived", "Jump to the newest", "Pinned messages", "Pinned messages \xC2\xB7 3",
                        "Remove harbour.png", "Pictures", "Video", "Poll", "Gif from computer", "File", "Join",
                        "This room has closed", "Field notes from the coast, example.org", "The numbers are different",
                        "This isn't them", "Write anonymously", "Use my three words", "Add preview", "Drop the preview",
                        "Open with another app", "Save to device", "Ready to send: 2"}) {
    EXPECT_TRUE(rig.host.rectOfLabel(l)) << l;
  }
  EXPECT_FALSE(rig.host.rectOfLabel("Camera"));  // none on the desktop
  EXPECT_FALSE(rig.host.rectOfLabel("Share"));
  const auto tree = a11y::semanticsTree(rig.host.view());
  const auto* toggle = cardsFind(tree, design::kCardsSwitchRow);
  ASSERT_TRUE(toggle);
  // A toggle: read as a check box that is checked, with its own action.
  EXPECT_EQ(toggle->role, a11y::Role::checkBox);
  EXPECT_EQ(toggle->checked, std::optional<bool>(true));
  EXPECT_TRUE(toggle->onTap);
}
