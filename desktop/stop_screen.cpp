#include "desktop/stop_screen.h"

#include "desktop/lock_screen.h"
#include "l10n/l10n.h"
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
  }
  return "lock";
}

StopDetail stopDetailOfStage(std::string_view stage) {
  if (stage == "seal") return StopDetail::files;
  if (stage == "app") return StopDetail::app;
  if (stage == "storage") return StopDetail::storage;
  if (stage == "strays") return StopDetail::strays;
  return StopDetail::lock;
}

std::string desktopStopMessage(const loc::AppLocalizations& current, DesktopStop reason, StopDetail detail) {
  const auto& en = loc::l10nDev();
  switch (reason) {
    case DesktopStop::alreadyOpen: return en.desktopAlreadyOpen();
    case DesktopStop::notYours: return en.desktopFolderNotYours();
    case DesktopStop::notPrivate: return en.desktopFolderNotPrivate();
    case DesktopStop::noMemory: return en.desktopNoMemoryFolder();
    case DesktopStop::failed: break;
  }
  switch (detail) {
    case StopDetail::files: return current.desktopStopFiles();
    case StopDetail::app: return current.desktopStopApp();
    case StopDetail::storage: return current.desktopStopStorage();
    case StopDetail::strays: return current.desktopStopStrays();
    case StopDetail::lock: break;
  }
  return current.desktopLockFailed();
}

std::string desktopStopMessage(DesktopStop reason, StopDetail detail) {
  return desktopStopMessage(loc::l10n(), reason, detail);
}

El DesktopStopApp::build(BuildContext&) const {
  const std::string message = desktopStopMessage(reason, detail);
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
  const bool english = reason != DesktopStop::failed;
  return lockui::frame(page, english ? std::optional<TextDirection>(TextDirection::ltr) : std::nullopt);
}

El desktopStopApp(DesktopStop reason, StopDetail detail) { return create<DesktopStopApp>(reason, detail); }

}  // namespace velmo::desktop
