#include "desktop/stop_screen.h"

#include "desktop/lock_screen.h"
#include "l10n/l10n.h"
#include "runtime/loop.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::desktop {

using namespace ui;

const char* desktopStopName(DesktopStop reason) {
  switch (reason) {
    case DesktopStop::alreadyOpen: return "alreadyOpen";
    case DesktopStop::notYours: return "notYours";
    case DesktopStop::notPrivate: return "notPrivate";
    case DesktopStop::noMemory: return "noMemory";
    case DesktopStop::failed: return "failed";
  }
  return "failed";
}

const char* stopDetailName(StopDetail detail) {
  switch (detail) {
    case StopDetail::lock: return "lock";
    case StopDetail::files: return "files";
    case StopDetail::app: return "app";
    case StopDetail::storage: return "storage";
    case StopDetail::strays: return "strays";
    case StopDetail::vaultNotFile: return "vaultNotFile";
    case StopDetail::notWritable: return "notWritable";
  }
  return "lock";
}

StopDetail stopDetailOfStage(std::string_view stage) {
  if (stage == "seal") return StopDetail::files;
  if (stage == "app") return StopDetail::app;
  if (stage == "storage") return StopDetail::storage;
  if (stage == "strays") return StopDetail::strays;
  if (stage == "vaultNotFile") return StopDetail::vaultNotFile;
  if (stage == "notWritable") return StopDetail::notWritable;
  return StopDetail::lock;
}

std::string desktopStopMessage(const loc::AppLocalizations& current, DesktopStop reason, StopDetail detail,
                               const std::string& path) {
  const auto& en = loc::l10nDev();
  switch (reason) {
    case DesktopStop::alreadyOpen: return en.desktopAlreadyOpen();
    case DesktopStop::notYours: return en.desktopFolderNotYours();
    case DesktopStop::notPrivate:
      if (detail == StopDetail::notWritable) return en.desktopFolderNotWritable(path);
      return en.desktopFolderNotPrivate();
    case DesktopStop::noMemory: return en.desktopNoMemoryFolder();
    case DesktopStop::failed: break;
  }
  switch (detail) {
    case StopDetail::files: return current.desktopStopFiles();
    case StopDetail::app: return current.desktopStopApp();
    case StopDetail::storage: return current.desktopStopStorage();
    case StopDetail::strays: return current.desktopStopStrays();
    // Found before the interface language is loaded: English.
    case StopDetail::vaultNotFile: return en.desktopStopVaultNotFile(path);
    case StopDetail::notWritable: return en.desktopFolderNotWritable(path);
    case StopDetail::lock: break;
  }
  return current.desktopLockFailed();
}

std::string desktopStopMessage(DesktopStop reason, StopDetail detail, const std::string& path) {
  return desktopStopMessage(loc::l10n(), reason, detail, path);
}

El DesktopStopApp::build(BuildContext&) const {
  const std::string message = desktopStopMessage(reason, detail, path);
  TextStyle style;
  style.fontSize = 15;
  style.height = 1.4;
  style.color = lockui::colors().text;
  Text::Props t;
  t.text = message;
  t.style = style;
  t.align = TextAlign::center;
  Semantics::Props live;
  live.liveRegion = true;
  live.label = message;
  live.excludeSemantics = true;
  live.child = make<Text>(std::move(t));
  ConstrainedBox::Props narrow;
  narrow.constraints = BoxConstraints{0, 420, 0, kInfinity};
  narrow.child = make<Semantics>(std::move(live));
  El page = padding(EdgeInsets::all(24), center(make<ConstrainedBox>(std::move(narrow))));
  // The English reasons read left to right whatever the interface language.
  const bool english = reason != DesktopStop::failed || detail == StopDetail::vaultNotFile;
  return lockui::frame(page, english ? std::optional<TextDirection>(TextDirection::ltr) : std::nullopt);
}

El desktopStopApp(DesktopStop reason, StopDetail detail, std::string path) {
  return create<DesktopStopApp>(reason, detail, std::move(path));
}

// ---- A data folder without its vault file ---------------------------------------------------------------------

const char* noVaultStepName(NoVaultChoice::Step step) {
  switch (step) {
    case NoVaultChoice::Step::told: return "told";
    case NoVaultChoice::Step::sure: return "sure";
    case NoVaultChoice::Step::clearing: return "clearing";
    case NoVaultChoice::Step::left: return "left";
  }
  return "told";
}

NoVaultChoice::NoVaultChoice(std::string dataDir, std::function<rt::Task<bool>()> startFresh)
    : dataDir(std::move(dataDir)), startFresh_(std::move(startFresh)) {}

void NoVaultChoice::askFresh() {
  if (step != Step::told && step != Step::left) return;
  step = Step::sure;
  notifyListeners();
}

void NoVaultChoice::back() {
  if (step != Step::sure) return;
  step = Step::told;
  notifyListeners();
}

rt::Task<void> NoVaultChoice::confirm() {
  if (step != Step::sure) co_return;
  auto self = shared_from_this();
  step = Step::clearing;
  notifyListeners();
  bool went = false;
  try {
    auto clearing = startFresh_();
    went = co_await clearing;
  } catch (...) {
    went = false;
  }
  if (went || !shown_) co_return;
  step = Step::left;
  notifyListeners();
}

std::string NoVaultChoice::message() const {
  const auto& en = loc::l10nDev();
  switch (step) {
    case Step::sure:
    case Step::clearing: return en.bootFailedStartFreshLineDesk();
    case Step::left: return en.desktopStopFreshLeft(dataDir);
    case Step::told: break;
  }
  return en.desktopStopNoVault(dataDir);
}

namespace {
class NoVaultElement final : public StatefulElement {
 public:
  explicit NoVaultElement(std::shared_ptr<NoVaultChoice> choice) : choice(std::move(choice)) {}
  std::shared_ptr<NoVaultChoice> choice;
  std::unique_ptr<StateBase> createState() const override;
};

class NoVaultState final : public State<NoVaultElement> {
 public:
  void initState() override {
    choice_ = element().choice;
    handle_ = rt::listen(*choice_, [this] {
      if (mounted()) setState();
    });
  }
  void dispose() override {
    handle_.reset();
    choice_->dispose();
  }
  El build(BuildContext& ctx) override {
    const auto& en = loc::l10nDev();
    const NoVaultChoice::Step step = choice_->step;
    std::weak_ptr<NoVaultChoice> weak = choice_;
    const std::string message = choice_->message();
    Semantics::Props live;
    live.liveRegion = true;
    live.label = message;
    live.excludeSemantics = true;
    live.child = lockui::body(message);
    std::vector<El> kids;
    const bool sure = step == NoVaultChoice::Step::sure || step == NoVaultChoice::Step::clearing;
    if (sure) kids.push_back(lockui::title(en.bootFailedStartFreshSureDesk()));
    kids.push_back(make<Semantics>(std::move(live)));
    if (sure) {
      const bool active = step == NoVaultChoice::Step::sure;
      kids.push_back(lockui::spinnerLine(!active));
      kids.push_back(lockui::button(
          en.bootFailedStartFreshYes(),
          [weak] {
            if (auto c = weak.lock()) rt::detach(c->confirm(), "start fresh");
          },
          lockui::Look::primary, active));
      kids.push_back(lockui::button(
          en.commonBack(),
          [weak] {
            if (auto c = weak.lock()) c->back();
          },
          lockui::Look::quiet, active));
    } else {
      kids.push_back(lockui::button(
          en.bootFailedStartFresh(),
          [weak] {
            if (auto c = weak.lock()) c->askFresh();
          },
          lockui::Look::outlined, true));
    }
    const bool still = motionStill(ctx);
    El page = lockui::switcher(Key(noVaultStepName(sure ? NoVaultChoice::Step::sure : step)),
                               lockui::column(std::move(kids)), still ? 0 : 240, true);
    return lockui::frame(page, TextDirection::ltr);
  }

 private:
  std::shared_ptr<NoVaultChoice> choice_;
  rt::ListenerHandle handle_;
};

std::unique_ptr<StateBase> NoVaultElement::createState() const { return std::make_unique<NoVaultState>(); }
}  // namespace

El noVaultApp(std::shared_ptr<NoVaultChoice> choice) { return create<NoVaultElement>(std::move(choice)); }

}  // namespace velmo::desktop
