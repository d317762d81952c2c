#pragma once
// Device tilt and screen turns: the raw tilt angle a phone host sends on the
// event channel "velmo/tilt" becomes one of four screen sides, with a dead band
// of 60 degrees around the current side; an icon turns the short way round.
// No desktop host sends tilts, so there the stream stays silent.
#include <functional>
#include <optional>

#include "runtime/notifier.h"

namespace velmo::app {

enum class TiltSide { portraitUp, landscapeLeft, portraitDown, landscapeRight };
int uprightAngle(TiltSide s);
// The rotation (in turns) an icon aims for on a side.
double targetTurns(TiltSide s);

TiltSide tiltSide(int angle, std::optional<TiltSide> current);
// Keeps the current side for a negative angle (which may leave none).
std::optional<TiltSide> tiltSideOrNone(int angle, std::optional<TiltSide> current);
// The target plus whole turns nearest to the current rotation.
double nearestTurns(double current, double target);

// One listening's own current side: each event gives the side to announce,
// none when there is no side yet or it did not change.
class TiltWatch {
 public:
  std::optional<TiltSide> take(int angle);
  std::optional<TiltSide> current() const { return current_; }

 private:
  std::optional<TiltSide> current_;
};

// Listens to the tilt events; the subscription ends the listening.
[[nodiscard]] rt::Subscription tilts(std::function<void(TiltSide)> onSide);

}  // namespace velmo::app
