#include "screens/home_model.h"

#include "ui/focus.h"

namespace velmo::screens {

bool HomeModel::pick(WremTab t) {
  if (t == tab_) return false;
  direction_ = wide::tabIndex(tab_) < wide::tabIndex(t) ? 1 : -1;
  tab_ = t;
  built_.insert(t);
  arrived_ = t;
  return true;
}

bool HomeModel::back() {
  if (popAllowed()) return false;
  pick(WremTab::chats);
  return true;
}

bool takesPaste(const ui::KeyEvent& e, const PasteFacts& f) {
  if (e.action != ui::KeyAction::down || !ui::isPasteKey(e)) return false;
  if (!f.onScreen || f.locked) return false;
  if (f.tab != WremTab::tools) return false;
  if (f.typing) return false;
  if (!f.homePageCurrent) return false;
  if (f.paneDepth != 0 && !f.toolPageInFront) return false;
  return true;
}

PasteOutcome pasteOutcome(std::size_t regularFiles) {
  if (regularFiles == 0) return PasteOutcome::picture;
  return regularFiles == 1 ? PasteOutcome::oneFile : PasteOutcome::oneFileAtATime;
}

}  // namespace velmo::screens
