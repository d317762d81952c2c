// The stand-ins of the home top's neighbours until each one lands.
#include <stdexcept>

#include "controls/count_badge.h"
#include "controls/motion.h"
#include "l10n/l10n.h"
#include "screens/home_ports.h"
#include "screens/home_top.h"

namespace velmo::screens {

namespace {

template <class T>
rt::Task<T> neutralTopAnswer(T v) {
  rt::Completer<T> c;
  c.complete(std::move(v));
  return c.task();
}

// A valve that never offers anything: with no route there is nothing to recover.
class NeutralValve final : public controls::ValvePort {
 public:
  controls::ValveCardStage stageFor(bool, bool, bool, bool, std::optional<std::int64_t>) const override {
    return controls::ValveCardStage::hidden;
  }
  void sawLink(bool) override {}
  bool busy() const override { return false; }
  void tryReconnect() override {}
  void tryRestart() override {}
};

const controls::StrokePaths& neutralInboxPaths() {
  static const auto p = controls::strokePaths({"M3 13l3-8h12l3 8v6H3z", "M3 13h5l1 2h6l1-2h5"});
  return p;
}

}  // namespace

HomeTopFacts NeutralHomeTop::facts() {
  HomeTopFacts f;
  f.link.kind = LinkLook::off;
  f.link.text = f.link.spoken = loc::l10n().appTorOff();
  return f;
}

controls::ValvePort& NeutralHomeTop::valve() {
  static auto* v = new NeutralValve();
  return *v;
}

rt::Task<void> NeutralHomeTop::setSendMode(std::string) {
  asked("setSendMode");
  rt::Completer<void> c;
  c.fail(std::make_exception_ptr(std::runtime_error("error: no route")));
  return c.task();
}

rt::Task<bool> NeutralHomeTop::openWifiSettings() {
  asked("openWifiSettings");
  return neutralTopAnswer(false);
}

rt::Task<void> NeutralHomeTop::switchToCheckIns() {
  asked("switchToCheckIns");
  rt::Completer<void> c;
  c.complete();
  return c.task();
}

rt::Task<bool> NeutralHomeTop::notificationsEnabled() {
  asked("notificationsEnabled");
  return neutralTopAnswer(true);
}

rt::Task<bool> NeutralHomeTop::openNotificationSettings() {
  asked("openNotificationSettings");
  return neutralTopAnswer(false);
}

rt::Task<bool> NeutralHomeTop::notifHintDismissed() {
  asked("notifHintDismissed");
  return neutralTopAnswer(false);
}

rt::Task<int> NeutralHomeTop::answerShotsCard(bool) {
  asked("answerShotsCard");
  return neutralTopAnswer(0);
}

ui::El NeutralHomeTop::bridgesPage() {
  asked("bridgesPage");
  return plainHomePage("Bridges", "");
}
ui::El NeutralHomeTop::transportPage() {
  asked("transportPage");
  return plainHomePage("Speed & privacy", "");
}
ui::El NeutralHomeTop::notificationsPage() {
  asked("notificationsPage");
  return plainHomePage("Notifications", "");
}
rt::Task<ui::El> NeutralHomeTop::linkedDevicesPage() {
  asked("linkedDevicesPage");
  return neutralTopAnswer(plainHomePage("Linked devices", ""));
}
ui::El NeutralHomeTop::notesPage() {
  asked("notesPage");
  return plainHomePage(loc::l10n().homeNoteToSelf(), "");
}
ui::El NeutralHomeTop::supportPin(std::int64_t count, std::function<void()> onTap) {
  return ui::make<HomePin>({.glyph = neutralInboxPaths(),
                            .title = loc::l10n().supportTitle(),
                            .line = "",
                            .trailing = ui::make<controls::CountBadge>(controls::CountBadge::forPin(count)),
                            .lit = count > 0,
                            .onTap = std::move(onTap)});
}
ui::RoutePtr NeutralHomeTop::supportRoute() {
  asked("supportRoute");
  return controls::wremRoute(plainHomePage(loc::l10n().supportTitle(), ""));
}

}  // namespace velmo::screens
