#pragma once
// Adding a person: the "Add someone" sheet and showAddContact, which carries
// out the choice once the sheet has closed, over the screen that opened it.
// The sheet offers three ways: paste what the other person gave (an invite
// link, an @handle or a room link), scan their code (only where there is a
// camera), or the own address page, which gathers every way of being added.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/link_follow.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/text_input.h"

namespace velmo::screens {

struct AddSheetMetrics {
  static constexpr double side = 20, top = 4, bottom = 22, gap = 8, gapWide = 18, title = 22, line = 13;
  static constexpr double field = 12, fieldPadX = 14, fieldPadY = 12, fieldRadius = 12;
  static constexpr double border = 0.5, borderFocused = 1, focusedAlpha = 0.7;
  static constexpr double addHeight = 46, addRadius = 23, addText = 14, addPress = 0.97, addBorder = 1;
  static constexpr double cardPad = 14, cardRadius = 14, cardIcon = 22, cardGap = 12, cardTitle = 14, cardLine = 12;
  static constexpr double chevron = 16, iconStroke = 1.8;
  static constexpr int lookMs = 200, shakeMs = 380, fieldMaxLines = 3;
};

// The sheet's answers, as it closes with them.
inline constexpr const char* kAddPaste = "paste";
inline constexpr const char* kAddScan = "scan";
inline constexpr const char* kAddMine = "mine";

// The sheet. It closes itself with one of the answers above; the pasted text
// stays in the controller, which the caller shares (the sheet's field still
// holds it while the sheet slides away).
class AddSheet final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<ui::TextEditingController> controller;
    bool scan = false;  // the scan control, where there is a camera
  };
  explicit AddSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// What showAddContact reaches.
class AddContactPort {
 public:
  virtual ~AddContactPort() = default;
  // This computer is linked to a phone, which adds people for it.
  virtual bool linkedComputer() = 0;
  // There is a camera to scan a code with.
  virtual bool camera() = 0;
  virtual void toast(const std::string& text) = 0;
  // Opens the own address page over ctx; completes when it closes.
  virtual rt::Task<void> openMyAddress(ui::BuildContext& ctx) = 0;
  // Warms the hellos' relay lane and opens the scan screen: the code read, or none.
  virtual rt::Task<std::optional<std::string>> scan(ui::BuildContext& ctx) = 0;
  // The text given to the link taking (a room link previews first; anything
  // else is added): the message for the user, or none.
  virtual rt::Task<std::optional<std::string>> take(controls::LinkPlace place, std::string text, bool scanned) = 0;
  virtual rt::Task<void> refreshContacts() = 0;
};

// Shows the sheet over ctx and carries out what was chosen at `place` (the
// caller's screen while it is there): the address page, the scan screen, or
// the pasted text taken, the contacts read again and the answer toasted.
rt::Task<void> showAddContact(ui::BuildContext& ctx, controls::LinkPlace place, std::shared_ptr<AddContactPort> port);

}  // namespace velmo::screens
