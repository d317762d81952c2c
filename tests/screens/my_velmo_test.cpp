// The address page's plain state over a fake port: the cards, the load once
// the onion address is known, copying the link and the handle, and the handle
// look-up with its busy flag on every way out.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "screens/my_velmo_screen.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

struct FakeAddressPort final : MyVelmoPort {
  std::string id = "ann-bee-cat";
  std::string onion;
  std::optional<std::string> handle;
  int invitesAsked = 0;
  std::vector<std::string> copied;
  std::vector<std::string> added;
  rt::Completer<AddAnswer> addAnswer;
  bool addThrows = false;
  int refreshed = 0;
  int warmed = 0;
  rt::Notifier state;

  std::string sessionId() override { return id; }
  std::string sessionOnion() override { return onion; }
  rt::Task<std::string> sessionInvite() override {
    ++invitesAsked;
    return rt::ready(std::string("velmo://share?v=4&i=AAAA"));
  }
  rt::Task<std::string> sessionInviteQr() override { return rt::ready(std::string("velmo://share?v=4&i=AAAA&q")); }
  std::optional<std::string> myHandle() override { return handle; }
  std::optional<int> myAvatar() override { return 7; }
  void warmHelloLane() override { ++warmed; }
  rt::Task<void> refreshContacts() override {
    ++refreshed;
    return rt::ready();
  }
  std::optional<std::string> webInviteOf(const std::string& link) override {
    if (link.rfind("velmo://share?", 0) != 0) return std::nullopt;
    return "https://invite.example/i#" + link.substr(14);
  }
  std::optional<std::string> handleFromInput(const std::string& text) override {
    std::string h;
    for (char c : text.substr(1)) h.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (h.size() < 3 || h.size() > 20) return std::nullopt;
    return h;
  }
  rt::Task<AddAnswer> addFrom(std::string text) override {
    added.push_back(text);
    if (addThrows) return rt::failedWith<AddAnswer>(std::runtime_error("registry"));
    return addAnswer.task();
  }
  rt::Task<void> copySensitive(std::string text) override {
    copied.push_back(text);
    return rt::ready();
  }
  rt::Subscription listenState(std::function<void()> changed) override {
    const rt::ListenerId id = state.addListener(std::move(changed));
    return rt::Subscription([this, id] { state.removeListener(id); });
  }
};

class MyVelmoTest : public testing::Test {
 protected:
  rt::ScopedVirtualClock clock;
  std::shared_ptr<FakeAddressPort> port = std::make_shared<FakeAddressPort>();
  MyVelmoState page{port};
  std::vector<MyVelmoEffect> effects;
  rt::Subscription watching = page.effects().listen([this](const MyVelmoEffect& e) { effects.push_back(e); });

  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& e : effects)
      if (e.kind == MyVelmoEffect::Kind::toast) out.push_back(e.text);
    return out;
  }
  bool closed() const {
    for (const auto& e : effects)
      if (e.kind == MyVelmoEffect::Kind::close) return true;
    return false;
  }
};

TEST_F(MyVelmoTest, TheLinkAndCodeLoadOnceTheOnionAddressIsKnown) {
  page.open();
  EXPECT_EQ(port->warmed, 1);
  EXPECT_FALSE(page.link());
  EXPECT_FALSE(page.qrShown());
  EXPECT_EQ(port->invitesAsked, 0);
  port->state.notifyListeners();  // still no address
  EXPECT_EQ(port->invitesAsked, 0);
  port->onion = "abc.onion";
  port->state.notifyListeners();
  EXPECT_EQ(page.link(), std::optional<std::string>("velmo://share?v=4&i=AAAA"));
  EXPECT_EQ(page.qrShown(), std::optional<std::string>("velmo://share?v=4&i=AAAA&q"));
  port->state.notifyListeners();  // loaded: not again
  EXPECT_EQ(port->invitesAsked, 1);
}

TEST_F(MyVelmoTest, AnEmptyIdShowsDotsAndTheFaceFromVelmo) {
  EXPECT_EQ(page.idLine(), "ann-bee-cat");
  EXPECT_EQ(page.faceSeed(), "ann-bee-cat");
  port->id.clear();
  EXPECT_EQ(page.idLine(), "...");
  EXPECT_EQ(page.faceSeed(), "velmo");
}

TEST_F(MyVelmoTest, AtMostOneCardIsOpen) {
  page.toggle(AddWay::here);
  EXPECT_EQ(page.way(), AddWay::here);
  page.toggle(AddWay::away);
  EXPECT_EQ(page.way(), AddWay::away);
  page.toggle(AddWay::away);
  EXPECT_EQ(page.way(), AddWay::none);
}

TEST_F(MyVelmoTest, CopyingTheLinkCopiesItsWebFormAndCountsEachCopy) {
  page.copyLink();  // no link yet: nothing
  EXPECT_TRUE(port->copied.empty());
  port->onion = "abc.onion";
  page.open();
  page.copyLink();
  page.copyLink();
  EXPECT_EQ(port->copied, std::vector<std::string>(2, "https://invite.example/i#v=4&i=AAAA"));
  EXPECT_EQ(page.linkCopies(), 2);
  EXPECT_EQ(toasts(), std::vector<std::string>(2, "Invite copied \u00b7 clears in 60s"));

  page.copyHandle();  // no handle: nothing
  EXPECT_EQ(page.handleCopies(), 0);
  port->handle = "ann";
  page.copyHandle();
  EXPECT_EQ(port->copied.back(), "@ann");
  EXPECT_EQ(page.handleCopies(), 1);
  EXPECT_EQ(toasts().back(), "Handle copied");
}

TEST_F(MyVelmoTest, FindingAHandlePutsTheAtInFrontAndClosesThePageOnceAdded) {
  page.open();
  page.handleField().setText("  Alice ");
  auto finding = page.findHandle();
  EXPECT_TRUE(page.finding());
  EXPECT_EQ(port->added, std::vector<std::string>({"@Alice"}));
  rt::detach(page.findHandle(), "test");  // a second press while one runs
  EXPECT_EQ(port->added.size(), 1u);
  port->addAnswer.complete(AddAnswer{"", true});
  EXPECT_TRUE(finding.done());
  EXPECT_FALSE(page.finding());
  EXPECT_EQ(port->refreshed, 1);
  EXPECT_EQ(page.handleField().text(), "");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(toasts().empty());
}

TEST_F(MyVelmoTest, ALookUpThatFailsOrThrowsKeepsTheTextAndClearsTheBusyFlag) {
  page.open();
  page.handleField().setText("@alice");
  auto finding = page.findHandle();
  port->addAnswer.complete(AddAnswer{"Nobody has claimed alice", false});
  EXPECT_FALSE(page.finding());
  EXPECT_EQ(toasts(), std::vector<std::string>({"Nobody has claimed alice"}));
  EXPECT_EQ(page.handleField().text(), "@alice");
  EXPECT_FALSE(closed());

  port->addThrows = true;
  auto again = page.findHandle();
  EXPECT_TRUE(again.done());
  EXPECT_FALSE(again.failed());
  EXPECT_FALSE(page.finding());
  EXPECT_EQ(toasts().back(), "Couldn't reach the registry.\nTry again in a minute.");
  EXPECT_EQ(port->refreshed, 2);
}

TEST_F(MyVelmoTest, ATextThatIsNoHandleGivesTheShapeToastAndNoLookUp) {
  for (const char* typed : {"al", "@al", "   "}) {
    effects.clear();
    page.handleField().setText(typed);
    rt::detach(page.findHandle(), "test");
    EXPECT_TRUE(port->added.empty()) << typed;
    EXPECT_FALSE(page.finding());
    if (std::string(typed) != "   ") {
      EXPECT_EQ(toasts(), std::vector<std::string>({"A handle is 3 to 20 letters, digits or _"})) << typed;
    } else {
      EXPECT_TRUE(toasts().empty());
    }
  }
}

TEST_F(MyVelmoTest, AnAnswerAfterThePageClosedChangesNothing) {
  page.open();
  page.handleField().setText("alice");
  auto finding = page.findHandle();
  page.close();
  effects.clear();
  port->addAnswer.complete(AddAnswer{"opened", true});
  EXPECT_TRUE(effects.empty());
  EXPECT_EQ(page.handleField().text(), "alice");
}

}  // namespace

// ---- the page, drawn ---------------------------------------------------------------------------------------------

#include "tests/screens/pair_fakes.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"

namespace {

using namespace velmo::ui;

struct AddressPage {
  AddressPage() : host(Size(900, 900)) {
    auto* self = this;
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([self](BuildContext&) {
                                   return make<MyVelmoScreen>(
                                       {.port = self->port,
                                        .toast = [self](BuildContext&, const std::string& t) { self->toasts.push_back(t); },
                                        .openHandle = [self](BuildContext&) -> rt::Task<void> {
                                          ++self->handlePages;
                                          return rt::ready();
                                        },
                                        .openPairJoin = [self](BuildContext&) -> rt::Task<void> {
                                          ++self->pairPages;
                                          return rt::ready();
                                        },
                                        .pairs = self->pairs});
                                 })}}));
    host.settle();
  }
  ~AddressPage() {
    host.setRoot(nullptr);
    host.settle();
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  void press(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }

  rt::ScopedVirtualClock clock;
  std::shared_ptr<FakeAddressPort> port = std::make_shared<FakeAddressPort>();
  std::shared_ptr<velmo::screens::pairfake::ScreenViews> pairs = std::make_shared<velmo::screens::pairfake::ScreenViews>();
  HeadlessHost host;
  std::vector<std::string> toasts;
  int handlePages = 0, pairPages = 0;
};

const std::string kHere = "They're here with me, They scan this code with their phone. Nothing goes through a server.";
const std::string kAway = "They're somewhere else, Send them a link. It opens straight into add.";
const std::string kHandle = "I know their handle, Type the @name they gave you. Works if they claimed one.";

}  // namespace

// Before the onion address the cards show their "once you are connected"
// lines; once the state reports it, the code and the link fill in without
// reopening. One card is open at a time.
TEST(MyVelmoPage, TheCardsFoldAndFillInOnceTheAddressIsKnown) {
  velmo::loc::setDesktopFlag(true);
  AddressPage p;
  EXPECT_TRUE(p.shown("Add someone"));
  EXPECT_TRUE(p.shown("ann-bee-cat"));
  EXPECT_FALSE(p.shown("Your address appears once you are connected")) << "every card starts closed";
  p.press(kHere);
  EXPECT_TRUE(p.shown("Your address appears once you are connected"));
  EXPECT_TRUE(p.shown("They read you a code"));
  p.press(kAway);
  EXPECT_FALSE(p.shown("Your address appears once you are connected")) << "the first card closed";
  EXPECT_TRUE(p.shown("Your link appears once you are connected"));
  p.press("Copy");
  EXPECT_TRUE(p.port->copied.empty()) << "nothing to copy yet";

  p.port->onion = "abc.onion";
  p.port->state.notifyListeners();
  p.host.settle();
  EXPECT_TRUE(p.shown("velmo://share?v=4&i=AAAA")) << "the link filled in";
  p.press("Copy");
  EXPECT_EQ(p.port->copied, std::vector<std::string>{"https://invite.example/i#v=4&i=AAAA"});
  EXPECT_EQ(p.toasts, std::vector<std::string>{"Invite copied \xC2\xB7 clears in 60s"});
  p.press(kAway);
  EXPECT_FALSE(p.shown("velmo://share?v=4&i=AAAA")) << "its own head closes it";
  p.press(kHere);
  EXPECT_TRUE(p.shown("They're here with me")) << "the code's label";
  EXPECT_FALSE(p.shown("Your address appears once you are connected"));
  // The compact pair-code panel under the code: a quiet button, then the code with its countdown.
  EXPECT_FALSE(p.shown("Read eight digits out loud and you add each other. Nothing else needs to change hands."));
  p.press("Or make a code to read out");
  EXPECT_EQ(p.pairs->shares, 1);
  EXPECT_TRUE(p.shown("12 345 678"));
  EXPECT_TRUE(p.shown("Burns in 10:00"));
  EXPECT_TRUE(p.shown("They tap add, choose code, and type these."));
  p.press("They read you a code");
  EXPECT_EQ(p.pairPages, 1);
  EXPECT_GE(p.port->refreshed, 1) << "the contacts are read again when the pair page closes";
  velmo::loc::setDesktopFlag(false);
}

TEST(MyVelmoPage, TheHandleCardLooksUpATypedNameAndTheRowOpensTheHandlePage) {
  velmo::loc::setDesktopFlag(true);
  AddressPage p;
  EXPECT_TRUE(p.shown("A public handle"));
  p.press("A public handle");
  EXPECT_EQ(p.handlePages, 1);
  p.press(kHandle);
  p.press("name");
  for (char c : std::string("alice")) p.host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  p.host.settle();
  p.press("Find them");
  EXPECT_EQ(p.port->added, std::vector<std::string>{"@alice"});
  EXPECT_TRUE(p.shown("Looking\xE2\x80\xA6")) << "busy while the look-up runs";
  p.port->addAnswer.complete({.message = "Nobody has claimed @alice", .added = false});
  p.host.settle();
  EXPECT_TRUE(p.shown("Find them"));
  EXPECT_EQ(p.toasts, std::vector<std::string>{"Nobody has claimed @alice"});
  velmo::loc::setDesktopFlag(false);
}
