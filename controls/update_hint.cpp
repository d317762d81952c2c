#include "controls/update_hint.h"

#include <utility>

#include "controls/announce.h"
#include "controls/motion_theme.h"
#include "controls/swaps.h"
#include "controls/update_card.h"
#include "controls/theme.h"
#include "l10n/app_locale.h"
#include "l10n/l10n.h"
#include "runtime/not_yet.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/clipboard.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

// The update check of the tools until it is built: nothing to offer, nothing
// checked, so the hint stays empty.
class NotYetUpdateNotice final : public UpdateNotice, public rt::NotYet {
 public:
  NotYetUpdateNotice() : rt::NotYet("UpdateNotice") {}
  std::optional<std::string> shown() override {
    asked("shown");
    return std::nullopt;
  }
  void check() override { asked("check"); }
  rt::Task<void> dismiss() override {
    asked("dismiss");
    co_return;
  }
  rt::Notifier& changes() override { return changes_; }
  std::string pageFor(const std::string&, bool) override {
    asked("pageFor");
    return {};
  }

 private:
  rt::Notifier changes_;
};

// The outside opening of the media layer until it is built: it opens nothing.
class NotYetOutsideOpener final : public OutsideOpener, public rt::NotYet {
 public:
  NotYetOutsideOpener() : rt::NotYet("OutsideOpener") {}
  rt::Task<bool> openOutside(std::string) override {
    asked("openOutside");
    co_return false;
  }
};

// The toast's face: the text on the raised surface.
constexpr double kToastRadius = 14;
constexpr double kToastText = 13.5;

void toastCopied(ui::BuildContext& ctx) {
  using namespace ui;
  OverlayState* overlay = Overlay::of(ctx, true);
  if (!overlay) return;
  const std::string text = loc::l10n().settingsLinkCopied();
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.border = Border::all(WremColors::line(), 1);
  d.borderRadius = BorderRadius::circular(kToastRadius);
  Text::Props t;
  t.text = text;
  t.style = WremType::sans({.size = kToastText, .weight = FontWeight::medium});
  ToastOptions o;
  o.content = make<Container>(
      {.padding = EdgeInsets::symmetric(16, 12), .decoration = d, .child = make<Text>(std::move(t))});
  o.announcement = text;
  o.life = Duration(WremTimings::toastLifeMs);
  o.top = WremMetrics::toastTop;
  o.sides = WremMetrics::toastSide;
  o.enter = Duration(WremTimings::toast().forwardMs);
  o.exit = Duration(WremTimings::toast().reverseMs);
  showToast(*overlay, std::move(o));
}

}  // namespace

std::shared_ptr<UpdateNotice>& updateNotice() {
  static auto* n = new std::shared_ptr<UpdateNotice>(std::make_shared<NotYetUpdateNotice>());
  return *n;
}

std::shared_ptr<OutsideOpener>& outsideOpener() {
  static auto* o = new std::shared_ptr<OutsideOpener>(std::make_shared<NotYetOutsideOpener>());
  return *o;
}

// ---- The hint's state -------------------------------------------------------------------------------------------

UpdateHintState::UpdateHintState(std::function<void()> changed) : notice_(updateNotice()) {
  if (notice_) noticeListen_ = rt::listen(notice_->changes(), std::move(changed));
  if (auto app = appSignals()) {
    appChanges_ = app->onChange([this] { poke(); });
    resumes_ = app->onResume([this] { poke(); });
  }
  poke();
}

UpdateHintState::~UpdateHintState() = default;

std::optional<std::string> UpdateHintState::shown() const {
  return notice_ ? notice_->shown() : std::nullopt;
}

std::string UpdateHintState::contentKey() const {
  const auto v = shown();
  return v ? "update-" + *v : "no-update";
}

rt::Task<void> UpdateHintState::dismiss() {
  auto n = notice_;
  if (!n) co_return;
  auto t = n->dismiss();
  co_await t;
}

void UpdateHintState::poke() {
  if (notice_) notice_->check();
}

// ---- The hint as drawn ------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> UpdateHint::createState() const { return std::make_unique<UpdateHintView>(); }

void UpdateHintView::initState() {
  hint_ = std::make_unique<UpdateHintState>([this] {
    if (mounted()) setState();
  });
}

void UpdateHintView::dispose() {
  alive_.reset();
  hint_.reset();
}

ui::El UpdateHintView::build(ui::BuildContext&) {
  using namespace ui;
  const auto version = hint_->shown();
  El content;
  if (version) {
    std::weak_ptr<const void> alive = alive_;
    content = make<UpdateCard>(hint_->contentKey(),
                               {.version = *version,
                                .onOpen = [this, alive] {
                                  if (alive.lock() && mounted())
                                    rt::detach(openDownloadPage(context(), alive), "download page");
                                },
                                .onDismiss = [this, alive] {
                                  if (alive.lock() && hint_) rt::detach(hint_->dismiss(), "update dismiss");
                                }});
  } else {
    content = keyed(hint_->contentKey(), sizedBox(1, 1));
  }
  return updateSwap(std::move(content));
}

ui::El updateSwap(ui::El child) {
  return ui::make<GrowSwap>({.child = std::move(child), .alignment = ui::Alignment::topCenter});
}

// ---- The download page ------------------------------------------------------------------------------------------

rt::Task<void> openDownloadPage(ui::BuildContext& ctx, std::weak_ptr<const void> alive) {
  auto notice = updateNotice();
  const std::string address = notice ? notice->pageFor(loc::currentLanguage(), ui::Platform::isDesktop()) : "";
  if (address.empty()) co_return;
  bool opened = false;
  if (auto opener = outsideOpener()) {
    auto t = opener->openOutside(address);
    try {
      opened = co_await t;
    } catch (...) {
      opened = false;
    }
  }
  if (opened) co_return;
  ui::clipboard::setText(address);
  if (alive.lock() && ctx.mounted()) toastCopied(ctx);
}

}  // namespace velmo::controls
