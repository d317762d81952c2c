// The address page's plain state over a fake port: the cards, the load once
// the onion address is known, copying the link and the handle, and the handle
// look-up with its busy flag on every way out.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
