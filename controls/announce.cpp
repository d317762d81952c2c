#include "controls/announce.h"

#include "runtime/loop.h"

#include "l10n/l10n.h"
#include "runtime/not_yet.h"
#include "ui/a11y.h"
#include "ui/navigator.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

class ToolkitAnnouncer final : public Announcer {
 public:
  void announce(ui::View& view, const std::string& text, ui::TextDirection) override { ui::a11y::announce(view, text); }
};

class NotYetAppSignals final : public AppSignals, public rt::NotYet {
 public:
  NotYetAppSignals() : rt::NotYet("AppSignals") {}
  // Whether the lock is up decides what may be spoken: closed until known.
  bool locked() override {
    asked("locked");
    return true;
  }
  std::optional<bool> resumed() override {
    asked("resumed");
    return std::nullopt;
  }
  rt::Subscription onChange(std::function<void()>) override {
    asked("onChange");
    return {};
  }
  rt::Subscription onResume(std::function<void()>) override {
    asked("onResume");
    return {};
  }
};

}  // namespace

std::function<void()> AppSignals::closeOnLock(std::function<void()> closer) {
  auto held = std::make_shared<std::function<void()>>(std::move(closer));
  auto runOnce = [held] {
    if (!*held) return;
    auto fn = std::move(*held);
    *held = nullptr;
    fn();
  };
  if (locked()) {
    rt::post(runOnce);
    return [held] { *held = nullptr; };
  }
  auto sub = std::make_shared<rt::Subscription>();
  *sub = onChange([this, runOnce, held] {
    if (!*held || !locked()) return;
    runOnce();
  });
  return [held, sub] {
    *held = nullptr;
    *sub = {};
  };
}

std::shared_ptr<Announcer>& announcer() {
  static auto* a = new std::shared_ptr<Announcer>(std::make_shared<ToolkitAnnouncer>());
  return *a;
}

std::shared_ptr<AppSignals>& appSignals() {
  static auto* s = new std::shared_ptr<AppSignals>(std::make_shared<NotYetAppSignals>());
  return *s;
}

void sayOnce(ui::BuildContext& ctx, const std::string& text) {
  ui::View* view = ctx.view();
  if (!view || text.empty()) return;
  if (auto a = announcer()) a->announce(*view, text, ui::directionOf(ctx));
}

void sayArrivals(ui::BuildContext& ctx, int count) {
  if (count <= 0) return;
  const ui::ScreenInfo* screen = ui::maybeScreenInfoOf(ctx);
  if (!screen || !screen->accessibleNavigation) return;
  const auto signals = appSignals();
  if (!signals || signals->locked()) return;
  if (signals->resumed() == false) return;
  if (const ui::Route* route = ui::routeOf(ctx); route && !route->isCurrent()) return;
  sayOnce(ctx, loc::l10n().a11yNewMessages(count));
}

}  // namespace velmo::controls
