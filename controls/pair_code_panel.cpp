#include "controls/pair_code_panel.h"

#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"

namespace velmo::controls {

std::string_view nameOf(PairLine line) {
  static constexpr std::string_view names[] = {
      "none",         "making",     "inviteNotReady", "unreached",  "failed",       "looking",    "nothingYet",
      "nothingAtCode", "waiting",   "stillWaiting",   "wrongTyped", "threeWrong",   "burned",     "ranOut",
      "tooManyTries", "unanswered", "oldCode",        "eightDigits", "notAdded"};
  return names[static_cast<int>(line)];
}

std::string_view nameOf(PairPhase phase) {
  static constexpr std::string_view names[] = {"idle", "making", "live", "matched", "adding", "added", "ended"};
  return names[static_cast<int>(phase)];
}

std::string pairLineText(PairLine line, bool panel, std::string_view torWait) {
  const auto& l = loc::l10n();
  switch (line) {
    case PairLine::none: return {};
    case PairLine::making: return l.pairCodePanelPuttingYourInviteIn();
    case PairLine::inviteNotReady: return l.pairCodePanelYourInviteIsNot();
    case PairLine::unreached: return torWait.empty() ? l.pairCodeUnreached() : std::string(torWait);
    case PairLine::failed: return l.pairCodeFailed();
    case PairLine::looking: return l.pairCodeLooking();
    case PairLine::nothingYet: return l.pairCodeNothingThereYetTrying();
    case PairLine::nothingAtCode: return l.pairCodeNothingAtThatCode();
    case PairLine::waiting: return panel ? std::string() : l.pairCodeWaitingForThem();
    case PairLine::stillWaiting: return l.pairCodeStillWaiting();
    case PairLine::wrongTyped: return l.pairCodePanelWrongTyped();
    case PairLine::threeWrong: return l.pairCodePanelThreeWrong();
    case PairLine::burned: return l.pairCodePanelBurned();
    case PairLine::ranOut: return l.pairCodeRanOut();
    case PairLine::tooManyTries: return l.pairCodeTooManyTries();
    case PairLine::unanswered: return l.pairCodeUnanswered();
    case PairLine::oldCode: return l.pairCodeOldCodeShown();
    case PairLine::eightDigits: return l.pairCodeEightDigits();
    case PairLine::notAdded: return panel ? l.pairCodePanelNotAdded() : l.pairCodeNotAdded();
  }
  return {};
}

std::string pairBurnsIn(std::int64_t secondsLeft) {
  if (secondsLeft < 0) secondsLeft = 0;
  return loc::l10n().pairCodePanelBurnsIn(loc::whole(secondsLeft / 60), loc::twoDigits(secondsLeft % 60));
}

}  // namespace velmo::controls
