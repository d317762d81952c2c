#pragma once
// The face of the built-in chat with the developers: a disc in the accent's
// soft colour with the fixed amber ring in its middle (DevRing) and, where
// asked, the tick that marks the chat as pinned by the program (DevTick) at
// its lower end corner. The chat list's developers row pops the tick in once
// a run, unless the app lock holds the screen or motion is reduced.
#include <functional>
#include <memory>

#include "runtime/notifier.h"
#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::screens {

struct DevAvatarMetrics {
  static constexpr double ringShare = 0.62;   // the ring's square against the disc
  static constexpr double border = 0.5;
  static constexpr double borderOpacity = 0.3;
  static constexpr double tickShare = 0.32;    // the tick against the disc
  static constexpr double tickMin = 12, tickMax = 22;
  static constexpr double tickOverhang = 1;
  static constexpr double tickBorder = 0.107;  // against the tick
  static constexpr double tickCheck = 0.57;
  static constexpr double popFrom = 0.6;
  static constexpr int popDelayMs = 220;
  static constexpr int popMs = 260;
};

// The tick's side for a disc of `size`.
double devTickSide(double size);

// The check in an accent-coloured circle of `size`, bordered in the surface colour.
ui::El devTick(double size);

// Whether the app lock holds the screen now (no pop then); the application
// sets it. Unset, the screen counts as held and the tick never pops.
std::function<bool()>& devTickGuard();
// Set once a developers row has asked for the pop in this run.
bool& devTickPopped();

class DevRing final : public ui::StatelessElement {
 public:
  struct Props {
    double side = 0;
  };
  explicit DevRing(Props p) : props(p) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class DevAvatar final : public ui::StatefulElement {
 public:
  struct Props {
    double size = 44;
    bool showTick = false;
    bool popOnce = false;  // only the chat list's developers row
  };
  explicit DevAvatar(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::screens
