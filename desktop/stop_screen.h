#pragma once
// The stop screen: the one centred message a start that cannot go on shows
// instead of the lock screen or the application. No controls; the process ends
// when the user closes the window.
#include <string>
#include <string_view>

#include "l10n/app_localizations.h"
#include "ui/element.h"

namespace velmo::desktop {

// Why the start stopped, in this order.
enum class DesktopStop { alreadyOpen, notYours, notPrivate, noMemory, failed };
const char* desktopStopName(DesktopStop reason);

// What a `failed` start was doing, so that its message fits the failure.
//   lock     the lock itself (the vault) could not be opened or used
//   files    opening the sealed files (the stage word "seal")
//   app      starting the application after the files opened (the stage word "app")
//   storage  settings and secrets would not be kept in the vault
//   strays   the data folder holds files but no "vault.kv"; they were left alone
enum class StopDetail { lock, files, app, storage, strays };
const char* stopDetailName(StopDetail detail);
// The detail of a start stage word: "seal" → files, "app" → app, "storage" →
// storage, "strays" → strays; anything else → lock.
StopDetail stopDetailOfStage(std::string_view stage);

// The message of a reason. Every reason but `failed` arises before the
// interface language is loaded and reads the English catalogue; `failed` reads
// the given (current) catalogue and its detail.
std::string desktopStopMessage(DesktopStop reason, StopDetail detail = StopDetail::lock);
std::string desktopStopMessage(const loc::AppLocalizations& current, DesktopStop reason,
                               StopDetail detail = StopDetail::lock);

// The whole screen tree for the reason (a root of its own, for deskRunApp).
class DesktopStopApp final : public ui::StatelessElement {
 public:
  explicit DesktopStopApp(DesktopStop reason, StopDetail detail = StopDetail::lock)
      : reason(reason), detail(detail) {}
  DesktopStop reason;
  StopDetail detail;
  ui::El build(ui::BuildContext& ctx) const override;
};

ui::El desktopStopApp(DesktopStop reason, StopDetail detail = StopDetail::lock);

}  // namespace velmo::desktop
