#pragma once
// The pair-code views over the running program: the process's registry of
// sharing runs under the serving container (the vault's while it is open,
// else the session's own container), fresh joining runs over the pair calls
// the contacts layer chooses, the clipboard that clears itself and the toasts.
#include <memory>

#include "controls/pair_code_panel.h"
#include "ui/element.h"

namespace velmo::app {

std::shared_ptr<controls::PairViews> pairViews();

// The pair-code page, ready to push (on "Enter one" with joinFirst).
ui::El pairCodePage(bool joinFirst);

}  // namespace velmo::app
