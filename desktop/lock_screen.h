#pragma once
// The desktop lock screen: the whole screen until the desktop vault is open.
// It finds out from the vault file how this computer is locked, opens a
// keyring-locked vault by itself, asks for the passphrase of a passphrase-locked
// one, and on a first run offers to keep the key with the computer account or to
// choose a passphrase of at least 12 characters. Every time the vault has been
// opened or created it calls the continuation it was given.
//
// DesktopLockState is the screen's state without elements (tests drive it
// directly); DesktopLockScreen draws it; DesktopLockApp is the root around it.
// The pieces at the end (titles, buttons) are shared with the passphrase page,
// which draws its fields with the same secret field.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/keyring.h"
#include "desktop/vault.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace velmo::desktop {

// The least number of code points of a new passphrase.
inline constexpr int kMinPassphrase = 12;
// Before this many milliseconds no spinner shows.
inline constexpr std::int64_t kLockSlowMs = 400;

enum class LockView { waiting, choose, newPass, pass, sealed };
const char* lockViewName(LockView v);

// The text of a passphrase field taken as a secret; the field's own buffer is
// zero-filled and the field emptied.
rt::SecureString takeField(ui::SecretEditingController& field);
// Zero-fills the field's text in place, then empties it.
void wipeField(ui::SecretEditingController& field);
// The field's text as a secret, the field left as typed.
rt::SecureString fieldSecret(const ui::SecretEditingController& field);
// The number of Unicode code points of a UTF-8 text.
std::size_t codePoints(std::string_view text);

class DesktopLockState : public rt::Notifier, public std::enable_shared_from_this<DesktopLockState> {
 public:
  DesktopLockState(DesktopVault& vault, std::function<void()> onOpened, SystemSeal& seal);
  ~DesktopLockState() override;

  // The start: reads the vault's lock kind, picks the view, starts the slow
  // timer, and asks the keyring (no vault) or opens a keyring vault (on the
  // next turn of the loop).
  void start();
  // The screen is gone: answers that arrive later change nothing.
  void dispose();
  bool shown() const { return shown_; }

  // The actions of the views.
  rt::Task<void> go();
  rt::Task<void> keepWithAccount();
  rt::Task<void> openSealed();
  void toNewPass();
  void back();
  void toggleShown();

  LockView view = LockView::waiting;
  ui::SecretEditingController pass, again;
  ui::FocusNode passFocus{"passphrase"}, againFocus{"repeat"};
  bool withBack = false;
  bool textShown = false;
  bool busy = false;
  bool slow = false;
  bool deadEnd = false;
  std::optional<std::string> line;
  // The keyring's own prompt window is open over Velmo.
  bool keyringAsks = false;
  // The line to show in place of the spinner or the message line: the
  // keyring's question while it asks and the screen waits for it.
  std::optional<std::string> askingLine() const;
  // Raised by one each time the passphrase field must take the focus.
  int focusAsks = 0;

  // Whether the spinner shows now.
  bool spinner() const { return slow && (busy || view == LockView::waiting); }

 private:
  rt::Task<void> ask();
  void say(std::string text);
  void failed(const char* area, std::exception_ptr error);
  void changed();

  DesktopVault& vault_;
  std::function<void()> onOpened_;
  SystemSeal& seal_;
  rt::Timer slowTimer_;
  rt::ListenerHandle asking_;
  bool shown_ = true;
};

// The lock screen (stateful): the three values the desktop entry gives.
class DesktopLockScreen final : public ui::StatefulElement {
 public:
  DesktopLockScreen(DesktopVault& vault, std::function<void()> onOpened, SystemSeal& seal)
      : vault(&vault), onOpened(std::move(onOpened)), seal(&seal) {}
  DesktopVault* vault;
  std::function<void()> onOpened;
  SystemSeal* seal;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The root of the screen tree while the vault is shut: the theme, the current
// interface language and the lock screen as its home.
class DesktopLockApp final : public ui::StatelessElement {
 public:
  DesktopLockApp(DesktopVault& vault, std::function<void()> onOpened, SystemSeal& seal)
      : vault(&vault), onOpened(std::move(onOpened)), seal(&seal) {}
  DesktopVault* vault;
  std::function<void()> onOpened;
  SystemSeal* seal;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The lock screen's look for one state (the screen's build).
ui::El buildLockView(ui::BuildContext& ctx, DesktopLockState& state);

// ---- Pieces shared with the passphrase page --------------------------------------------------------------------

namespace lockui {

struct Colors {
  ui::Color background, text, muted, accent, onAccent, border, error, field;
};
Colors colors();

// The frame of a root screen: the interface direction, the background, the
// safe area and the default text style. The direction follows the interface
// language unless one is given.
ui::El frame(ui::El child, std::optional<ui::TextDirection> direction = std::nullopt);
// A column at most 420 wide, centred on the page.
ui::El column(std::vector<ui::El> children);
// Serif italic 28, a heading.
ui::El title(std::string text);
ui::El body(std::string text);
ui::El small(std::string text);
// The message line: the text centred in the error colour, a live region;
// with no text an empty line 14 high.
ui::El messageLine(const std::optional<std::string>& text, bool still);
// The spinner line, 22 high, with the spinner only when `spinning`.
ui::El spinnerLine(bool spinning);

enum class Look { primary, outlined, quiet };
// A button; while inactive a primary button keeps its look and does nothing,
// a secondary one loses its action.
ui::El button(std::string label, std::function<void()> onTap, Look look, bool active);

// Cross-fades (and slides up from 2 % of the height) when the key changes;
// immediate with reduced motion.
ui::El switcher(ui::Key key, ui::El child, int ms, bool slide);

}  // namespace lockui

}  // namespace velmo::desktop
