#pragma once
// Sharing the own invite: the serving identity's share link once it has an
// onion address (readyInvite, also what the public-handle claim publishes),
// and the message that carries the link in its web form with where to get the
// application (inviteShareText). The desktop program offers no share sheet:
// shareInviteText and shareInvite answer false there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::contacts {

inline constexpr std::int64_t kReadyInviteWaitMs = 90'000;

// What sharing reads of the session, the invite links and the tools.
class InviteShareNeeds {
 public:
  virtual ~InviteShareNeeds() = default;
  // A computer linked to the user's phone (its invites stay on the phone).
  virtual bool linkedComputer() = 0;
  // The serving identity's onion address ("" while there is none yet).
  virtual std::string sessionOnion() = 0;
  // Listens to the application state's changes; the subscription ends it.
  virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  // The serving identity's share link (sessionInvite of the invite links);
  // it may be made first, so it is awaited.
  virtual rt::Task<std::string> sessionInvite() = 0;
  // The web form of a share link, or none when it has no web form.
  virtual std::optional<std::string> webInviteOf(const std::string& link) = 0;
  virtual bool isV4Link(const std::string& link) = 0;
  // The download page for the current interface language (downloadPageFor).
  virtual std::string downloadPage() = 0;
};

// Until the invite links and the state are wired: every call says so once; no
// onion address and no link (so readyInvite answers none), no web form, no
// version 4 link, no download page.
std::shared_ptr<InviteShareNeeds> notYetInviteShareNeeds();

// The serving identity's share link, waiting at most waitMs for its onion
// address; none on a linked computer, on time-out, or when the link is not a
// share link.
rt::Task<std::optional<std::string>> readyInvite(std::shared_ptr<InviteShareNeeds> needs,
                                                 std::int64_t waitMs = kReadyInviteWaitMs);

// The message that carries the link: the web form when there is one, and the
// "needs a newer version" line for a version 4 link.
std::string inviteShareText(InviteShareNeeds& needs, const std::string& ownName, const std::string& link);

// The share sheet and sharing from a screen: the desktop program offers
// neither and answers false.
bool shareInviteText(const std::string& text, const std::string& subject);
rt::Task<bool> shareInvite();

}  // namespace velmo::contacts
