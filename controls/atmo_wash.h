#pragma once
// The atmosphere wash drawn behind a chat, and its clock.
//
// AtmosphereWash draws nothing for none; the pattern painter at scale 1 in
// line2 for a pattern; two gradients of the atmosphere's accent for a tint;
// for a mood its tone at the mood's wash, the ink veil, the grain for paper
// and the drift over them. It never takes pointer input.
//
// The clock (AtmosphereWashState) runs only while the mood drifts, the
// application is in front and motion is not still. Each frame adds a sixtieth
// of the seconds since the previous frame (at most 0.1 s) to the phase, then
// stops the ticker and pauses 1,000,000 / fps - 8,000 µs (30 fps for rain, 20
// for snow and glow) before asking for a frame again. The phase repaints the
// drift alone, without a rebuild.
#include <cstdint>
#include <memory>
#include <optional>

#include "controls/atmosphere.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/element.h"

namespace velmo::controls {

// ---- Whether the application is in front ------------------------------------------------------------------

// The window's life state as the design system reads it: in front (resumed,
// with the focus) or not. The application layer feeds it from its lifecycle
// (app/lifecycle.cpp); the gallery from its window. Until someone says, the
// application counts as in front. Interface thread only.
class AppFront {
 public:
  // None before the platform said.
  std::optional<bool> inFront() const { return now_; }
  void set(bool inFront);
  // Every change.
  [[nodiscard]] rt::Subscription listen(std::function<void(bool)> fn) { return changes_.listen(std::move(fn)); }
  // Tests: nothing said yet.
  void resetForTesting() { now_.reset(); }

 private:
  std::optional<bool> now_;
  rt::Subject<bool> changes_;
};
AppFront& appFront();

// ---- The wash ----------------------------------------------------------------------------------------------

class AtmosphereWash final : public ui::StatefulElement {
 public:
  struct Props {
    Atmo atmo = Atmo::none;
  };
  explicit AtmosphereWash(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The frames a second a drift asks for (0 for none) and the pause after each.
double driftFps(AtmoDrift d);
std::int64_t driftPauseMs(AtmoDrift d);

class AtmosphereWashState final : public ui::State<AtmosphereWash> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void didUpdateElement(const AtmosphereWash& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // The drift of the current atmosphere on the current palette.
  AtmoDrift drift() const;
  // Whether the clock should run: a drift, in front, motion not still.
  bool runs() const;
  // Brings the clock in line with runs().
  void sync();
  // One frame of the clock (the ticker calls it).
  void step(ui::Duration elapsed);
  // The application came to the front or left it.
  void frontChanged(bool inFront);

  double phase() const { return phase_.value(); }
  rt::ValueNotifier<double>& phaseNotifier() { return phase_; }
  bool ticking() const;
  bool pausing() const { return pause_.active(); }
  bool inFront() const { return inFront_; }
  bool still() const { return still_; }

 private:
  rt::ValueNotifier<double> phase_{0.0};
  std::unique_ptr<ui::Ticker> clock_;
  rt::Timer pause_;
  std::optional<double> lastFrame_;
  bool inFront_ = true;
  bool still_ = false;
  rt::Subscription life_;
};

// How many clock steps the washes of this process took (window tests and
// benchmarks count them).
std::uint64_t washSteps();

// The layers of an atmosphere at a phase that does not move (the design page's
// frozen drifts, the picker's previews).
ui::El atmoWashAt(Atmo a, double phase);

// The picker's swatch: the pattern painter at scale 0.55 in a 46 × 46 box, in
// the palette's pattern colour (line2); nothing for atmospheres without a pattern.
ui::El atmoSwatch(Atmo a);

}  // namespace velmo::controls
