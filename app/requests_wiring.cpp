#include "app/requests_wiring.h"

#include <stdexcept>
#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/session.h"
#include "app/home_wiring.h"
#include "app/root_nav.h"
#include "contacts/accept.h"
#include "contacts/scam_prefs.h"
#include "contacts/vouch_text.h"
#include "controls/motion.h"
#include "controls/sheet.h"
#include "controls/toast.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

db::SessionPtr requestsSession() {
  db::SessionPtr s = db::currentSession();
  if (!s) throw std::logic_error("no database session");
  return s;
}

// The app lock as the pages test it: not loaded counts as shut; on (or unreadable) and locked is locked.
bool requestsQuiet() {
  const LockFacts f = ports().lock->lockFacts();
  if (!f.loaded) return true;
  return (f.enabled || f.unreadable) && f.locked;
}

rt::Subscription stateNotices(std::function<void()> changed) {
  auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(appState(), std::move(changed)));
  return rt::Subscription([handle] { handle->reset(); });
}

class AppRequestsNeighbours final : public screens::NeutralRequestsNeighbours {
 public:
  rt::Subscription listenState(std::function<void()> changed) override { return stateNotices(std::move(changed)); }
  rt::Task<void> refreshContacts() override { return appState().refreshContacts(); }
  bool quiet() override { return requestsQuiet(); }

  rt::Task<db::Rows> requestsInbox() override { return requestsSession()->requestsInbox(); }
  rt::Task<std::optional<std::string>> shieldLine(std::string id) override {
    db::SessionPtr s = requestsSession();
    std::optional<db::Row> row = co_await s->shownShieldFor(id);
    std::optional<contacts::ShieldFlag> flag = contacts::ShieldFlag::fromRow(row);
    if (!flag) co_return std::nullopt;
    co_return flag->line();
  }
  rt::Task<db::Rows> vouchesFor(std::string id) override { return requestsSession()->vouchesFor(id); }
  rt::Task<db::Rows> messagesFor(std::string id) override { return requestsSession()->messagesFor(id); }
  rt::Task<void> acceptRequest(std::string id) override { return requestsSession()->acceptRequest(id); }
  rt::Task<void> declineRequest(std::string id) override { return requestsSession()->declineRequest(id); }
  rt::Task<void> clearUnread(std::string id) override { return requestsSession()->clearUnread(id); }
  rt::Task<void> dismissShield(std::string id) override { return requestsSession()->dismissShield(id); }

  rt::Task<void> afterAccept(std::string id) override { return appState().contactsLayer().accepting().afterAccept(id); }
  // Until the contacts layer blocks everywhere (own devices, hellos, relays,
  // notifications), the row is marked blocked, which also drops what is
  // queued to the person, and the chat list reloads.
  rt::Task<void> block(std::string id) override {
    db::SessionPtr s = requestsSession();
    co_await s->setBlocked(id, true);
    co_await appState().refreshContacts();
  }
  std::string requestTitle(const std::string& id) override { return contacts::requestTitle(id); }
  std::string vouchNames(const std::vector<std::string>& names) override { return contacts::vouchNames(names); }
  std::function<void(const std::string&)> traceSteps(const std::string& label) override {
    auto steps = std::make_shared<contacts::TraceSteps>(label, appState().contactsLayer().ports().accept);
    return [steps](const std::string& step) { steps->step(step); };
  }
  void trace(const std::string& line) override { ports().platform->trace(line); }

  ui::El chatPage(const screens::RequestRow& row) override { return appHomeNeighbours()->chatPage(row.id); }
  void toast(ui::BuildContext& ctx, const std::string& text) override { controls::showWremToast(ctx, text); }
  rt::Task<bool> confirm(ui::BuildContext& ctx, screens::RequestConfirm w) override {
    return controls::showConfirmSheet(
        ctx, {.line = w.line, .title = w.title, .confirm = w.confirm, .rose = w.destructive, .shutOnLock = true});
  }
};

void openHomeChat(ui::BuildContext& ctx, const std::string& id) {
  rt::detach(wide::deskPusher(ctx)(controls::wremRoute(appHomeNeighbours()->chatPage(id)), id), "archived chat");
}

class AppArchivedNeighbours final : public screens::NeutralArchivedNeighbours {
 public:
  std::vector<screens::ListContact> contacts() override { return inputs().contacts; }
  std::optional<screens::ListDev> devRow() override { return inputs().devRow; }
  rt::Subscription listenState(std::function<void()> changed) override { return stateNotices(std::move(changed)); }
  bool quiet() override { return requestsQuiet(); }
  // Until the contacts layer's unarchive is served: the chat's archived
  // setting is cleared in the database that serves it, then the list reloads.
  rt::Task<void> unarchive(std::string id) override {
    db::SessionPtr s = requestsSession();
    co_await s->setArchived(id, false);
    co_await appState().refreshContacts();
  }
  void openChat(ui::BuildContext& ctx, const std::string& id) override { openHomeChat(ctx, id); }
  void openDevChat(ui::BuildContext& ctx, const std::string& id) override { openHomeChat(ctx, id); }

 private:
  static screens::HomeInputs inputs() {
    const AppState& s = appState();
    HomeFacts f;
    f.contacts = s.contacts;
    f.devRow = s.devRow;
    return homeInputsOf(f);
  }
};

}  // namespace

std::shared_ptr<screens::RequestsNeighbours> appRequestsNeighbours() {
  static auto* n = [] {
    auto made = std::make_shared<AppRequestsNeighbours>();
    std::weak_ptr<AppRequestsNeighbours> weak = made;
    screens::requestChatRoute() = [weak](const screens::RequestRow& row) -> ui::RoutePtr {
      auto held = weak.lock();
      if (!held) return controls::wremRoute(appHomeNeighbours()->chatPage(row.id));
      return screens::requestsChatRouteOf(held, row);
    };
    return new std::shared_ptr<screens::RequestsNeighbours>(made);
  }();
  return *n;
}

std::shared_ptr<screens::ArchivedNeighbours> appArchivedNeighbours() {
  static auto* n = new std::shared_ptr<screens::ArchivedNeighbours>(std::make_shared<AppArchivedNeighbours>());
  return *n;
}

ui::El appRequestsPage() { return ui::make<screens::RequestsScreen>({.n = appRequestsNeighbours()}); }
ui::El appArchivedPage() { return ui::make<screens::ArchivedScreen>({.n = appArchivedNeighbours()}); }

rt::Task<void> openRequestsFromNotice() {
  RootNavigatorState* root = rootNavigator();
  ui::NavigatorState* nav = wide::chatNavigator(root ? root->navigator() : nullptr);
  if (!nav) co_return;
  if (screens::backToRequests(nav)) co_return;
  co_await wide::chatPush(nav, controls::wremRoute(appRequestsPage()));
}

}  // namespace velmo::app
