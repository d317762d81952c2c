// The row set on the virtual clock: fresh rows for one built frame, leaving
// rows kept at their places for 300 ms from their first disappearance, rows
// that come back, quiet updates, and no call after dispose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "screens/row_set.h"

using namespace velmo;
using velmo::screens::RowSet;

namespace {

using Keys = std::vector<std::string>;

struct SetRig {
  rt::ScopedVirtualClock clock;
  int changes = 0;
  RowSet<std::string> set{[](const std::string& s) { return s; }, [this] { ++changes; }};
  Keys rows() const { return set.rows(); }
  void advance(std::int64_t ms) { clock->advance(ms); }
};

}  // namespace

TEST(RowSet, UpdatesMarkFreshAndLeavingRows) {
  struct Case {
    const char* what;
    Keys first, next;
    bool quiet;
    Keys rows, fresh, leaving;
  };
  const Case cases[] = {
      {"the same list", {"a", "b", "c"}, {"a", "b", "c"}, false, {"a", "b", "c"}, {}, {}},
      {"a new row", {"a", "b"}, {"a", "n", "b"}, false, {"a", "n", "b"}, {"n"}, {}},
      {"the first of three removed", {"a", "b", "c"}, {"b", "c"}, false, {"a", "b", "c"}, {}, {"a"}},
      {"several removed keep their places", {"a", "b", "c", "d", "e"}, {"b", "d"}, false,
       {"a", "b", "c", "d", "e"}, {}, {"a", "c", "e"}},
      {"a row at 5 leaving a list of 2 goes to the end", {"a", "b", "c", "d", "e", "f"}, {"a", "b"}, false,
       {"a", "b", "c", "d", "e", "f"}, {}, {"c", "d", "e", "f"}},
      {"quiet: removed rows go at once, nothing fresh", {"a", "b", "c"}, {"c", "n"}, true, {"c", "n"}, {}, {}},
      {"reordered", {"a", "b", "c"}, {"c", "a", "b"}, false, {"c", "a", "b"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRig rig;
    rig.set.start(c.first);
    for (const auto& k : c.first) EXPECT_FALSE(rig.set.fresh(k)) << "start marks nothing fresh";
    rig.set.update(c.next, c.quiet);
    EXPECT_EQ(rig.rows(), c.rows);
    Keys fresh, leaving;
    for (const auto& k : rig.rows()) {
      if (rig.set.fresh(k)) fresh.push_back(k);
      if (rig.set.leaving(k)) leaving.push_back(k);
    }
    EXPECT_EQ(fresh, c.fresh);
    EXPECT_EQ(leaving, c.leaving);
    EXPECT_EQ(rig.changes, 0) << "update never calls onChange";
  }
}

TEST(RowSet, EachLeavingRowIsDroppedByItsOwnTimerAfter300Ms) {
  SetRig rig;
  rig.set.start({"a", "b", "c", "d"});
  rig.set.update({"b", "d"});
  rig.advance(299);
  EXPECT_EQ(rig.rows(), (Keys{"a", "b", "c", "d"}));
  EXPECT_EQ(rig.changes, 0);
  rig.advance(1);
  EXPECT_EQ(rig.rows(), (Keys{"b", "d"}));
  EXPECT_EQ(rig.changes, 2) << "one call per dropped row";
  EXPECT_EQ(rig.set.leavingCount(), 0u);
}

TEST(RowSet, TheTimerCountsFromTheFirstDisappearance) {
  SetRig rig;
  rig.set.start({"a", "b"});
  rig.set.update({"b"});
  rig.advance(200);
  rig.set.update({"b", "n"});  // "a" is still missing: it keeps its first timer
  EXPECT_EQ(rig.rows(), (Keys{"a", "b", "n"}));
  EXPECT_TRUE(rig.set.leaving("a"));
  rig.advance(100);
  EXPECT_EQ(rig.rows(), (Keys{"b", "n"})) << "dropped 300 ms after the first update without it";
  EXPECT_EQ(rig.changes, 1);
}

TEST(RowSet, ARowBackWithinItsTimeStaysAndIsNotFresh) {
  SetRig rig;
  rig.set.start({"a", "b", "c"});
  rig.set.update({"b", "c"});
  rig.advance(150);
  rig.set.update({"a", "b", "c"});
  EXPECT_EQ(rig.rows(), (Keys{"a", "b", "c"}));
  EXPECT_FALSE(rig.set.leaving("a"));
  EXPECT_FALSE(rig.set.fresh("a")) << "it was among the old rows";
  rig.advance(1000);
  EXPECT_EQ(rig.rows(), (Keys{"a", "b", "c"}));
  EXPECT_EQ(rig.changes, 0) << "its timer never fires";
}

TEST(RowSet, FreshUntilBuiltAndQuietCancelsPendingTimers) {
  SetRig rig;
  rig.set.start({"a"});
  rig.set.update({"a", "n"});
  EXPECT_TRUE(rig.set.fresh("n"));
  rig.set.built();
  EXPECT_FALSE(rig.set.fresh("n")) << "fresh for one built frame";
  rig.set.update({"n"});
  EXPECT_TRUE(rig.set.leaving("a"));
  rig.set.update({"n"}, /*quiet=*/true);
  EXPECT_EQ(rig.rows(), (Keys{"n"})) << "a quiet update drops the leaving row at once";
  rig.advance(1000);
  EXPECT_EQ(rig.changes, 0) << "its timer was cancelled";
}

TEST(RowSet, NoCallAfterDispose) {
  SetRig rig;
  rig.set.start({"a", "b"});
  rig.set.update({});
  rig.set.dispose();
  rig.advance(1000);
  EXPECT_EQ(rig.changes, 0);
  EXPECT_EQ(rig.rows(), (Keys{"a", "b"}));
}
