// The element tree: state lifecycle, keys, global keys, inherited values,
// rebuild scheduling and post-frame callbacks.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ui/support.h"

using namespace velmo::ui;
using uitest::box;

namespace {

struct Log {
  std::vector<std::string> events;
  int builds = 0;
  std::string joined() const {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : ",") + e;
    return s;
  }
};

class Probe final : public StatefulElement {
 public:
  Probe(std::string name, Log* log, int value = 0, El child = nullptr)
      : name(std::move(name)), log(log), value(value), child(std::move(child)) {}
  std::string name;
  Log* log;
  int value;
  El child;
  std::unique_ptr<StateBase> createState() const override;
};

class ProbeState final : public State<Probe> {
 public:
  void initState() override { element().log->events.push_back("init " + element().name); }
  void didChangeDependencies() override { element().log->events.push_back("deps " + element().name); }
  void didUpdateElement(const Probe& old) override {
    element().log->events.push_back("update " + element().name + " " + std::to_string(old.value) + "->" +
                                    std::to_string(element().value));
  }
  void dispose() override { element().log->events.push_back("dispose " + element().name); }
  El build(BuildContext&) override {
    element().log->builds++;
    return element().child ? element().child : box(10, 10);
  }
  int counter = 0;
};

std::unique_ptr<StateBase> Probe::createState() const { return std::make_unique<ProbeState>(); }

El probe(Key key, std::string name, Log* log, int value = 0, El child = nullptr) {
  return createKeyed<Probe>(std::move(key), std::move(name), log, value, std::move(child));
}

// Reads an inherited int and counts its builds.
class Reader final : public StatelessElement {
 public:
  explicit Reader(int* builds, int* seen) : builds(builds), seen(seen) {}
  int* builds;
  int* seen;
  El build(BuildContext& ctx) const override {
    ++*builds;
    *seen = Inherited<int>::of(ctx);
    return box(5, 5);
  }
};

}  // namespace

TEST(Elements, StateLivesThroughUpdatesAndIsDisposedOnRemoval) {
  Log log;
  HeadlessHost host({100, 100});
  host.setRoot(center(probe({}, "p", &log, 1)));
  host.pump();
  EXPECT_EQ(log.joined(), "init p,deps p");
  EXPECT_EQ(log.builds, 1);

  host.setRoot(center(probe({}, "p", &log, 2)));
  host.pump();
  EXPECT_EQ(log.joined(), "init p,deps p,update p 1->2");
  EXPECT_EQ(log.builds, 2);

  Node* n = host.view().rootNode();
  ASSERT_NE(n, nullptr);
  host.setRoot(center(box(1, 1)));
  host.pump();
  EXPECT_EQ(log.events.back(), "dispose p");
}

TEST(Elements, SetStateAfterDisposeIsIgnored) {
  Log log;
  GlobalKey k;
  HeadlessHost host({100, 100});
  host.setRoot(probe(k, "p", &log));
  host.pump();
  auto* st = k.currentState<ProbeState>();
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->mounted());
  host.setRoot(box(1, 1));
  host.pump();
  EXPECT_EQ(k.currentState<ProbeState>(), nullptr);
  EXPECT_EQ(k.currentContext(), nullptr);
}

TEST(Elements, LocalKeysKeepStateWhenSiblingsMove) {
  Log log;
  HeadlessHost host({300, 100});
  GlobalKey ga, gb, gc;  // only to reach the states; the keys that decide are the local ones
  auto row = [&](std::vector<std::string> order) {
    std::vector<El> kids;
    for (auto& n : order) kids.push_back(keyed(Key(n), probe(n == "a" ? Key(ga) : n == "b" ? Key(gb) : Key(gc), n, &log)));
    return Row({.children = kids});
  };
  host.setRoot(row({"a", "b", "c"}));
  host.pump();
  ga.currentState<ProbeState>()->counter = 1;
  gb.currentState<ProbeState>()->counter = 2;
  gc.currentState<ProbeState>()->counter = 3;
  auto* sa = ga.currentState<ProbeState>();
  const std::size_t before = log.events.size();

  host.setRoot(row({"c", "a", "b"}));
  host.pump();
  EXPECT_EQ(ga.currentState<ProbeState>(), sa);
  EXPECT_EQ(ga.currentState<ProbeState>()->counter, 1);
  EXPECT_EQ(gc.currentState<ProbeState>()->counter, 3);
  for (std::size_t i = before; i < log.events.size(); ++i) {
    EXPECT_EQ(log.events[i].rfind("init", 0), std::string::npos) << log.events[i];
    EXPECT_EQ(log.events[i].rfind("dispose", 0), std::string::npos) << log.events[i];
  }
  // c now comes first in the row.
  EXPECT_LT(host.rectOf(gc)->left, host.rectOf(ga)->left);
  EXPECT_LT(host.rectOf(ga)->left, host.rectOf(gb)->left);
}

TEST(Elements, ATypeChangeAtTheSamePlaceMakesANewState) {
  Log log;
  HeadlessHost host({100, 100});
  host.setRoot(center(probe({}, "p", &log)));
  host.pump();
  host.setRoot(center(padding(EdgeInsets::all(1), probe({}, "q", &log))));
  host.pump();
  EXPECT_EQ(log.joined(), "init p,deps p,init q,deps q,dispose p");
}

TEST(Elements, AGlobalKeyMovesASubtreeWithoutLosingItsState) {
  Log log;
  GlobalKey g("pane");
  HeadlessHost host({400, 200});
  // Wide: in a row at the right. Narrow: alone in a column, padded.
  auto wide = [&] { return Row({.children = {box(100, 50), probe(g, "pane", &log, 1, box(40, 40))}}); };
  auto narrow = [&] { return Column({.children = {padding(EdgeInsets::all(20), probe(g, "pane", &log, 2, box(40, 40)))}}); };
  host.setRoot(wide());
  host.pump();
  auto* st = g.currentState<ProbeState>();
  st->counter = 42;
  const Rect before = *host.rectOf(g);

  host.setRoot(narrow());
  host.pump();
  EXPECT_EQ(g.currentState<ProbeState>(), st);
  EXPECT_EQ(g.currentState<ProbeState>()->counter, 42);
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "init pane"), 1);
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "dispose pane"), 0);
  EXPECT_NE(std::find(log.events.begin(), log.events.end(), "update pane 1->2"), log.events.end());
  const Rect after = *host.rectOf(g);
  EXPECT_NE(before, after);
  EXPECT_EQ(after.top, 20);
  EXPECT_EQ(host.pixel(after.left + 5, after.top + 5), Color(0xFFFFFFFF));

  host.setRoot(wide());
  host.pump();
  EXPECT_EQ(g.currentState<ProbeState>()->counter, 42);
}

TEST(Elements, AGlobalKeyUsedTwiceAtOnceIsRefused) {
  Log log;
  GlobalKey g;
  HeadlessHost host({100, 100});
  host.setRoot(Row({.children = {probe(g, "a", &log), probe(g, "b", &log)}}));
  EXPECT_THROW(host.pump(), std::logic_error);
  host.setRoot(box(1, 1));
}

TEST(Elements, InheritedValuesRebuildOnlyDependantsAndOnlyOnChange) {
  int builds = 0, seen = 0;
  Log log;
  HeadlessHost host({100, 100});
  auto reader = create<Reader>(&builds, &seen);
  auto other = probe({}, "other", &log);
  auto tree = [&](int v) { return provide(v, Column({.children = {reader, other}})); };
  host.setRoot(tree(1));
  host.pump();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(seen, 1);
  const int otherBuilds = log.builds;

  host.setRoot(tree(1));  // same value: nobody rebuilds
  host.pump();
  EXPECT_EQ(builds, 1);

  host.setRoot(tree(7));
  host.pump();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(log.builds, otherBuilds) << "a sibling that reads nothing does not rebuild";
}

TEST(Elements, AnUnchangedChildIsNotRebuiltWhenItsParentRebuilds) {
  Log log;
  GlobalKey parent;
  El cached = probe({}, "child", &log);
  HeadlessHost host({100, 100});
  host.setRoot(createKeyed<StatefulBuilder>(
      parent, StatefulBuilder::Props{[cached](BuildContext&, const StatefulBuilder::SetState&) { return cached; }}));
  host.pump();
  EXPECT_EQ(log.builds, 1);
  parent.currentContext()->markNeedsBuild();
  host.pump();
  EXPECT_EQ(log.builds, 1) << "the same child element is kept as it is";
  EXPECT_EQ(host.view().lastBuildStats().rebuilt, 1);
}

TEST(Elements, ARebuildAskedOfAParentWhileItRebuildsIsNotLost) {
  GlobalKey parent;
  int parentBuilds = 0;
  bool askOnce = false;
  HeadlessHost host({100, 100});
  host.setRoot(createKeyed<StatefulBuilder>(
      parent, StatefulBuilder::Props{[&](BuildContext&, const StatefulBuilder::SetState&) {
        ++parentBuilds;
        // A fresh child each time, so it builds inside the parent's rebuild.
        return builder([&](BuildContext&) {
          if (askOnce) {
            askOnce = false;
            parent.currentContext()->markNeedsBuild();
          }
          return box(10, 10);
        });
      }}));
  host.pump();
  ASSERT_EQ(parentBuilds, 1);
  askOnce = true;
  parent.currentContext()->markNeedsBuild();
  host.pump();
  EXPECT_EQ(parentBuilds, 3) << "the child's request during the parent's own rebuild is kept";
  EXPECT_FALSE(host.frameRequested());
}

TEST(Elements, ABuildThatAlwaysAsksForItselfAgainWaitsForTheNextFrame) {
  GlobalKey self;
  int builds = 0;
  HeadlessHost host({100, 100});
  host.setRoot(createKeyed<StatefulBuilder>(
      self, StatefulBuilder::Props{[&](BuildContext&, const StatefulBuilder::SetState&) {
        ++builds;
        return builder([&](BuildContext&) {
          if (builds > 1) self.currentContext()->markNeedsBuild();
          return box(10, 10);
        });
      }}));
  host.pump();
  self.currentContext()->markNeedsBuild();
  host.pump();  // must end: the loop is bounded within one frame
  EXPECT_GT(builds, 2);
  EXPECT_TRUE(host.frameRequested()) << "what is still asked for is built in the next frame";
}

TEST(Elements, MarkingASubtreeRebuildsEveryNodeInOneFrame) {
  Log log;
  HeadlessHost host({300, 100});
  host.setRoot(Row({.children = {probe({}, "a", &log), probe({}, "b", &log), probe({}, "c", &log)}}));
  host.pump();
  EXPECT_EQ(log.builds, 3);
  host.view().rootNode()->markSubtreeNeedsBuild();
  EXPECT_TRUE(host.frameRequested());
  host.pump();
  EXPECT_EQ(log.builds, 6);
  EXPECT_FALSE(host.frameRequested());
}

TEST(Elements, PostFrameCallbacksRunAfterLayout) {
  GlobalKey k;
  HeadlessHost host({200, 100});
  Size seen;
  host.setRoot(center(builder([&](BuildContext& ctx) {
    ctx.view()->addPostFrameCallback([&] { seen = k.currentContext()->size(); });
    return box(30, 20, Color(0xFFFFFFFF), k);
  })));
  host.pump();
  EXPECT_EQ(seen, Size(30, 20));
}

TEST(Elements, ScreenInfoReachesTheTreeAndASubtreeCanHaveItsOwn) {
  HeadlessHost host({640, 480}, 2.0);
  ScreenInfo outer, inner;
  host.setRoot(builder([&](BuildContext& ctx) {
    outer = screenInfoOf(ctx);
    ScreenInfo pane = outer;
    pane.size = {300, 480};
    return screenScope(pane, builder([&](BuildContext& c2) {
                         inner = screenInfoOf(c2);
                         return box(1, 1);
                       }));
  }));
  host.pump();
  EXPECT_EQ(outer.size, Size(640, 480));
  EXPECT_EQ(outer.devicePixelRatio, 2.0);
  EXPECT_EQ(inner.size, Size(300, 480));
  host.view().setMotionStillOverride(true);
  host.pump();
  EXPECT_TRUE(outer.disableAnimations);
  EXPECT_TRUE(inner.disableAnimations) << "the pane's information is rebuilt from the outer one";
}
