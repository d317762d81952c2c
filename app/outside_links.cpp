#include "app/outside_links.h"

#include <string_view>
#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/bidi_marks.h"
#include "app/db/link_kin_rows.h"
#include "app/db/session.h"
#include "app/links.h"
#include "l10n/l10n.h"
#include "runtime/error_type.h"
#include "runtime/not_yet.h"

namespace velmo::app {
namespace {

// One link opened twice within this span is taken once (the lock guard's span).
constexpr std::int64_t kOutsideSameLinkMs = 2000;

// Whether s ends in one percent-encoded tab, line feed, carriage return or space.
bool outsideEncodedSpaceAtEnd(std::string_view s) {
  if (s.size() < 3 || s[s.size() - 3] != '%') return false;
  const char a = s[s.size() - 2], b = s[s.size() - 1];
  if (a == '2') return b == '0';
  if (a != '0') return false;
  return b == '9' || b == 'A' || b == 'a' || b == 'D' || b == 'd';
}

std::string outsideTrimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The stand-in for the link text's taker until it lands with the controls.
class AskingLinkTaker final : public OutsideLinkTaker, public rt::NotYet {
 public:
  explicit AskingLinkTaker(std::shared_ptr<LinkTakerHost> host)
      : rt::NotYet("OutsideLinkTaker"), host_(std::move(host)) {}

  rt::Task<std::optional<std::string>> takeOutsideLink(std::string text, std::string ownId) override {
    asked("takeOutsideLink");
    const auto& l = loc::l10n();
    auto found = host_->firstVelmoLink(outsideTrimmed(text));
    if (!found) co_return l.velmoLinkTextThatLinkIsNot();
    const std::string link = *found;
    const bool room = host_->roomIdOf(link).has_value();
    std::string id;
    if (!room) {
      auto parts = host_->linkPartsOf(link);
      if (parts) id = (*parts)["id"];
      if (id.empty()) co_return l.velmoLinkTextThatLinkIsNot();
    }
    if (host_->locked()) co_return std::nullopt;
    if (host_->linkedComputer()) co_return l.linkedLinkOnPhone();
    // A room is joined only after its preview, which is not here yet.
    if (room) co_return std::nullopt;

    bool go = id == ownId;
    if (!go) {
      auto kinTask = host_->linkKinOf(link);
      const contacts::KinAnswer kin = co_await kinTask;
      if (!host_->onScreen() || host_->locked()) co_return std::nullopt;
      switch (kin.kin) {
        case contacts::LinkKin::stranger: {
          auto asking = askAdd(id, std::nullopt);
          go = co_await asking;
          break;
        }
        case contacts::LinkKin::kept:
          co_return l.velmoLinkTextYouAlreadyHave(db::unmarked(kin.text));
        case contacts::LinkKin::verified:
          // Nothing is added; the notice sheet comes with the link text, its
          // line is the answer meanwhile.
          co_return l.appLinkWordsVerified(id);
        case contacts::LinkKin::otherKey:
          co_return l.appLinkWordsTaken(id);
        case contacts::LinkKin::claimed:
          go = true;  // the intake asks the take-name sheet itself
          break;
        case contacts::LinkKin::lookalike: {
          auto asking = askAdd(id, l.velmoLinkTextSomeoneElse(id));
          go = co_await asking;
          break;
        }
      }
    }
    if (!go || host_->locked()) co_return std::nullopt;
    auto handling = host_->handleWremUri(link);
    std::string answer = co_await handling;
    co_return answer;
  }

 private:
  rt::Task<bool> askAdd(std::string id, std::optional<std::string> line) {
    const auto& l = loc::l10n();
    const std::string name = db::unmarked(id);
    auto sheet = host_->confirm(l.velmoLinkTextAdd(name), line ? *line : l.velmoLinkTextThisIsAnInvite(name),
                                l.commonAdd(), l.homeNotNow());
    const bool yes = co_await sheet;
    co_return yes;
  }

  std::shared_ptr<LinkTakerHost> host_;
};

// ---- Over the application state -----------------------------------------------------------------------------------

class StateOutsideLinkHost final : public OutsideLinkHost {
 public:
  explicit StateOutsideLinkHost(AppState& app) : app_(app) {}
  bool locked() override { return app_.ports().lock->lockShut(); }
  void afterUnlock(std::function<void()> fn) override { app_.ports().lock->afterUnlock(std::move(fn)); }
  rt::Task<void> bootSettled() override {
    if (settled()) return rt::ready();
    rt::Completer<void> done;
    auto id = std::make_shared<rt::ListenerId>();
    *id = app_.addListener([this, done, id] {
      if (!settled() || done.isCompleted()) return;
      done.complete();
      app_.removeListener(*id);
    });
    return done.task();
  }
  bool rootMounted() override { return app_.ports().basics->rootMounted(); }
  std::string sessionId() override { return app_.ports().containers->sessionId(); }
  void sayLinkResult(const std::string& text) override {
    if (text.empty() || !rootMounted()) return;
    app_.ports().overlays->showToast(text);
  }
  rt::Task<void> refreshContacts() override { return app_.refreshContacts(); }
  void notifyListeners() override { app_.notifyListeners(); }
  void trace(const std::string& line) override { app_.ports().platform->trace(line); }

 private:
  // The boot has finished or failed (a stuck boot counts as failed).
  bool settled() const { return app_.booted || app_.bootError.has_value() || app_.bootStuck; }
  AppState& app_;
};

class StateLinkTakerHost final : public LinkTakerHost {
 public:
  StateLinkTakerHost(AppState& app, AppLinks& links, std::shared_ptr<contacts::LinkKinds> kinds,
                     std::shared_ptr<contacts::IntakeNeeds> needs)
      : app_(app), links_(links), kinds_(std::move(kinds)), needs_(std::move(needs)) {}
  bool locked() override { return app_.ports().lock->lockShut(); }
  bool onScreen() override { return app_.ports().basics->rootMounted(); }
  bool linkedComputer() override { return app_.ports().devices->linkedDevice(); }
  rt::Task<bool> confirm(std::string title, std::string line, std::string yes, std::string keep) override {
    return app_.ports().overlays->confirmSheet(std::move(title), std::move(line), std::move(yes), std::move(keep));
  }
  std::optional<std::string> firstVelmoLink(const std::string& text) override {
    if (auto link = needs_->firstVelmoLink(text)) return link;
    // Until rooms find links in texts, a text that is one app link is the link.
    if (text.rfind("velmo://", 0) == 0 && text.find_first_of(" \t\r\n") == std::string::npos) return text;
    return std::nullopt;
  }
  std::optional<std::string> roomIdOf(const std::string& link) override { return needs_->roomIdOf(link); }
  std::optional<contacts::LinkFields> linkPartsOf(const std::string& link) override {
    return kinds_->linkPartsOf(link);
  }
  rt::Task<contacts::KinAnswer> linkKinOf(std::string link) override { return kinds_->linkKinOf(std::move(link)); }
  rt::Task<std::string> handleWremUri(std::string link) override { return links_.handleWremUri(std::move(link)); }

 private:
  AppState& app_;
  AppLinks& links_;
  std::shared_ptr<contacts::LinkKinds> kinds_;
  std::shared_ptr<contacts::IntakeNeeds> needs_;
};

class SessionKinRows final : public contacts::KinRows {
 public:
  rt::Task<db::Rows> contactsNamedWith(std::string text) override {
    auto t = db::contactsNamedWith(db::currentSession(), std::move(text));
    co_return co_await t;
  }
};

}  // namespace

std::string outsideLinkText(const std::string& uri) {
  std::string_view s = uri;
  while (outsideEncodedSpaceAtEnd(s)) s.remove_suffix(3);
  return std::string(s);
}

std::shared_ptr<OutsideLinkTaker> askingLinkTaker(std::shared_ptr<LinkTakerHost> host) {
  return std::make_shared<AskingLinkTaker>(std::move(host));
}

// ---- OutsideLinks -------------------------------------------------------------------------------------------------

OutsideLinks::OutsideLinks(std::shared_ptr<OutsideLinkHost> host, std::shared_ptr<OutsideLinkTaker> taker)
    : host_(std::move(host)), taker_(std::move(taker)) {}

OutsideLinks::~OutsideLinks() { *alive_ = false; }

bool OutsideLinks::justRan(const std::string& key) {
  const std::int64_t now = rt::appClock().monoMs();
  if (lastRun_ && lastRun_->first == key && now - lastRun_->second < kOutsideSameLinkMs) return true;
  lastRun_ = std::make_pair(key, now);
  return false;
}

rt::Task<void> OutsideLinks::outsideLink(std::string uri, std::string label) {
  if (host_->locked()) {
    // One slot: a newer link replaces the one still waiting.
    host_->trace(label + ": waits for the unlock");
    waiting_ = Waiting{std::move(uri), std::move(label)};
    if (!unlockAsked_) {
      unlockAsked_ = true;
      std::weak_ptr<bool> alive = alive_;
      host_->afterUnlock([this, alive] {
        auto live = alive.lock();
        if (!live || !*live) return;
        unlockAsked_ = false;
        if (!waiting_) return;
        Waiting w = std::move(*waiting_);
        waiting_.reset();
        if (justRan("link:" + w.uri)) return;
        rt::detach(take(std::move(w.uri), std::move(w.label)), "outside link");
      });
    }
    co_return;
  }
  if (justRan("link:" + uri)) co_return;
  auto taking = take(std::move(uri), std::move(label));
  co_await taking;
}

rt::Task<void> OutsideLinks::take(std::string uri, std::string label) {
  auto settling = host_->bootSettled();
  co_await settling;
  bool found = host_->rootMounted();
  for (int i = 0; !found && i < kOutsideRootTries; ++i) {
    auto nap = rt::sleepMs(kOutsideRootEveryMs);
    co_await nap;
    found = host_->rootMounted();
  }
  if (!found) {
    host_->trace(label + ": no screen to ask on, dropped");
    co_return;
  }
  std::optional<std::string> answer;
  bool failed = false;
  try {
    auto taking = taker_->takeOutsideLink(outsideLinkText(uri), host_->sessionId());
    answer = co_await taking;
  } catch (...) {
    host_->trace(label + ": not taken (" + rt::errorTypeName(std::current_exception()) + ")");
    failed = true;
  }
  if (failed) co_return;
  host_->trace(label + ": " + (answer ? *answer : std::string("not taken")));
  if (!answer) co_return;
  host_->sayLinkResult(*answer);
  try {
    auto refreshing = host_->refreshContacts();
    co_await refreshing;
  } catch (...) {
    host_->trace(label + ": chats not refreshed (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  host_->notifyListeners();
}

// ---- The process's ------------------------------------------------------------------------------------------------

std::shared_ptr<OutsideLinkHost> stateOutsideLinkHost(AppState& app) {
  return std::make_shared<StateOutsideLinkHost>(app);
}

std::shared_ptr<LinkTakerHost> stateLinkTakerHost(AppState& app, AppLinks& links,
                                                  std::shared_ptr<contacts::LinkKinds> kinds,
                                                  std::shared_ptr<contacts::IntakeNeeds> needs) {
  return std::make_shared<StateLinkTakerHost>(app, links, std::move(kinds), std::move(needs));
}

std::shared_ptr<contacts::LinkKinds> stateLinkKinds(std::shared_ptr<contacts::IntakeNeeds> needs, AppLinks& links) {
  // The intake's host lives as long as links.
  std::shared_ptr<contacts::IntakeHost> host(std::shared_ptr<void>(), &links.host());
  return std::make_shared<contacts::LinkKinds>(std::move(needs), std::move(host), std::make_shared<SessionKinRows>());
}

OutsideLinks& appOutsideLinks() { return appState().contactsLayer().outsideLinks(); }

}  // namespace velmo::app
