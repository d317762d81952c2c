#pragma once
// The update hint's state (the status-card slot that offers a newer version)
// and the opening of the download page. Its neighbours stand behind ports
// that the composition root fills: the process-wide update check
// (UpdateNotice, of the tools) and the opening of an address outside the
// application (OutsideOpener, of the media layer). Until they are built,
// stand-ins answer neutrally: the update check shows nothing and checks
// nothing, so the hint stays empty; the outside opening fails, so the
// download page's address goes to the clipboard.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

// The process-wide update check.
class UpdateNotice {
 public:
  virtual ~UpdateNotice() = default;
  // The newer version to offer, or none (only when loaded, switched on, newer
  // than the running version and not the one dismissed).
  virtual std::optional<std::string> shown() = 0;
  // Runs the check when it is due (it decides; cheap to call often).
  virtual void check() = 0;
  // Stores the offered version as dismissed and notifies.
  virtual rt::Task<void> dismiss() = 0;
  // Notifies on every change of what the check holds.
  virtual rt::Notifier& changes() = 0;
  // The download page's address for a language code, with "#computer" on the desktop.
  virtual std::string pageFor(const std::string& language, bool desktop) = 0;
};
std::shared_ptr<UpdateNotice>& updateNotice();

// Opens an address outside the application (the browser); true when it opened.
class OutsideOpener {
 public:
  virtual ~OutsideOpener() = default;
  virtual rt::Task<bool> openOutside(std::string address) = 0;
};
std::shared_ptr<OutsideOpener>& outsideOpener();

// The hint's decisions, kept apart from its drawing: it pokes the update
// check when made, on every change of the application's state and each time
// the application comes to the front; `changed` runs on each change of the
// notice (the hint rebuilds). Listening stops when it is destroyed.
class UpdateHintState {
 public:
  explicit UpdateHintState(std::function<void()> changed);
  ~UpdateHintState();
  UpdateHintState(const UpdateHintState&) = delete;
  UpdateHintState& operator=(const UpdateHintState&) = delete;

  // The version the card offers, or none (the empty one-unit box).
  std::optional<std::string> shown() const;
  // The content's key: "update-" and the version, or "no-update".
  std::string contentKey() const;
  // The card's "not now": the notice's dismiss.
  rt::Task<void> dismiss();
  void poke();

 private:
  std::shared_ptr<UpdateNotice> notice_;
  rt::ListenerHandle noticeListen_;
  rt::Subscription appChanges_, resumes_;
};

// The hint as drawn, a status card slot: while the update check offers a
// version, the update card for it (keyed "update-" and the version; opening
// it opens the download page, "not now" dismisses that version); otherwise an
// empty one-unit box keyed "no-update". The two grow in and out of each
// other (updateSwap). Its state (UpdateHintState) lives exactly as long as
// the element's.
class UpdateHint final : public ui::StatefulElement {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class UpdateHintView final : public ui::State<UpdateHint> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  const UpdateHintState& hint() const { return *hint_; }

 private:
  std::unique_ptr<UpdateHintState> hint_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How the hint's content changes: over 220 ms, ease-out cubic in and ease-in
// cubic out, each child fading and growing down from its top, the two stacked
// at the top centre; at once under reduced motion. The one place the hint's
// swap is made.
ui::El updateSwap(ui::El child);

// Opens the download page of the interface language (with "#computer" on the
// desktop) outside the application; when that fails, the address goes to the
// clipboard and, while `ctx` is still on screen (`alive` holds), the toast
// "Link copied" shows on its overlay.
rt::Task<void> openDownloadPage(ui::BuildContext& ctx, std::weak_ptr<const void> alive);

}  // namespace velmo::controls
