// The pick row: the shown name (the id alone, once, without a nickname), and
// the one button screen readers see, with the note read after its name and the pick
// as its selected state; a tap anywhere on the row runs its action.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/contact_pick_row.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

std::vector<a11y::SemanticsNode> pickNodes(HeadlessHost& host) {
  std::vector<a11y::SemanticsNode> out;
  std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
    for (const auto& n : nodes) {
      if (!n.name.empty()) out.push_back(n);
      walk(n.children);
    }
  };
  walk(a11y::semanticsTree(host.view()));
  return out;
}

}  // namespace

TEST(ContactPickRow, OneButtonNamedByTheShownNameWithTheNoteAsValueAndThePickAsSelected) {
  struct Case {
    std::optional<std::string> nickname;
    std::optional<std::string> note;
    bool picked;
    std::string name, value;
  };
  for (const Case& c : std::vector<Case>{{"Ana", std::nullopt, false, "Ana", ""},
                                         {std::nullopt, "Can’t block screenshots yet", true, "amber-fox-1",
                                          "Can’t block screenshots yet"},
                                         {std::string(), std::nullopt, true, "amber-fox-1", ""}}) {
    rt::ScopedVirtualClock clock;
    HeadlessHost host(Size(400, 80));
    int taps = 0;
    host.setRoot(make<ContactPickRow>({.contact = {.id = "amber-fox-1", .nickname = c.nickname},
                                       .picked = c.picked,
                                       .onTap = [&] { ++taps; },
                                       .note = c.note}));
    host.settle();
    const auto nodes = pickNodes(host);
    ASSERT_EQ(nodes.size(), 1u) << "one node: the name is not read twice";
    EXPECT_EQ(nodes[0].name, c.name);
    EXPECT_EQ(nodes[0].description, c.value);
    EXPECT_EQ(nodes[0].selected, c.picked);
    host.tap(Offset(350, 40));
    EXPECT_EQ(taps, 1);
  }
}
