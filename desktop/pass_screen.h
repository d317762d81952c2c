#pragma once
// The passphrase page: adds a passphrase to this computer's vault, changes it,
// or removes it so that the vault opens with the keyring of the computer
// account again. It works on a PassphraseLock and does not know whether that is
// the real lock or the decoy's rehearsal.
#include <memory>
#include <optional>
#include <string>

#include "desktop/computer_lock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace velmo::desktop {

enum class PassForm { none, add, change, remove };
const char* passFormName(PassForm f);

class DesktopPassphraseState : public rt::Notifier, public std::enable_shared_from_this<DesktopPassphraseState> {
 public:
  explicit DesktopPassphraseState(std::shared_ptr<PassphraseLock> lock);
  ~DesktopPassphraseState() override;

  // Asks whether the keyring seal works.
  rt::Task<void> probe();
  void dispose();
  bool shown() const { return shown_; }

  // Opens a step (none: back to the state view); every field emptied.
  void open(PassForm step);
  rt::Task<void> submit();
  void toggleShown();
  // The message of the new passphrase's check, none when it passes.
  std::optional<std::string> newOk() const;
  bool on() const { return lock_->on(); }

  PassForm form = PassForm::none;
  ui::SecretEditingController current, fresh, again;
  ui::FocusNode currentFocus{"current"}, newFocus{"new"}, againFocus{"repeat"};
  bool textShown = false;
  bool busy = false;
  bool sealWorks = false;
  std::optional<std::string> line;
  // The toast of the last success, for the page to show once.
  std::optional<std::string> toast;
  int toasts = 0;
  int focusAsks = 0;

 private:
  void say(std::string text);
  void done(std::string text);
  void changed();
  std::shared_ptr<PassphraseLock> lock_;
  bool shown_ = true;
};

class DesktopPassphraseScreen final : public ui::StatefulElement {
 public:
  explicit DesktopPassphraseScreen(std::shared_ptr<PassphraseLock> lock) : lock(std::move(lock)) {}
  std::shared_ptr<PassphraseLock> lock;
  std::unique_ptr<ui::StateBase> createState() const override;
};

ui::El buildPassView(ui::BuildContext& ctx, DesktopPassphraseState& state);

}  // namespace velmo::desktop
