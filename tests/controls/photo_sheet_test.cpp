// The photo sheet: which choices it offers for what the caller asks (on the
// desktop a contact's photo can only be viewed or removed), the choice it
// answers when a row is tapped, and none when it is dismissed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/photo_sheet.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const std::vector<std::string> kPhotoRows{"Take a photo", "Choose from gallery", "Choose a picture file",
                                          "Pick a face", "View photo", "Remove photo"};

struct PhotoSheetRig {
  PhotoSheetRig() : host(Size(500, 700)) {
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([this](BuildContext& c) {
                                              ctx = &c;
                                              return sizedBox(10, 10);
                                            })}}));
    host.settle();
  }
  ~PhotoSheetRig() {
    host.setRoot(nullptr);
    host.settle();
    loc::setDesktopFlag(false);
  }
  std::vector<std::string> shownRows() {
    std::vector<std::string> out;
    for (const auto& r : kPhotoRows)
      if (host.rectOfLabel(r)) out.push_back(r);
    return out;
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  GlobalKey nav{"photo sheet nav"};
  BuildContext* ctx = nullptr;
};

}  // namespace

TEST(PhotoSheet, OffersWhatTheCallerAsksFor) {
  struct Case {
    const char* what;
    PhotoSheetAsk ask;
    bool desktop;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"nothing to offer: the header alone", {.title = "A photo for Ana"}, false, {}},
      {"a contact's photo on the desktop: view and remove",
       {.hasPhoto = true, .title = "A photo for Ana", .look = true},
       true,
       {"View photo", "Remove photo"}},
      {"a photo that cannot be opened: remove only",
       {.hasPhoto = true, .title = "A photo for Ana", .look = false},
       true,
       {"Remove photo"}},
      {"the phone's own profile: every choice",
       {.pick = true, .hasPhoto = true, .title = "Your photo", .faces = true},
       false,
       {"Take a photo", "Choose from gallery", "Pick a face", "View photo", "Remove photo"}},
      {"picking on the desktop chooses a picture file",
       {.pick = true, .title = "Your photo"},
       true,
       {"Take a photo", "Choose a picture file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loc::setDesktopFlag(c.desktop);
    PhotoSheetRig r;
    PhotoSheetAsk ask = c.ask;
    ask.line = "Only you see it.";
    ask.seed = "amber-fox-river";
    auto shown = showPhotoSheet(*r.ctx, ask);
    r.host.settle();
    EXPECT_TRUE(r.host.rectOfLabel(ask.title)) << "the title";
    EXPECT_EQ(r.shownRows(), c.rows);
    r.host.key(keys::Escape);
    r.host.settle();
    r.clock->flush();
    ASSERT_TRUE(shown.done());
    EXPECT_EQ(shown.get(), std::nullopt) << "dismissed: no choice";
  }
}

TEST(PhotoSheet, ATappedRowAnswersItsChoice) {
  const struct {
    const char* row;
    PhotoChoice choice;
  } cases[] = {{"View photo", PhotoChoice::view}, {"Remove photo", PhotoChoice::remove},
               {"Take a photo", PhotoChoice::camera}, {"Pick a face", PhotoChoice::faces}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    PhotoSheetRig r;
    auto shown = showPhotoSheet(*r.ctx, {.pick = true, .hasPhoto = true, .title = "Your photo", .faces = true});
    r.host.settle();
    const auto at = r.host.rectOfLabel(c.row);
    ASSERT_TRUE(at);
    r.host.tap(at->center());
    r.host.settle();
    r.clock->flush();
    ASSERT_TRUE(shown.done());
    EXPECT_EQ(shown.get(), c.choice);
  }
}
