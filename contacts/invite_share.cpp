#include "contacts/invite_share.h"

#include <utility>

#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"

namespace velmo::contacts {
namespace {

constexpr const char* kShareLinkStart = "velmo://share?";

class NotYetInviteShareNeeds final : public InviteShareNeeds, public rt::NotYet {
 public:
  NotYetInviteShareNeeds() : rt::NotYet("InviteShareNeeds") {}
  bool linkedComputer() override {
    asked("linkedComputer");
    return false;
  }
  std::string sessionOnion() override {
    asked("sessionOnion");
    return "";
  }
  rt::Subscription listenState(std::function<void()> /*changed*/) override {
    asked("listenState");
    return rt::Subscription();
  }
  rt::Task<std::string> sessionInvite() override {
    asked("sessionInvite");
    return rt::ready(std::string());
  }
  std::optional<std::string> webInviteOf(const std::string& /*link*/) override {
    asked("webInviteOf");
    return std::nullopt;
  }
  bool isV4Link(const std::string& /*link*/) override {
    asked("isV4Link");
    return false;
  }
  std::string downloadPage() override {
    asked("downloadPage");
    return "";
  }
};

}  // namespace

std::shared_ptr<InviteShareNeeds> notYetInviteShareNeeds() { return std::make_shared<NotYetInviteShareNeeds>(); }

rt::Task<std::optional<std::string>> readyInvite(std::shared_ptr<InviteShareNeeds> needs, std::int64_t waitMs) {
  // Invites stay on the phone a computer is linked to.
  if (needs->linkedComputer()) co_return std::nullopt;
  if (needs->sessionOnion().empty()) {
    rt::Completer<bool> came;
    InviteShareNeeds* n = needs.get();
    rt::Subscription listening = needs->listenState([n, came] {
      if (!n->sessionOnion().empty()) came.complete(true);
    });
    rt::Timer limit = rt::Timer::once(waitMs, [came] { came.complete(false); });
    auto waiting = came.task();
    const bool onion = co_await waiting;
    listening.cancel();
    limit.cancel();
    if (!onion) co_return std::nullopt;
  }
  auto making = needs->sessionInvite();
  std::string link = co_await making;
  if (link.rfind(kShareLinkStart, 0) != 0) co_return std::nullopt;
  co_return link;
}

std::string inviteShareText(InviteShareNeeds& needs, const std::string& ownName, const std::string& link) {
  const auto& l = loc::l10n();
  const std::string shown = needs.webInviteOf(link).value_or(link);
  std::string text = l.inviteShareText(ownName, shown, needs.downloadPage());
  if (needs.isV4Link(link)) text += "\n" + l.inviteNeeds06();
  return text;
}

bool shareInviteText(const std::string& /*text*/, const std::string& /*subject*/) {
  // The desktop program offers no share sheet.
  return false;
}

rt::Task<bool> shareInvite() {
  // Nor a share from a screen.
  co_return false;
}

}  // namespace velmo::contacts
