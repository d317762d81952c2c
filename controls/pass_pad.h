#pragma once
// The entry control of the lock screens for PINs and passphrases (PassPad):
// in digit mode the PIN pad, in letters mode one obscured field with its own
// done button, and below either the small key that switches between the two.
// Like the PIN pad it keeps no entry of its own: the caller holds the entry,
// the mode, whether the entry may be submitted and whether input is taken.
// Every edit of the field passes PassFormatter, which keeps out what the lock
// engine cannot store.
#include <functional>
#include <memory>
#include <string>

#include "controls/lock_rules.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace velmo::controls {

struct PassPadMetrics {
  static constexpr double modeGap = 4;  // between the body and the mode key
  static constexpr double rowSide = 32;
  static constexpr double rowAbove = 8;
  static constexpr double doneGap = 10;
  static constexpr double boxMinHeight = 52;
  static constexpr double boxRadius = 14;
  static constexpr double boxBorder = 0.6;
  static constexpr double textSize = 17;
  static constexpr double letterSpacing = 2.0;
  static constexpr double cursorWidth = 2;
  static constexpr double innerSide = 16;
  static constexpr double innerAbove = 15;
  static constexpr double doneSide = 52;
  static constexpr double doneIcon = 26;
  static constexpr double donePressScale = 0.9;
  static constexpr double modeMinWidth = 64;
  static constexpr double modeMinHeight = 40;
  static constexpr double modeSide = 16;
  static constexpr double modeTextSize = 13;
  static constexpr double modeLetterSpacing = 1.2;
  static constexpr double modePressScale = 0.94;
};

// Rewrites an edit of the letters field: control characters dropped (the
// caret then after the last character); an edit refused when the cleaned text
// is not empty and the rules call it unusable or the engine will not take it.
struct PassFormatter {
  const LockRules* rules = nullptr;  // the installed rules when absent
  std::optional<ui::TextEditingValue> operator()(const ui::TextEditingValue& old,
                                                 const ui::TextEditingValue& next) const;
};

class PassPad final : public ui::StatefulElement {
 public:
  struct Props {
    bool letters = false;
    std::function<void(bool letters)> onMode;
    std::function<void(const std::string& digit)> onDigit;
    std::function<void()> onDelete;
    std::function<void(const std::string& text)> onChanged;  // the user's changes in letters mode
    std::string entry;  // the caller's entry: only its emptying is noticed
    std::function<void()> onSubmit;
    bool canSubmit = false;
    bool enabled = true;
    const LockRules* rules = nullptr;  // the installed rules when absent
  };
  explicit PassPad(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PassPadState final : public ui::State<PassPad> {
 public:
  void didUpdateElement(const PassPad& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // The enter step: only while enabled and submittable, submits and empties
  // the field without reporting it.
  void enter();
  // The mode key's action.
  void flip();
  ui::TextEditingController& field() { return field_; }
  ui::FocusNode& fieldFocus() { return focus_; }
  bool pinFocusAfterFrame() const { return pinFocusAfterFrame_; }

 private:
  ui::El lettersBody(ui::BuildContext& ctx);
  ui::TextEditingController field_;
  ui::FocusNode focus_{"passphrase"};
  bool pinFocusAfterFrame_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The small key under the pad: "123" in letters mode, "abc" in digit mode.
class PassModeKey final : public ui::StatelessElement {
 public:
  struct Props {
    bool letters = false;
    bool enabled = true;
    std::function<void()> onTap;
  };
  explicit PassModeKey(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
