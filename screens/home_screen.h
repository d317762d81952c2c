#pragma once
// The screen the user lives on once the application has booted: four tabs
// (chats, tools, support, me), each built at its first visit and then kept
// mounted offstage with its tickers off, handed to the desktop's two-pane
// layout with the bottom bar and the rail. It is also where files and texts
// from outside land: files shared in, dropped on the tools or pasted there,
// tools asked for while the app lock is shown (the last one opens after the
// unlock), and it sweeps the tools' leftover copies at start and every 300 s
// while the application is in front.
#include <functional>
#include <memory>

#include "screens/home_ports.h"
#include "ui/element.h"
#include "wide/nav_bar.h"

namespace velmo::screens {

class HomeScreen final : public ui::StatefulElement {
 public:
  struct Props {
    HomeInputs in;
    std::shared_ptr<HomeNeighbours> n;
  };
  explicit HomeScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The tab's page coming in: a fade with a slide of 28 units from the end side
// (direction +1) or the start side (-1), mirrored in right-to-left text; it
// plays when a tab is shown for the first time on its pick and whenever it is
// shown again.
class Arrive final : public ui::StatefulElement {
 public:
  struct Props {
    bool active = false;
    int direction = 1;
    bool justPicked = false;
    ui::El child;
  };
  explicit Arrive(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The sideways shift of an arriving page at slide progress `slide`.
double arriveShift(int direction, double slide, bool rightToLeft);

struct HomeMetrics {
  static constexpr double arriveSlide = 28;
  static constexpr int arriveMs = 300;
  static constexpr std::int64_t sweepEveryMs = 300000;
};

// The background-run prompt the chats tab asks once per process (the desktop's is a no-op).
std::function<void()>& homeBackgroundAsk();

}  // namespace velmo::screens
