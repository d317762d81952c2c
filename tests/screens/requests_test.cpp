// The requests page over a fake session and recording contact operations:
// the card lines and introducers as tables, nothing before the first read,
// cards folding away with what they showed (at once while locked), the
// opening rules of Accept, the block question, a second tap while an answer
// runs, failing answers that free their card, and the way back to an open page.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/requests_model.h"
#include "screens/requests_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

db::Row reqMessage(std::optional<std::string> text, bool media) {
  db::Row r;
  if (text) r.set("plaintext", *text);
  if (media) r.set("media_path", "media/photo.jpg");
  return r;
}

db::Row reqVouch(const std::string& id, std::optional<std::string> nick, int verified) {
  db::Row r;
  r.set("voucher_id", id);
  if (nick) r.set("nickname", *nick);
  r.set("verified", verified);
  r.set("avatar", 7);
  return r;
}

std::string joinComma(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " & ") + n;
  return out;
}

// A fake session and contact logic: the inbox holds `ids` in order; answers
// take the id out of it; each call is recorded; named operations fail or hold.
class FakeRequests final : public NeutralRequestsNeighbours {
 public:
  rt::Subscription listenState(std::function<void()> fn) override {
    notice = std::move(fn);
    return rt::Subscription([this] { notice = nullptr; });
  }
  rt::Task<void> refreshContacts() override { return note("refresh"); }
  bool quiet() override { return locked; }
  rt::Task<db::Rows> requestsInbox() override {
    calls.push_back("inbox");
    if (holdInbox) {
      inboxWaits.emplace_back();
      return inboxWaits.back().task();
    }
    return rt::ready(inbox());
  }
  rt::Task<std::optional<std::string>> shieldLine(std::string id) override {
    auto it = shields.find(id);
    return rt::ready(it == shields.end() ? std::optional<std::string>() : std::optional<std::string>(it->second));
  }
  rt::Task<db::Rows> vouchesFor(std::string id) override { return rt::ready(vouches[id]); }
  rt::Task<db::Rows> messagesFor(std::string id) override { return rt::ready(messages[id]); }
  rt::Task<void> acceptRequest(std::string id) override {
    if (holdAccept) {
      calls.push_back("accept " + id);
      acceptWaits.emplace_back();
      drop(id);
      return acceptWaits.back().task();
    }
    return answer("accept", id, true);
  }
  rt::Task<void> declineRequest(std::string id) override { return answer("decline", id, true); }
  rt::Task<void> clearUnread(std::string id) override { return answer("clearUnread", id, false); }
  rt::Task<void> dismissShield(std::string id) override { return answer("dismiss", id, false); }
  rt::Task<void> afterAccept(std::string id) override { return answer("afterAccept", id, false); }
  rt::Task<void> block(std::string id) override { return answer("block", id, false); }
  std::string requestTitle(const std::string& id) override {
    // The contact logic's rule (its own tests hold it): 16 lower-case hex digits.
    const bool gen = id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return gen ? "Someone new" : id;
  }
  std::string vouchNames(const std::vector<std::string>& names) override { return joinComma(names); }
  std::function<void(const std::string&)> traceSteps(const std::string& label) override {
    return [this, label](const std::string& step) { steps.push_back(label + ": " + step); };
  }
  void trace(const std::string& line) override { traces.push_back(line); }
  El chatPage(const RequestRow& row) override {
    return make<Container>({.color = Color(0xff202020), .child = center(text("chat " + row.id))});
  }
  void toast(BuildContext&, const std::string& t) override { toasts.push_back(t); }
  rt::Task<bool> confirm(BuildContext&, RequestConfirm w) override {
    confirms.push_back(w);
    return rt::ready(yes);
  }

  db::Rows inbox() const {
    db::Rows out;
    for (const auto& id : ids) {
      db::Row r;
      r.set("wrem_id", id);
      r.set("avatar", 3);
      out.push_back(r);
    }
    return out;
  }
  void drop(const std::string& id) { ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end()); }
  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

  std::vector<std::string> ids;
  std::map<std::string, db::Rows> vouches, messages;
  std::map<std::string, std::string> shields;
  std::set<std::string> fails;
  std::vector<std::string> calls, steps, traces, toasts;
  std::vector<RequestConfirm> confirms;
  std::function<void()> notice;
  bool locked = false, yes = true, holdInbox = false, holdAccept = false;
  std::deque<rt::Completer<db::Rows>> inboxWaits;
  std::deque<rt::Completer<void>> acceptWaits;

 private:
  rt::Task<void> note(std::string s) {
    calls.push_back(std::move(s));
    return rt::ready();
  }
  rt::Task<void> answer(const std::string& what, const std::string& id, bool leaves) {
    calls.push_back(what + " " + id);
    if (fails.count(what)) {
      return rt::failedTask<void>(std::make_exception_ptr(std::runtime_error(what + " failed")));
    }
    if (leaves) drop(id);
    return rt::ready();
  }
};

// The requests page above a first page, on a navigator.
struct ReqRig {
  ReqRig() { host.view().setMotionStillOverride(false); }
  ~ReqRig() {
    host.setRoot(nullptr);
    host.settle();
    for (auto& w : n->inboxWaits) w.complete({});
    for (auto& w : n->acceptWaits) w.complete();
    clock->flush();
  }
  void show() {
    auto n = this->n;
    El requests = make<RequestsScreen>({.n = n});
    host.setRoot(make<Navigator>(
        Key(navKey), {.initialRoutes = {pageRoute([](BuildContext&) { return center(text("first page")); }),
                                        pageRoute([requests](BuildContext&) { return requests; })}}));
    host.settle();
  }
  NavigatorState* nav() { return openRequests().empty() ? nullptr : openRequests().front()->route()->navigator(); }
  bool shows(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  // The state changed elsewhere: its notice, then the 250 ms debounce.
  void changed() {
    ASSERT_TRUE(n->notice);
    n->notice();
    host.advance(260);
  }

  rt::ScopedVirtualClock clock;
  HeadlessHost host{{480, 900}};
  std::shared_ptr<FakeRequests> n = std::make_shared<FakeRequests>();
  GlobalKey navKey{"requests test nav"};
};

}  // namespace

TEST(RequestLines, TheCardLineFollowsTheNewestMessageAndWhoVouched) {
  struct Case {
    const char* what;
    db::Rows messages;
    bool vouched;
    std::string line;
  };
  const std::string later = "Photos and files unlock after you accept them, to keep you safe.";
  const Case cases[] = {
      {"no messages", {}, false, "Wants to connect"},
      {"no messages, introduced", {}, true, "Wants to connect"},
      {"a photo from a stranger", {reqMessage("look", true)}, false, later},
      {"the same from an introduced person", {reqMessage("look", true)}, true, "look"},
      {"a bare photo from an introduced person", {reqMessage(std::nullopt, true)}, true, "Sent an attachment"},
      {"an empty text", {reqMessage("", false)}, false, "Sent an attachment"},
      {"the newest counts, oldest first", {reqMessage("first", true), reqMessage("second", false)}, false, "second"},
  };
  for (const Case& c : cases) EXPECT_EQ(requestLineOf(c.messages, c.vouched), c.line) << c.what;
  // A file name alone is media too.
  db::Row named;
  named.set("plaintext", "doc");
  named.set("file_name", "a.pdf");
  EXPECT_EQ(requestLineOf({named}, false), later);
}

TEST(RequestLines, IntroducersNameEveryVoucherAndAreVerifiedOnlyAlone) {
  EXPECT_FALSE(requestIntroducerOf({}, joinComma)) << "nobody vouched";
  struct Case {
    const char* what;
    db::Rows vouches;
    RequestIntroducer intro;
  };
  const Case cases[] = {
      {"one verified", {reqVouch("v1", "Ada", 1)}, {"Introduced by Ada", "v1", 7, true}},
      {"one not verified, no nickname", {reqVouch("v1", std::nullopt, 0)}, {"Introduced by v1", "v1", 7, false}},
      {"two verified: no mark",
       {reqVouch("v1", "Ada", 1), reqVouch("v2", "Bo", 1)},
       {"Introduced by Ada & Bo", "v1", 7, false}},
  };
  for (const Case& c : cases) {
    auto got = requestIntroducerOf(c.vouches, joinComma);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.intro) << c.what;
  }
}

TEST(RequestsScreen, NothingBeforeTheFirstReadThenTheEmptyStateOrCards) {
  ReqRig rig;
  rig.n->holdInbox = true;
  rig.show();
  EXPECT_FALSE(rig.shows("No requests")) << "not before the first read";
  ASSERT_EQ(rig.n->inboxWaits.size(), 1u);
  rig.n->inboxWaits.front().complete({});
  rig.host.settle();
  EXPECT_TRUE(rig.shows("No requests"));
  EXPECT_TRUE(rig.shows("Messages from people you have not added show up here first."));
  // A request arrives: the card with its title, line and three answers.
  rig.n->holdInbox = false;
  rig.n->ids = {"0123456789abcdef", "0123456789ABCDEF"};
  rig.n->messages["0123456789abcdef"] = {reqMessage("hello", false)};
  rig.changed();
  rig.host.settle();
  EXPECT_FALSE(rig.shows("No requests"));
  EXPECT_TRUE(rig.shows("Someone new")) << "a generated id";
  EXPECT_TRUE(rig.shows("0123456789ABCDEF")) << "upper-case letters: the id itself";
  EXPECT_TRUE(rig.shows("hello"));
  EXPECT_TRUE(rig.shows("Wants to connect"));
  for (const char* b : {"Accept", "Decline", "Block"}) EXPECT_TRUE(rig.shows(b)) << b;
}

TEST(RequestsScreen, ARequestLeavingElsewhereFoldsWithItsLineAndAtOnceWhileLocked) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    ReqRig rig;
    rig.n->ids = {"p1", "p2"};
    rig.n->messages["p1"] = {reqMessage("from p1", false)};
    rig.n->vouches["p1"] = {reqVouch("v1", "Ada", 1)};
    rig.n->shields["p1"] = "Watch out";
    rig.show();
    rig.host.advance(400);
    ASSERT_TRUE(rig.shows("from p1"));
    ASSERT_TRUE(rig.shows("Introduced by Ada"));
    rig.n->locked = locked;
    rig.n->drop("p1");  // accepted on the phone, say
    rig.changed();
    rig.host.advance(100);
    EXPECT_EQ(rig.shows("p1"), !locked) << "folding away for 300 ms unless locked";
    EXPECT_EQ(rig.shows("from p1"), !locked) << "the leaving card keeps its line";
    EXPECT_EQ(rig.shows("Introduced by Ada"), !locked) << "and its chip";
    rig.host.advance(300);
    rig.host.settle();
    EXPECT_FALSE(rig.shows("p1"));
    EXPECT_TRUE(rig.shows("p2"));
  }
}

TEST(RequestsScreen, AcceptingTheLastReplacesThePageAndOneOfSeveralOpensOverTheList) {
  {
    ReqRig rig;
    rig.n->ids = {"p1"};
    rig.show();
    rig.tap("Accept");
    EXPECT_TRUE(rig.shows("chat p1"));
    EXPECT_TRUE(openRequests().empty()) << "the chat took the requests page's place";
    EXPECT_EQ(rig.n->toasts, std::vector<std::string>{"Accepted"});
    EXPECT_EQ(rig.n->steps, (std::vector<std::string>{"accept tap: row written", "accept tap: accepted",
                                                      "accept tap: requests read", "accept tap: chat asked"}));
  }
  {
    ReqRig rig;
    rig.n->ids = {"p1", "p2"};
    rig.show();
    NavigatorState* nav = rig.nav();
    ASSERT_TRUE(nav);
    rig.tap("Accept");
    EXPECT_TRUE(rig.shows("chat p1"));
    ASSERT_EQ(openRequests().size(), 1u) << "the list stays below the chat";
    const int reads = rig.n->count("inbox"), refreshes = rig.n->count("refresh");
    nav->pop();
    rig.host.settle();
    EXPECT_EQ(rig.n->count("refresh"), refreshes + 1) << "closing the chat refreshes the chat list";
    EXPECT_EQ(rig.n->count("inbox"), reads + 1) << "and reads the requests again";
    EXPECT_TRUE(rig.shows("p2"));
  }
}

TEST(RequestsScreen, AcceptingWhileLockedOrCoveredOpensNoChatButAccepts) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "covered");
    ReqRig rig;
    rig.n->ids = {"p1", "p2"};
    rig.n->holdAccept = true;
    rig.show();
    rig.tap("Accept");
    if (locked) {
      rig.n->locked = true;
    } else {
      rt::detach(rig.nav()->push(pageRoute([](BuildContext&) { return center(text("cover")); })), "cover");
      rig.host.settle();
    }
    rig.n->acceptWaits.front().complete();
    rig.host.settle();
    EXPECT_FALSE(rig.shows("chat p1"));
    EXPECT_EQ(rig.n->count("afterAccept p1"), 1);
    EXPECT_EQ(rig.n->toasts, std::vector<std::string>{"Accepted"});
  }
}

TEST(RequestsScreen, BlockAsksFirstAndCancellingChangesNothing) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "confirmed" : "cancelled");
    ReqRig rig;
    rig.n->ids = {"p1"};
    rig.n->yes = yes;
    rig.show();
    rig.n->calls.clear();
    rig.tap("Block");
    ASSERT_EQ(rig.n->confirms.size(), 1u);
    EXPECT_EQ(rig.n->confirms[0], blockRequestWords("p1"));
    EXPECT_EQ(rig.n->confirms[0].title, "Block p1?");
    EXPECT_TRUE(rig.n->confirms[0].destructive);
    if (!yes) {
      EXPECT_TRUE(rig.n->calls.empty());
      EXPECT_TRUE(rig.shows("p1"));
      continue;
    }
    EXPECT_EQ(rig.n->calls,
              (std::vector<std::string>{"decline p1", "block p1", "clearUnread p1", "refresh", "inbox"}));
    EXPECT_TRUE(rig.n->toasts.empty()) << "no toast";
    rig.host.advance(400);
    EXPECT_TRUE(rig.shows("No requests"));
  }
}

TEST(RequestsScreen, AcceptTwiceQuicklyAcceptsOnce) {
  ReqRig rig;
  rig.n->ids = {"p1", "p2"};
  rig.n->holdAccept = true;
  rig.show();
  auto r = rig.host.rectOfLabel("Accept");
  ASSERT_TRUE(r);
  rig.host.tap(r->center());
  rig.host.tap(r->center());
  rig.host.settle();
  rig.tap("Decline");  // the same card's other answers wait too
  EXPECT_EQ(rig.n->count("accept p1"), 1);
  EXPECT_EQ(rig.n->count("decline p1"), 0);
  rig.n->acceptWaits.front().complete();
  rig.host.settle();
  EXPECT_EQ(rig.n->count("accept p1"), 1);
  EXPECT_EQ(rig.n->count("afterAccept p1"), 1);
}

TEST(RequestsScreen, AFailingAnswerIsToldAndFreesItsCard) {
  struct Case {
    const char* fails;
    const char* button;
    const char* call;
  };
  const Case cases[] = {{"accept", "Accept", "accept p1"},
                        {"decline", "Decline", "decline p1"},
                        {"block", "Block", "block p1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fails);
    ReqRig rig;
    rig.n->ids = {"p1"};
    rig.n->fails = {c.fails};
    rig.show();
    rig.tap(c.button);
    EXPECT_EQ(rig.n->toasts, std::vector<std::string>{"Try again"});
    ASSERT_EQ(rig.n->traces.size(), 1u);
    EXPECT_NE(rig.n->traces[0].find(c.fails), std::string::npos) << rig.n->traces[0];
    EXPECT_FALSE(openRequests().empty()) << "no chat opened";
    // Freed: the next tap answers again.
    rig.n->fails.clear();
    rig.tap(c.button);
    EXPECT_EQ(rig.n->count(c.call), 2);
  }
}

TEST(RequestsScreen, AFailureAfterTheRowWasWrittenKeepsItAcceptedAndSaysSo) {
  ReqRig rig;
  rig.n->ids = {"p1", "p2"};
  rig.n->fails = {"afterAccept"};
  rig.show();
  rig.tap("Accept");
  EXPECT_EQ(rig.n->count("accept p1"), 1);
  EXPECT_EQ(rig.n->toasts, std::vector<std::string>{"Try again"}) << "not \"Accepted\"";
  EXPECT_EQ(rig.n->steps, (std::vector<std::string>{"accept tap: row written",
                                                    "accept tap: accept failed after the row was written",
                                                    "accept tap: requests read"}));
  EXPECT_FALSE(rig.shows("chat p1"));
  rig.host.advance(400);
  EXPECT_FALSE(rig.shows("p1")) << "the accepted row has left the requests";
  EXPECT_TRUE(rig.shows("p2"));
}

TEST(RequestsScreen, BackToRequestsPopsToAnOpenPage) {
  ReqRig rig;
  rig.n->ids = {"p1"};
  rig.show();
  NavigatorState* nav = rig.nav();
  ASSERT_TRUE(nav);
  rt::detach(nav->push(pageRoute([](BuildContext&) { return center(text("other page")); })), "other");
  rig.host.settle();
  EXPECT_TRUE(backToRequests(nav));
  rig.host.settle();
  EXPECT_FALSE(rig.shows("other page"));
  EXPECT_TRUE(openRequests().front()->inFront());
  EXPECT_FALSE(backToRequests(nullptr));
  rig.host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return text("alone"); })}}));
  rig.host.settle();
  EXPECT_TRUE(openRequests().empty());
}

TEST(RequestsScreen, DismissingAFindingTakesItsNoteOffTheCard) {
  ReqRig rig;
  rig.n->ids = {"p1"};
  rig.n->shields["p1"] = "Watch out";
  rig.show();
  rig.host.advance(400);
  ASSERT_TRUE(rig.shows("Watch out"));
  ASSERT_EQ(openRequests().size(), 1u);
  rt::detach(openRequests().front()->model().dismissShield("p1"), "dismiss");
  rig.host.settle();
  EXPECT_EQ(rig.n->count("dismiss p1"), 1);
  EXPECT_FALSE(openRequests().front()->model().flagOf("p1"));
  EXPECT_FALSE(rig.shows("Watch out"));
  EXPECT_TRUE(rig.shows("p1")) << "the card stays";
}

#include "tests/ui/support.h"

TEST(RequestsScreen, GoldenFramesOfTheCardsAndTheEmptyPage) {
  {
    ReqRig rig;
    rig.host.view().setMotionStillOverride(true);
    rig.n->ids = {"0123456789abcdef", "request-birch-1", "request-cedar-2"};
    rig.n->messages["0123456789abcdef"] = {reqMessage("Hi! We met at the book club on Tuesday.", false)};
    rig.n->messages["request-birch-1"] = {reqMessage("look", true)};
    rig.n->vouches["request-cedar-2"] = {reqVouch("v1", "Ada", 1)};
    rig.n->shields["request-birch-1"] = "Asks for money. Never send money to someone you have not met.";
    rig.show();
    rig.host.advance(1000);
    rig.host.settle();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "requests-cards");
  }
  {
    ReqRig rig;
    rig.host.view().setMotionStillOverride(true);
    rig.show();
    rig.host.advance(1000);
    rig.host.settle();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "requests-empty");
  }
}
