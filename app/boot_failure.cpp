#include "app/boot_failure.h"

#include "app/app_state.h"
#include "app/placeholders.h"
#include "app/ports.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::app {

using namespace ui;

BootFailureView bootFailureView(const std::string& failureText, bool withReopen) {
  const auto& l = loc::l10n();
  BootFailureView v;
  v.stuck = withReopen;
  v.title = l.bootFailedVelmoCouldNotStart();
  v.failureText = failureText;
  v.copyLabel = l.commonCopy();
  if (withReopen) {
    v.explanation = l.bootFailedKeysDidNotAnswerShown();
    v.mainLabel = l.bootFailedCloseAndReopen();
    v.secondaryTryAgain = l.commonTryAgain();
  } else {
    v.explanation = l.bootFailedThisIsAFault();
    v.mainLabel = l.commonTryAgain();
    v.stillStuckLine = l.bootFailedStillStuck();
    v.restoreLabel = l.bootFailedRestoreBackup();
    v.startFreshLabel = l.bootFailedStartFresh();
  }
  return v;
}

rt::Task<bool> confirmStartFresh(std::function<bool()> stillShown, std::function<rt::Task<void>()> startFresh) {
  const AppPorts& s = ports();
  const auto& l = loc::l10n();
  s.phoneHost->hapticTick();
  const std::string keep = l.commonCancel();
  auto first = s.overlays->confirmSheet(l.bootFailedStartFreshTitle(), l.bootFailedStartFreshLineShown(),
                                        l.bootFailedStartFreshNext(), keep);
  const bool go = co_await first;
  if (!go || !stillShown()) co_return false;
  auto second = s.overlays->confirmSheet(l.bootFailedStartFreshSureShown(), l.bootFailedStartFreshSureLine(),
                                         l.bootFailedStartFreshYes(), keep);
  const bool sure = co_await second;
  if (!sure || !stillShown()) co_return false;
  s.phoneHost->hapticHeavy();
  auto wiping = startFresh();
  co_await wiping;
  co_return true;
}

namespace {
class BootFailedState final : public State<BootFailedScreen> {
 public:
  void dispose() override { *alive_ = false; }

  El build(BuildContext&) override {
    const auto& p = element().props;
    const BootFailureView v = bootFailureView(p.failureText, p.actions.reopen.has_value());
    const PlainColors c = plainColors();
    std::vector<El> kids;
    kids.push_back(Spacer());
    kids.push_back(plainText(v.title, 24, true));
    kids.push_back(plainText(v.explanation, 15, false, c.muted));
    Container::Props box;
    box.padding = EdgeInsets::all(12);
    BoxDecoration d;
    d.border = Border::all(c.border, 1);
    d.borderRadius = BorderRadius::circular(10);
    d.color = c.surface;
    box.decoration = d;
    box.child = semanticsLabel(v.failureText, plainText(v.failureText, 13, false, c.text, true));
    kids.push_back(make<Container>(std::move(box)));
    const std::string copied = v.failureText;
    auto copy = plainButton(
        v.copyLabel, [copied] { ports().platform->setClipboard(copied); }, ButtonLook::text);
    if (v.stuck) {
      kids.push_back(center(plainButton(v.mainLabel, *p.actions.reopen)));
      FlexProps row;
      row.mainAxisAlignment = MainAxisAlignment::center;
      row.spacing = 8;
      row.children = {copy, plainButton(*v.secondaryTryAgain, p.actions.retry, ButtonLook::text)};
      kids.push_back(ui::Row(std::move(row)));
    } else {
      FlexProps row;
      row.mainAxisAlignment = MainAxisAlignment::center;
      row.spacing = 8;
      row.children = {copy, plainButton(v.mainLabel, p.actions.retry)};
      kids.push_back(ui::Row(std::move(row)));
      kids.push_back(plainText(*v.stillStuckLine, 14, false, c.muted));
      auto restore = p.actions.restore;
      kids.push_back(center(plainButton(
          *v.restoreLabel,
          [restore] {
            ports().phoneHost->hapticTick();
            if (restore) restore();
          },
          ButtonLook::outlined)));
      std::weak_ptr<bool> alive = alive_;
      auto fresh = p.actions.startFresh;
      kids.push_back(center(plainButton(
          *v.startFreshLabel,
          [alive, fresh] {
            if (!fresh) return;
            rt::detach(confirmStartFresh([alive] { return !alive.expired() && *alive.lock(); }, fresh),
                       "start fresh");
          },
          ButtonLook::text, c.rose)));
    }
    kids.push_back(Spacer());
    Container::Props page;
    page.color = c.background;
    FlexProps col;
    col.crossAxisAlignment = CrossAxisAlignment::stretch;
    col.spacing = 14;
    col.children = std::move(kids);
    page.child = padding(EdgeInsets::all(24), Column(std::move(col)));
    return make<Container>(std::move(page));
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace

std::unique_ptr<StateBase> BootFailedScreen::createState() const { return std::make_unique<BootFailedState>(); }

}  // namespace velmo::app
