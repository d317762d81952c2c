#pragma once
// Links opened from outside the application: the launch link of the desktop
// program's command line and every later link the platform hands over. Each
// waits behind the app lock in one slot (a newer link replaces one still
// waiting), then for the boot to settle and for the root screen, and is then
// given to the link text's taker, which asks before anything is added and
// hands the link to the link intake.
//
// Until the link text arrives with the controls, a neutral taker stands in: it
// asks through the confirmation sheet before every add (the sheet's default
// answer is no), says when a contact is already there, and adds nothing over
// a name another key holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contacts/link_kinds.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::app {

class AppState;
class AppLinks;

// The root screen is looked for this many times, this far apart.
inline constexpr int kOutsideRootTries = 50;
inline constexpr std::int64_t kOutsideRootEveryMs = 100;

// The link's text without a trailing run of percent-encoded tabs, line feeds,
// carriage returns and spaces.
std::string outsideLinkText(const std::string& uri);

// The link text's decision on a link that did not come from the user's own
// hands: the message for the user, or none.
class OutsideLinkTaker {
 public:
  virtual ~OutsideLinkTaker() = default;
  virtual rt::Task<std::optional<std::string>> takeOutsideLink(std::string text, std::string ownId) = 0;
};

// What the neutral taker reads and asks.
class LinkTakerHost {
 public:
  virtual ~LinkTakerHost() = default;
  virtual bool locked() = 0;
  virtual bool onScreen() = 0;        // the root screen is there to ask on
  virtual bool linkedComputer() = 0;  // a computer linked to the user's phone
  // The confirmation sheet: true only when the confirm button was used.
  virtual rt::Task<bool> confirm(std::string title, std::string line, std::string confirm, std::string keep) = 0;
  virtual std::optional<std::string> firstVelmoLink(const std::string& text) = 0;
  virtual std::optional<std::string> roomIdOf(const std::string& link) = 0;
  virtual std::optional<contacts::LinkFields> linkPartsOf(const std::string& link) = 0;
  virtual rt::Task<contacts::KinAnswer> linkKinOf(std::string link) = 0;
  virtual rt::Task<std::string> handleWremUri(std::string link) = 0;
};

// The neutral taker over its host (says once that it stands in).
std::shared_ptr<OutsideLinkTaker> askingLinkTaker(std::shared_ptr<LinkTakerHost> host);

// What taking an outside link asks of the application state.
class OutsideLinkHost {
 public:
  virtual ~OutsideLinkHost() = default;
  virtual bool locked() = 0;
  // Runs fn after the next unlock.
  virtual void afterUnlock(std::function<void()> fn) = 0;
  // Completes when the boot has finished or failed; never fails.
  virtual rt::Task<void> bootSettled() = 0;
  virtual bool rootMounted() = 0;
  virtual std::string sessionId() = 0;
  virtual void sayLinkResult(const std::string& text) = 0;
  virtual rt::Task<void> refreshContacts() = 0;
  virtual void notifyListeners() = 0;
  virtual void trace(const std::string& line) = 0;
};

// AppStateContacts' outside links.
class OutsideLinks {
 public:
  OutsideLinks(std::shared_ptr<OutsideLinkHost> host, std::shared_ptr<OutsideLinkTaker> taker);
  ~OutsideLinks();

  // Takes a link opened from outside; label names where it came from in the
  // trace ("deep link (cold start)", "deep link"). Completes when the link has
  // been taken or put aside behind the lock.
  rt::Task<void> outsideLink(std::string uri, std::string label);

  // Whether a link waits behind the lock (tests).
  bool waiting() const { return waiting_.has_value(); }

 private:
  struct Waiting {
    std::string uri, label;
  };
  rt::Task<void> take(std::string uri, std::string label);
  bool justRan(const std::string& key);

  std::shared_ptr<OutsideLinkHost> host_;
  std::shared_ptr<OutsideLinkTaker> taker_;
  std::optional<Waiting> waiting_;
  bool unlockAsked_ = false;
  std::optional<std::pair<std::string, std::int64_t>> lastRun_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The hosts over the application state and its link intake.
std::shared_ptr<OutsideLinkHost> stateOutsideLinkHost(AppState& app);
std::shared_ptr<LinkTakerHost> stateLinkTakerHost(AppState& app, AppLinks& links,
                                                  std::shared_ptr<contacts::LinkKinds> kinds,
                                                  std::shared_ptr<contacts::IntakeNeeds> needs);
// The link kinds over the intake's needs and host (links must outlive them)
// and the session's contact rows.
std::shared_ptr<contacts::LinkKinds> stateLinkKinds(std::shared_ptr<contacts::IntakeNeeds> needs, AppLinks& links);

// The process's outside links: those of the state's contacts layer, over its
// link intake (one intake serialises per id) and the neutral taker.
OutsideLinks& appOutsideLinks();

}  // namespace velmo::app
