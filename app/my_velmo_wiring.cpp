#include "app/my_velmo_wiring.h"

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/handle_wiring.h"
#include "app/own_avatar.h"
#include "app/pair_views_wiring.h"
#include "app/placeholders.h"
#include "contacts/handle_lookup.h"
#include "contacts/invite_links.h"
#include "controls/clip_drop.h"
#include "controls/motion.h"
#include "runtime/error_type.h"
#include "runtime/not_yet.h"
#include "screens/my_velmo_screen.h"
#include "ui/navigator.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

class AppMyVelmo final : public screens::MyVelmoPort, public rt::NotYet {
 public:
  AppMyVelmo() : rt::NotYet("MyVelmo") {}
  void note(std::string_view call) const { asked(call); }
  std::string sessionId() override { return servingId(); }
  std::string sessionOnion() override { return appState().myOnion; }
  // A failure is traced and passed on: the page loads again at the next notice.
  rt::Task<std::string> sessionInvite() override {
    std::string link;
    try {
      auto linking = appState().contactsLayer().invites().sessionInvite();
      link = co_await linking;
    } catch (...) {
      ports().platform->trace("address: no invite link yet (" + rt::errorTypeName(std::current_exception()) + ")");
      throw;
    }
    co_return link;
  }
  // The v4 link's QR form; the link itself where there is none.
  rt::Task<std::string> sessionInviteQr() override {
    std::optional<std::string> qr;
    try {
      auto reading = appState().contactsLayer().invites().myV4Invite(true);
      qr = co_await reading;
    } catch (...) {
    }
    if (qr && !qr->empty()) co_return *qr;
    auto linking = appState().contactsLayer().invites().sessionInvite();
    co_return co_await linking;
  }
  std::optional<std::string> myHandle() override { return appState().contactsLayer().handle().myHandle(); }
  std::optional<int> myAvatar() override {
    const std::optional<std::int64_t> v = ownAvatar().myAvatar();
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
  }
  void warmHelloLane() override { asked("warmHelloLane"); }
  rt::Task<void> refreshContacts() override { return appState().refreshContacts(); }
  std::optional<std::string> webInviteOf(const std::string& link) override { return contacts::webInviteOf(link); }
  std::optional<std::string> handleFromInput(const std::string& text) override {
    return contacts::handleFromInput(text);
  }
  rt::Task<screens::AddAnswer> addFrom(std::string text) override {
    auto adding = appState().contactsLayer().links().handleWremUriAdded(std::move(text));
    const contacts::LinkAnswer a = co_await adding;
    co_return screens::AddAnswer{.message = a.message, .added = a.added};
  }
  rt::Task<void> copySensitive(std::string text) override { return controls::copySensitive(std::move(text)); }
  rt::Subscription listenState(std::function<void()> changed) override {
    const rt::ListenerId id = appState().addListener(std::move(changed));
    return rt::Subscription([id] {
      if (AppState* s = currentAppState()) s->removeListener(id);
    });
  }
};

// Pushes a page of the address page and waits until it closes.
rt::Task<void> pushFromAddress(ui::BuildContext& ctx, ui::El page) {
  auto pushed = wide::deskPush(ctx, controls::wremRoute(std::move(page)));
  co_await pushed;
}

}  // namespace

ui::El myVelmoPage() {
  static auto* port = new std::shared_ptr<AppMyVelmo>(std::make_shared<AppMyVelmo>());
  return ui::make<screens::MyVelmoScreen>(
      {.port = *port,
       .toast = [](ui::BuildContext&, const std::string& text) { ports().overlays->showToast(text); },
       .openHandle = [](ui::BuildContext& ctx) -> rt::Task<void> { return pushFromAddress(ctx, handlePage()); },
       .openPairJoin = [](ui::BuildContext& ctx) -> rt::Task<void> {
         return pushFromAddress(ctx, pairCodePage(true));
       },
       .pairs = pairViews()});
}

}  // namespace velmo::app
