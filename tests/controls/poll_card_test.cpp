// The poll card: what it shows for the stored votes and the vote just cast
// (a table), and the card on screen: a single-choice vote shown at once and
// moved, multi-choice ticks and the Vote button, taking the vote back, Close
// only for the author and only after the confirmation, the closed card with
// its leaders and the voters sheet; golden frames voting, with results and
// closed in both palettes and directions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/poll_card.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using Choices = std::vector<std::int64_t>;

namespace {

db::PollSpec pollOf(std::vector<std::string> options, bool multi = false, bool closed = false) {
  db::PollSpec s;
  s.options = std::move(options);
  s.multi = multi;
  s.closed = closed;
  return s;
}

struct HapticLog {
  std::vector<Haptic> got;
  HapticLog() {
    hapticSink() = [this](Haptic h) { got.push_back(h); };
  }
  ~HapticLog() { hapticSink() = nullptr; }
};

// A card on a page of its own navigator (the card opens sheets), rebuilt
// whenever the bench's props change, as the chat row does on a reload.
struct CardBench {
  rt::ScopedVirtualClock clock;
  HapticLog haptics;
  GlobalKey nav;
  rt::Notifier reload;
  PollCard::Props props;
  std::vector<Choices> votes;
  int closes = 0;
  HeadlessHost host;

  explicit CardBench(PollCard::Props p, Size size = {420, 640}) : props(std::move(p)), host(size) {
    props.onVote = [this](Choices c) { votes.push_back(std::move(c)); };
    if (props.ownPoll) props.onClose = [this] { ++closes; };
    if (!props.nameOf) props.nameOf = [](const std::string& id) { return "Name " + id; };
    El page = make<ListenableBuilder>({.listenables = {&reload}, .builder = [this](BuildContext&, const El&) {
      return coloredBox(WremColors::surface(),
                        align(Alignment::topCenter, padding(EdgeInsets::all(16),
                                                            make<PollCard>(PollCard::keyFor("m1"), PollCard::Props(props)))));
    }});
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([page](BuildContext&) { return page; }, {"home"})}}));
    host.settle();
  }
  void storeVotes(groups::PollVotes v) {
    props.votes = std::move(v);
    reload.notifyListeners();
    host.settle();
  }
  bool shows(const std::string& label) { return bool(host.view().findByLabel(label)); }
  void tapLabel(const std::string& label) {
    auto hit = host.view().findByLabel(label);
    ASSERT_TRUE(hit) << label;
    host.tap(hit->windowRect.center());
    host.settle();
  }
  std::optional<bool> selected(const std::string& label) {
    auto hit = host.view().findByLabel(label);
    if (!hit) return std::nullopt;
    return hit->info.selected.value_or(false);
  }
};

}  // namespace

TEST(PollCardLook, ModesCountsAndActionsFollowTheStoredVotesAndTheVoteJustCast) {
  struct Case {
    const char* what;
    db::PollSpec spec;
    groups::PollVotes votes;
    bool own;
    std::optional<Choices> pending;
    bool results;
    Choices counts;
    std::int64_t total;
    bool actions, takeBack;
  };
  const auto abc = pollOf({"a", "b", "c"});
  const auto multi = pollOf({"a", "b", "c"}, true);
  const Case cases[] = {
      {"no votes", abc, {}, false, std::nullopt, false, {0, 0, 0}, 0, false, false},
      {"someone else voted", abc, {{"x", {{1}}}}, false, std::nullopt, false, {0, 1, 0}, 1, false, false},
      {"the author sees results once anyone voted", abc, {{"x", {{1}}}}, true, std::nullopt, true, {0, 1, 0}, 1, true,
       false},
      {"the author with no votes picks, with the row", abc, {}, true, std::nullopt, false, {0, 0, 0}, 0, true, false},
      {"a first vote counts at once", abc, {{"x", {{1}}}}, false, Choices{2}, true, {0, 1, 1}, 2, true, true},
      {"a moved vote keeps the total", abc, {{"me", {{0}}}, {"x", {{1}}}}, false, Choices{1}, true, {0, 2, 0}, 2, true,
       true},
      {"a vote taken back lowers it", abc, {{"me", {{0}}}, {"x", {{1}}}}, false, Choices{}, false, {0, 1, 0}, 1, false,
       false},
      {"the author taking back still sees results", abc, {{"me", {{0}}}, {"x", {{1}}}}, true, Choices{}, true,
       {0, 1, 0}, 1, true, false},
      {"several answers", multi, {{"me", {{0}}}}, false, Choices{0, 2}, true, {1, 0, 1}, 1, true, true},
      {"closed: results, no row", pollOf({"a", "b"}, false, true), {}, true, std::nullopt, true, {0, 0}, 0, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PollCard::Props p{.spec = c.spec, .votes = c.votes, .me = "me", .ownPoll = c.own};
    if (c.own) p.onClose = [] {};
    const PollCardLook l = PollCardLook::of(p, c.pending);
    EXPECT_EQ(l.results, c.results);
    EXPECT_EQ(l.counts, c.counts);
    EXPECT_EQ(l.total, c.total);
    EXPECT_EQ(l.actionRow, c.actions);
    EXPECT_EQ(l.takeBack, c.takeBack);
    EXPECT_EQ(l.closeLink, c.actions && c.own);
  }
  // Three voters who each picked both options of a two-option poll: both at 100 %.
  PollCard::Props both{.spec = pollOf({"a", "b"}, true),
                       .votes = {{"x", {{0, 1}}}, {"y", {{0, 1}}}, {"z", {{1, 0}}}},
                       .me = "me"};
  const PollCardLook l = PollCardLook::of(both, std::nullopt);
  EXPECT_DOUBLE_EQ(l.shareOf(0), 1.0);
  EXPECT_DOUBLE_EQ(l.shareOf(1), 1.0);
  EXPECT_TRUE(l.leaders.empty());  // leaders only once closed
  both.spec.closed = true;
  EXPECT_EQ(PollCardLook::of(both, std::nullopt).leaders, (std::set<std::int64_t>{0, 1}));
}

TEST(PollTap, ClosedOpensVotersSingleVotesOrStandsMultiTogglesTicksOrTheVote) {
  using K = PollTap::Kind;
  struct Case {
    const char* what;
    db::PollSpec spec;
    std::int64_t option;
    Choices shown;
    bool fromResult;
    std::set<std::int64_t> picked;
    K kind;
    Choices choices;
  };
  const auto one = pollOf({"a", "b", "c"});
  const auto multi = pollOf({"a", "b", "c"}, true);
  const Case cases[] = {
      {"closed", pollOf({"a", "b"}, false, true), 0, {}, true, {}, K::voters, {}},
      {"first tap votes", one, 2, {}, false, {}, K::vote, {2}},
      {"the same again stands", one, 2, {2}, true, {}, K::stands, {}},
      {"another moves it", one, 0, {2}, true, {}, K::vote, {0}},
      {"a tick", multi, 1, {}, false, {}, K::pick, {1}},
      {"another tick", multi, 0, {}, false, {1}, K::pick, {0, 1}},
      {"untick", multi, 1, {}, false, {1}, K::pick, {}},
      {"a result row adds", multi, 2, {0}, true, {}, K::vote, {0, 2}},
      {"a result row removes", multi, 0, {0, 2}, true, {}, K::vote, {2}},
      {"removing the last takes it back", multi, 0, {0}, true, {}, K::vote, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PollTap t = PollTap::of(c.spec, c.option, c.shown, c.fromResult, c.picked);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.choices, c.choices);
  }
}

TEST(PollCard, ASingleChoiceVoteShowsAtOnceStandsOnARepeatAndMoves) {
  CardBench b({.question = "Lunch?", .spec = pollOf({"Pizza", "Soup", "Salad"}), .me = "me"});
  EXPECT_TRUE(b.shows("Pick one"));
  EXPECT_TRUE(b.shows("No votes yet"));
  EXPECT_FALSE(b.shows("Vote"));  // a single-choice poll has no Vote button
  // For screen readers the options are buttons of one exclusive group.
  auto pizza = b.host.view().findByLabel("Pizza");
  ASSERT_TRUE(pizza);
  EXPECT_TRUE(pizza->info.isButton);
  EXPECT_TRUE(pizza->info.inGroup);
  b.tapLabel("Salad");
  EXPECT_EQ(b.votes, (std::vector<Choices>{{2}}));
  // Before the chat reloads: results, the choice counted.
  EXPECT_FALSE(b.shows("Pick one"));
  EXPECT_TRUE(b.shows("1 vote"));
  EXPECT_EQ(b.selected("Salad, 100%"), true);
  EXPECT_EQ(b.selected("Pizza, 0%"), false);
  // The reload confirms it; the pending vote gives way to the stored one.
  b.storeVotes({{"me", {{2}}}});
  EXPECT_TRUE(b.shows("1 vote"));
  b.haptics.got.clear();
  b.tapLabel("Salad, 100%");
  EXPECT_EQ(b.votes.size(), 1u);
  EXPECT_EQ(b.haptics.got, (std::vector<Haptic>{Haptic::lightImpact}));
  b.tapLabel("Pizza, 0%");
  EXPECT_EQ(b.votes.back(), (Choices{0}));
  EXPECT_EQ(b.selected("Pizza, 100%"), true);
  EXPECT_TRUE(b.shows("1 vote"));  // moved, not added
}

TEST(PollCard, MultiChoiceTicksShowTheVoteButtonAndResultRowsVoteAgain) {
  CardBench b({.question = "Which days?", .spec = pollOf({"Mon", "Tue", "Wed"}, true), .me = "me"});
  EXPECT_TRUE(b.shows("Pick one or more"));
  EXPECT_FALSE(b.host.view().findByLabel("Tue")->info.inGroup);
  b.tapLabel("Tue");
  EXPECT_TRUE(b.shows("Vote"));
  EXPECT_EQ(b.selected("Tue"), true);
  b.tapLabel("Tue");  // unticking the last hides it again
  EXPECT_FALSE(b.shows("Vote"));
  b.tapLabel("Wed");
  b.tapLabel("Mon");
  EXPECT_TRUE(b.votes.empty());  // ticks send nothing
  b.tapLabel("Vote");
  EXPECT_EQ(b.votes, (std::vector<Choices>{{0, 2}}));
  EXPECT_EQ(b.selected("Mon, 100%"), true);
  EXPECT_EQ(b.selected("Wed, 100%"), true);
  b.storeVotes({{"x", {{1}}}, {"me", {{0, 2}}}});
  EXPECT_TRUE(b.shows("2 votes"));
  b.tapLabel("Tue, 50%");
  EXPECT_EQ(b.votes.back(), (Choices{0, 1, 2}));
  EXPECT_EQ(b.selected("Tue, 100%"), true);
}

TEST(PollCard, TakingTheVoteBackReturnsAVoterToPickingButTheAuthorKeepsTheResults) {
  {
    CardBench b({.question = "Q", .spec = pollOf({"A", "B"}), .votes = {{"me", {{1}}}}, .me = "me"});
    ASSERT_TRUE(b.shows("Take my vote back"));
    b.tapLabel("Take my vote back");
    EXPECT_EQ(b.votes, (std::vector<Choices>{{}}));
    EXPECT_TRUE(b.shows("Pick one"));
    EXPECT_TRUE(b.shows("No votes yet"));
    EXPECT_FALSE(b.shows("Take my vote back"));
    b.storeVotes({{"me", {{}}}});
    EXPECT_TRUE(b.shows("Pick one"));
  }
  {
    CardBench b({.question = "Q", .spec = pollOf({"A", "B"}), .votes = {{"x", {{0}}}, {"me", {{1}}}}, .me = "me",
                 .ownPoll = true, .outgoing = true});
    b.tapLabel("Take my vote back");
    EXPECT_FALSE(b.shows("Pick one"));
    EXPECT_TRUE(b.shows("1 vote"));
    EXPECT_EQ(b.selected("A, 100%"), false);
    EXPECT_TRUE(b.shows("Close poll"));
  }
}

TEST(PollCard, CloseIsTheAuthorsAloneAndOnlyAConfirmationCloses) {
  {
    CardBench b({.question = "Q", .spec = pollOf({"A", "B"}), .votes = {{"x", {{0}}}}, .me = "me"});
    EXPECT_FALSE(b.shows("Close poll"));
  }
  CardBench b({.question = "Q", .spec = pollOf({"A", "B"}), .me = "me", .ownPoll = true, .outgoing = true});
  // The author's own poll with no votes: pick mode and the Close action.
  EXPECT_TRUE(b.shows("Pick one"));
  ASSERT_TRUE(b.shows("Close poll"));
  b.tapLabel("Close poll");
  EXPECT_TRUE(b.shows("Close this poll?"));
  b.tapLabel("Keep");
  EXPECT_EQ(b.closes, 0);
  b.tapLabel("Close poll");
  b.tapLabel("Close it");
  EXPECT_EQ(b.closes, 1);
  EXPECT_EQ(b.haptics.got.back(), Haptic::mediumImpact);
}

TEST(PollCard, AClosedCardShowsTheFinalResultWithItsLeadersAndOpensTheVoters) {
  CardBench b({.question = "Best?", .spec = pollOf({"A", "B", "C"}, false, true),
               .votes = {{"x", {{0}}}, {"me", {{2}}}, {"y", {{2}}}, {"z", {{0}}}},
               .me = "me",
               .ownPoll = true,
               .outgoing = true});
  EXPECT_TRUE(b.shows("Final result"));
  for (const char* gone : {"Pick one", "Vote", "Take my vote back", "Close poll"}) EXPECT_FALSE(b.shows(gone)) << gone;
  const PollCardLook l = PollCardLook::of(b.props, std::nullopt);
  EXPECT_EQ(l.leaders, (std::set<std::int64_t>{0, 2}));
  // A leader's bar is in the full accent, another's faded.
  auto a = b.host.rectOfLabel("A, 50%");
  auto bRow = b.host.rectOfLabel("B, 0%");
  ASSERT_TRUE(a && bRow);
  EXPECT_EQ(b.host.pixel(a->left + 20, a->bottom - 5.5), WremColors::amber());
  EXPECT_NE(b.host.pixel(bRow->left + 20, bRow->bottom - 5.5), WremColors::amber());
  // An option tap opens the voters sheet: you, the others by name, nobody for B.
  b.tapLabel("B, 0%");
  EXPECT_TRUE(b.votes.empty());
  EXPECT_TRUE(b.shows("Who voted"));
  EXPECT_TRUE(b.shows("Nobody yet"));
  EXPECT_TRUE(b.shows("You"));
  EXPECT_TRUE(b.shows("Name x"));
  EXPECT_TRUE(b.shows("Name z"));
}

TEST(PollCard, WithNoVotesTheFooterSaysSoAndTakesNoTap) {
  CardBench b({.question = "Q", .spec = pollOf({"A", "B"}), .me = "me"});
  auto r = b.host.rectOfLabel("No votes yet");
  ASSERT_TRUE(r);
  b.host.tap(r->center());
  b.host.settle();
  EXPECT_FALSE(b.shows("Who voted"));
  b.storeVotes({{"x", {{0}}}});
  b.tapLabel("1 vote");
  EXPECT_TRUE(b.shows("Who voted"));
}

namespace {

struct PollPalette {
  explicit PollPalette(bool light) {
    WremColors::setLight(light);
    WremColors::setAccent(WremAccent::yellow);
  }
  ~PollPalette() { WremColors::resetForTesting(); }
};

// Three cards side by side: voting (ticks and the Vote button), results with
// the user's vote, and closed with its leaders.
El pollFrame(TextDirection dir, std::vector<GlobalKey>& keys) {
  auto card = [&](std::size_t i, PollCard::Props p) {
    return make<PollCard>(Key(keys[i]), std::move(p));
  };
  auto meta = [] { return text("12:04", WremType::mono(9.5, {.color = WremColors::text3()})); };
  std::vector<El> cards{
      card(0, {.question = "Which days suit the workshop?",
               .spec = pollOf({"Monday", "Tuesday", "Wednesday"}, true),
               .me = "me",
               .meta = meta()}),
      card(1, {.question = "Where shall we eat tonight?",
               .spec = pollOf({"The noodle bar", "Pizza by the river", "Cook at home"}),
               .votes = {{"amy", {{0}}}, {"bo", {{1}}}, {"me", {{0}}}, {"cy", {{0}}}},
               .me = "me",
               .meta = meta()}),
      card(2, {.question = "Move the meeting to Friday?",
               .spec = pollOf({"Yes", "No", "Either is fine"}, false, true),
               .votes = {{"amy", {{0}}}, {"bo", {{1}}}, {"me", {{0}}}, {"cy", {{1}}}, {"di", {{2}}}},
               .me = "me",
               .ownPoll = true,
               .outgoing = true,
               .meta = meta()}),
  };
  return directionality(dir, coloredBox(WremColors::surface(),
                                        padding(EdgeInsets::all(12),
                                                Row({.crossAxisAlignment = CrossAxisAlignment::start,
                                                     .spacing = 12,
                                                     .children = std::move(cards)}))));
}

}  // namespace

TEST(PollCard, GoldenFramesVotingWithResultsAndClosedInBothPalettesAndDirections) {
  for (bool light : {false, true}) {
    for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
      const std::string name = std::string("poll-cards-") + (light ? "light" : "dark") + (dir == TextDirection::rtl ? "-rtl" : "");
      SCOPED_TRACE(name);
      PollPalette palette(light);
      rt::ScopedVirtualClock clock;
      std::vector<GlobalKey> keys(3);
      HeadlessHost host({1040, 440});
      host.setRoot(pollFrame(dir, keys));
      host.settle();
      // The voting card with two ticks.
      auto* voting = keys[0].currentState<PollCardState>();
      ASSERT_TRUE(voting);
      voting->tap(0, false);
      voting->tap(2, false);
      host.advance(800);
      host.settle();
      uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(PollCard, UnderReducedMotionTheModeSwitchesAtOnceWhileTheHeightKeepsItsTime) {
  rt::ScopedVirtualClock clock;
  GlobalKey card;
  std::vector<Choices> votes;
  ScreenInfo still;
  still.size = {420, 640};
  still.disableAnimations = true;
  HeadlessHost host({420, 640});
  host.setRoot(screenScope(still, coloredBox(WremColors::surface(),
                                             align(Alignment::topCenter,
                                                   make<PollCard>(Key(card), {.question = "Q",
                                                                              .spec = pollOf({"A", "B", "C"}),
                                                                              .me = "me",
                                                                              .onVote = [&](Choices c) { votes.push_back(c); }})))));
  host.settle();
  const double picking = host.rectOf(card)->height();
  auto b = host.view().findByLabel("B");
  ASSERT_TRUE(b);
  host.tap(b->windowRect.center());
  host.advance(16);
  // The results are there at once (no cross-fade: the pick rows are gone)...
  EXPECT_FALSE(host.view().findByLabel("B"));
  EXPECT_TRUE(host.view().findByLabel("B, 100%"));
  // ...while the card's height is still on its way.
  const double midway = host.rectOf(card)->height();
  host.settle();
  const double results = host.rectOf(card)->height();
  ASSERT_NE(picking, results);
  EXPECT_NE(midway, results);
  EXPECT_GT(std::abs(midway - picking), 0.0);
}
