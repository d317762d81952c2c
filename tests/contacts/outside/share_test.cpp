// Sharing the own invite: the wait for the onion address on the virtual
// clock, the share message's forms, and the desktop's missing share sheet.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/invite_share.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"

namespace velmo::contacts {
namespace {

class ShareFakeNeeds final : public InviteShareNeeds {
 public:
  bool linked = false;
  std::string onion;
  std::string invite = "velmo://share?v=4&i=abc";
  std::vector<std::function<void()>> listeners;
  int listening = 0;  // subscriptions still open

  bool linkedComputer() override { return linked; }
  std::string sessionOnion() override { return onion; }
  rt::Subscription listenState(std::function<void()> changed) override {
    listeners.push_back(std::move(changed));
    ++listening;
    return rt::Subscription([this] { --listening; });
  }
  rt::Task<std::string> sessionInvite() override { return rt::ready(invite); }
  std::optional<std::string> webInviteOf(const std::string& link) override {
    if (link.find('#') != std::string::npos) return std::nullopt;
    return "https://web.test/i#" + link.substr(std::string("velmo://share?").size());
  }
  bool isV4Link(const std::string& link) override { return link.find("v=4") != std::string::npos; }
  std::string downloadPage() override { return "https://get.test/de"; }

  // The state changed (every listener added so far hears it).
  void changed() {
    auto copy = listeners;
    for (auto& l : copy) l();
  }
};

TEST(ReadyInvite, GoesOnAsSoonAsTheOnionAppears) {
  rt::ScopedVirtualClock clock;
  auto needs = std::make_shared<ShareFakeNeeds>();
  auto t = readyInvite(needs);
  clock->advance(4'000);
  needs->changed();  // a change without an onion address does not end the wait
  clock->advance(1'000);
  EXPECT_FALSE(t.done());
  needs->onion = "abc.onion";
  needs->changed();
  clock->flush();
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), std::optional<std::string>("velmo://share?v=4&i=abc"));
  EXPECT_EQ(needs->listening, 0);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(ReadyInvite, NoOnionWithinTheWaitAnswersNone) {
  rt::ScopedVirtualClock clock;
  auto needs = std::make_shared<ShareFakeNeeds>();
  auto t = readyInvite(needs);
  clock->advance(89'999);
  EXPECT_FALSE(t.done());
  clock->advance(1);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), std::nullopt);
  EXPECT_EQ(needs->listening, 0);
  // An onion address that comes later changes nothing.
  needs->onion = "abc.onion";
  needs->changed();
  clock->flush();
}

TEST(ReadyInvite, AtOnce) {
  struct Case {
    const char* what;
    bool linked;
    std::string onion, invite;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"onion there", false, "abc.onion", "velmo://share?v=4&i=abc", "velmo://share?v=4&i=abc"},
      {"a linked computer", true, "abc.onion", "velmo://share?v=4&i=abc", std::nullopt},
      {"not a share link", false, "abc.onion", "error: no invite", std::nullopt},
      {"no link yet", false, "abc.onion", "", std::nullopt},
  };
  for (const auto& c : cases) {
    rt::ScopedVirtualClock clock;
    auto needs = std::make_shared<ShareFakeNeeds>();
    needs->linked = c.linked;
    needs->onion = c.onion;
    needs->invite = c.invite;
    auto t = readyInvite(needs);
    clock->flush();
    ASSERT_TRUE(t.done()) << c.what;
    EXPECT_EQ(t.get(), c.want) << c.what;
  }
}

TEST(InviteShareText, Forms) {
  const auto& l = loc::l10n();
  ShareFakeNeeds needs;
  const std::string page = "https://get.test/de";
  // A v4 link in its web form, with the newer-version line.
  EXPECT_EQ(inviteShareText(needs, "amber-fox-lake", "velmo://share?v=4&i=abc"),
            l.inviteShareText("amber-fox-lake", "https://web.test/i#v=4&i=abc", page) + "\n" + l.inviteNeeds06());
  // A v3 link in its web form, without it.
  EXPECT_EQ(inviteShareText(needs, "amber-fox-lake", "velmo://share?v=3&id=x"),
            l.inviteShareText("amber-fox-lake", "https://web.test/i#v=3&id=x", page));
  // A link the web form cannot carry goes as it is.
  EXPECT_EQ(inviteShareText(needs, "amber-fox-lake", "velmo://share?v=3&id=x#y"),
            l.inviteShareText("amber-fox-lake", "velmo://share?v=3&id=x#y", page));
  const std::string en = inviteShareText(needs, "amber-fox-lake", "velmo://share?v=3&id=x");
  EXPECT_EQ(en.rfind("Add me on Velmo. My name there is amber-fox-lake\n\nTap to add me:\n", 0), 0u) << en;
}

TEST(InviteShare, NoShareSheetOnTheDesktop) {
  EXPECT_FALSE(shareInviteText("text", "Add me on Velmo"));
  rt::ScopedVirtualClock clock;
  auto t = shareInvite();
  clock->flush();
  ASSERT_TRUE(t.done());
  EXPECT_FALSE(t.get());
}

}  // namespace
}  // namespace velmo::contacts
