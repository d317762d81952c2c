#pragma once
// Shared-element flights between pages. A Hero marks an element of a page with
// a tag; when a page is pushed or popped and both pages hold a hero with the
// same tag, the element flies from its place on the page it leaves to its
// place on the page it lands on, following the route's animation, while both
// heroes are hidden. The flight controller of a navigator (an observer, handed
// to the navigator by heroControllerScope or put among its observers) starts
// and ends the flights. Under reduced motion nothing flies.
//
//   HeroController heroes;
//   heroControllerScope(&heroes, make<Navigator>({...}))
//   make<Hero>({.tag = "face-" + id, .child = avatar})
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/animation.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::ui {

enum class HeroFlightDirection { push, pop };

// The flying rectangle at progress t (0: the hero of the lower page, 1: the hero of the upper page).
using HeroRectTween = std::function<Rect(double t)>;
// Makes the rectangle tween of a flight from the rectangles at both ends (overlay coordinates).
using CreateRectTween = std::function<HeroRectTween(const Rect& begin, const Rect& end)>;
// A straight line between the two rectangles.
HeroRectTween straightRectTween(const Rect& begin, const Rect& end);
// The default: the centre swings along a curve (first along the vertical, then
// the horizontal) while the size changes evenly.
HeroRectTween arcRectTween(const Rect& begin, const Rect& end);

// Builds the flying element. `animation` runs 0 → 1 on a push and 1 → 0 on a pop;
// the contexts are those of the heroes on the page left and the page reached.
// Answering null means the plain flight (the destination hero's child).
using HeroFlightShuttleBuilder = std::function<El(BuildContext& flightContext, const Anim& animation,
                                                  HeroFlightDirection direction, BuildContext& fromHero,
                                                  BuildContext& toHero)>;

class Hero final : public StatefulElement {
 public:
  struct Props {
    std::string tag;
    CreateRectTween createRectTween;  // the destination's, else the source's, else the controller's
    HeroFlightShuttleBuilder flightShuttleBuilder;  // the destination's, else the source's
    El child;
  };
  explicit Hero(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class HeroState final : public State<Hero> {
 public:
  // Hidden while its element flies (it keeps its size and place).
  bool hidden() const { return hidden_; }
  void setHidden(bool h);
  El build(BuildContext& ctx) override;

 private:
  bool hidden_ = false;
};

// Heroes below take part in flights only when enabled (outgoing children of a switcher do not).
struct HeroModeValue {
  bool enabled = true;
  bool operator==(const HeroModeValue&) const = default;
};
El heroMode(bool enabled, El child);

// One running flight, as tests and screens may look at it.
struct HeroFlightInfo {
  std::string tag;
  HeroFlightDirection direction = HeroFlightDirection::push;
  Rect rect;                 // where the element is now (overlay coordinates)
  Rect source, destination;  // its rectangles on the page left and on the page reached
  double progress = 0;  // 0 at the start of the flight, 1 at its end
};

class HeroController final : public NavigatorObserver {
 public:
  explicit HeroController(CreateRectTween createRectTween = nullptr);
  ~HeroController() override;
  HeroController(const HeroController&) = delete;
  HeroController& operator=(const HeroController&) = delete;

  void didPush(Route& route, Route* previous) override;
  void didPop(Route& route, Route* previous) override;

  std::vector<HeroFlightInfo> flights() const;
  bool flying(const std::string& tag) const;
  // Ends every flight at once (both heroes shown again).
  void endAll();

  struct Flight;

 private:
  void start(const std::shared_ptr<Route>& from, const std::shared_ptr<Route>& to, HeroFlightDirection d);
  void finish(Flight* f);
  CreateRectTween createRectTween_;
  std::vector<std::shared_ptr<Flight>> flights_;
  std::shared_ptr<bool> alive_;
};

// Hands the controller to the navigator below (each navigator has at most one).
El heroControllerScope(HeroController* controller, El child);

}  // namespace velmo::ui
