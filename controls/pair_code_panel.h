#pragma once
// What the pair-code views show of a pair run: its phase and its status
// line, and the words of each line on the sharing panel and on the joining
// side.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::controls {

enum class PairPhase { idle, making, live, matched, adding, added, ended };

// The status line a run shows (its words differ between the two sides).
enum class PairLine {
  none,
  making,
  inviteNotReady,
  unreached,
  failed,
  looking,
  nothingYet,
  nothingAtCode,
  waiting,
  stillWaiting,
  wrongTyped,
  threeWrong,
  burned,
  ranOut,
  tooManyTries,
  unanswered,
  oldCode,
  eightDigits,
  notAdded,
};
std::string_view nameOf(PairLine line);
std::string_view nameOf(PairPhase phase);

// The words of a line: `panel` for the sharing panel, else the joining side;
// `torWait` is the wait notice for the send route while Tor is not up (empty
// when none), which takes the place of the relays line. Empty: no line.
std::string pairLineText(PairLine line, bool panel, std::string_view torWait = {});

// The countdown under a shown code for the whole seconds left: "Burns in 9:59",
// minutes whole and seconds in two digits, both in the locale's digits.
std::string pairBurnsIn(std::int64_t secondsLeft);

}  // namespace velmo::controls
