#pragma once
// The text field of secrets outside the lock pads (backup and restore
// passphrases, file passwords, the desktop vault passphrase, the notes export
// password): the label above a box holding the field and an eye that shows or
// hides the text. The text lives in the caller's secret controller only; it is
// drawn as bullets unless the caller says it is shown. Nothing rewrites what
// is typed (no smart dashes or quotes, shown or not), and a copy out of a
// shown secret goes to the clipboard that forgets it after a while, never to
// the plain one.
#include <functional>
#include <optional>
#include <string>

#include "controls/stroke_icon.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace velmo::controls {

struct SecretFieldMetrics {
  static constexpr double labelSize = 12;
  static constexpr double labelStart = 4;
  static constexpr double labelBelow = 6;
  static constexpr double boxMinHeight = 48;
  static constexpr double boxRadius = 12;
  static constexpr double boxBorder = 0.5;
  static constexpr double shownSize = 14;     // mono
  static constexpr double hiddenSize = 14.5;  // sans
  static constexpr double hintSize = 13.5;
  static constexpr double inner = 14;
  static constexpr double cursorWidth = 2;
  static constexpr double eyeWidth = 46;
  static constexpr double eyeHeight = 48;
  static constexpr double eyeSize = 19;
  static constexpr double eyeStroke = 1.6;
  static constexpr double eyePressScale = 0.95;
};

class SecretField final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;  // above the box when showLabel is set; always the field's name for screen readers
    ui::SecretEditingController* controller = nullptr;  // the caller's
    bool shown = false;
    std::function<void()> onToggle;  // the caller flips shown
    ui::TextInputAction action = ui::TextInputAction::done;
    std::function<void()> onSubmit;
    bool enabled = true;
    std::string hint;
    bool showLabel = true;
    ui::FocusNode* focusNode = nullptr;
    bool autofocus = false;
  };
  explicit SecretField(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;

  // The eye: open while hidden, crossed out while shown.
  static const StrokePaths& eyeOpen();
  static const StrokePaths& eyeCrossed();
  // The toggle's label while shown or hidden.
  static std::string toggleLabel(bool shown);
};

// Where a shown secret's copy goes (copySensitive unless a test replaces it).
std::function<void(std::string)>& secretCopySink();

}  // namespace velmo::controls
