#include "desktop/pass_screen.h"

namespace velmo::desktop {

const char* passFormName(PassForm f) {
  switch (f) {
    case PassForm::none: return "none";
    case PassForm::add: return "add";
    case PassForm::change: return "change";
    case PassForm::remove: return "remove";
  }
  return "none";
}

DesktopPassphraseState::DesktopPassphraseState(std::shared_ptr<PassphraseLock> lock) : lock_(std::move(lock)) {}
DesktopPassphraseState::~DesktopPassphraseState() = default;
rt::Task<void> DesktopPassphraseState::probe() { co_return; }
void DesktopPassphraseState::dispose() { shown_ = false; }
void DesktopPassphraseState::open(PassForm step) { form = step; }
rt::Task<void> DesktopPassphraseState::submit() { co_return; }
void DesktopPassphraseState::toggleShown() {}
std::optional<std::string> DesktopPassphraseState::newOk() const { return std::nullopt; }
std::unique_ptr<ui::StateBase> DesktopPassphraseScreen::createState() const { return nullptr; }

}  // namespace velmo::desktop
