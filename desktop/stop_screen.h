#pragma once
// The stop screen: the one centred message a start that cannot go on shows
// instead of the lock screen or the application. No controls; the process ends
// when the user closes the window.
//
// One stop offers a way on: a data folder that holds files but no "vault.kv"
// (the vault may have been moved away for a moment). Nothing is deleted unless
// the user chooses Start fresh and confirms it; then only what Velmo made goes.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "l10n/app_localizations.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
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
//   vaultNotFile  "vault.kv" is there but is no file that can be read (the path is named)
//   notWritable   (with notPrivate) the data folder cannot be written (the path is named)
enum class StopDetail { lock, files, app, storage, strays, vaultNotFile, notWritable };
const char* stopDetailName(StopDetail detail);
// The detail of a start stage word: "seal" → files, "app" → app, "storage" →
// storage, "strays" → strays; anything else → lock.
StopDetail stopDetailOfStage(std::string_view stage);

// The message of a reason. Every reason but `failed` arises before the
// interface language is loaded and reads the English catalogue; `failed` reads
// the given (current) catalogue and its detail.
// The details that name a path (vaultNotFile, notWritable) read it from `path`.
std::string desktopStopMessage(DesktopStop reason, StopDetail detail = StopDetail::lock,
                               const std::string& path = {});
std::string desktopStopMessage(const loc::AppLocalizations& current, DesktopStop reason,
                               StopDetail detail = StopDetail::lock, const std::string& path = {});

// The whole screen tree for the reason (a root of its own, for deskRunApp).
class DesktopStopApp final : public ui::StatelessElement {
 public:
  explicit DesktopStopApp(DesktopStop reason, StopDetail detail = StopDetail::lock, std::string path = {})
      : reason(reason), detail(detail), path(std::move(path)) {}
  DesktopStop reason;
  StopDetail detail;
  std::string path;
  ui::El build(ui::BuildContext& ctx) const override;
};

ui::El desktopStopApp(DesktopStop reason, StopDetail detail = StopDetail::lock, std::string path = {});

// The stop of a data folder that holds files but no vault file. It tells what
// is there and what is not, and offers Start fresh; a confirmed Start fresh
// runs the start's clear, which answers true when the start went on (its next
// screen replaces this one) and false when some of Velmo's files stayed.
class NoVaultChoice : public rt::Notifier, public std::enable_shared_from_this<NoVaultChoice> {
 public:
  enum class Step { told, sure, clearing, left };
  NoVaultChoice(std::string dataDir, std::function<rt::Task<bool>()> startFresh);

  void askFresh();  // told or left → sure
  void back();      // sure → told
  rt::Task<void> confirm();  // sure → clearing → (the start goes on) or left
  void dispose() { shown_ = false; }

  // The message of the step (English: the interface language is not loaded yet).
  std::string message() const;

  Step step = Step::told;
  const std::string dataDir;

 private:
  std::function<rt::Task<bool>()> startFresh_;
  bool shown_ = true;
};
const char* noVaultStepName(NoVaultChoice::Step step);

ui::El noVaultApp(std::shared_ptr<NoVaultChoice> choice);

}  // namespace velmo::desktop
