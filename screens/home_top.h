#pragma once
// The top of the chats tab: the home head (the date, "Your Velmo" and the
// session id, the search door, the gear, the add button and the link pill),
// the column of status cards, the two quick tiles and the requests, support
// and archived pins. Each card reads the facts of its neighbours and decides
// by itself whether it shows; a card with nothing to say takes no room. Every
// page opens through deskPush, so on the desktop it opens in the pane.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/stroke_icon.h"
#include "messaging/chat/clocks.h"
#include "screens/home_top_model.h"
#include "screens/home_top_ports.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::screens {

struct HomeTopMetrics {
  // the head
  static constexpr double headPadX = 16;
  static constexpr double headPadTop = 14;
  static constexpr double headPadBottom = 10;
  static constexpr double dateSize = 26;
  static constexpr double nameGap = 8;
  static constexpr double yourSize = 9.5;
  static constexpr double yourLetter = 0.14;
  static constexpr double idGap = 3;
  static constexpr double idSize = 20;
  static constexpr double idLetter = 0.02;
  static constexpr double pillGap = 7;
  static constexpr double room = 48;
  static constexpr double face = 38;
  static constexpr double faceBorder = 1.4;
  static constexpr double addBorderOpacity = 0.55;
  static constexpr double plusGlyph = 20;
  static constexpr double gearGlyph = 19;
  static constexpr double headPress = 0.9;
  // the quick tiles
  static constexpr double tileGap = 10;
  static constexpr double tileRadius = 12;
  static constexpr double tileBorder = 0.5;
  static constexpr double tilePad = 12;
  static constexpr double tileFace = 28;
  static constexpr double tileFaceRadius = 8;
  static constexpr double tileGlyph = 16;
  static constexpr double tileTitle = 14;
  static constexpr double tileLine = 10.5;
  static constexpr double tilePress = 0.97;
  static constexpr double tilesPadTop = 10;
  // the pins
  static constexpr double pinRadius = 12;
  static constexpr double pinBorder = 0.8;
  static constexpr double pinLitOpacity = 0.35;
  static constexpr double pinPad = 12;
  static constexpr double pinFace = 32;
  static constexpr double pinGlyph = 18;
  static constexpr double pinTitle = 14;
  static constexpr double pinLine = 11;
  static constexpr double pinDotGap = 7;
  static constexpr double pinDot = 7;
  static constexpr double pinPress = 0.98;
  static constexpr double pinChevron = 18;
  static constexpr double pinBadgeText = 11.5;
  static constexpr double pinBadgeMin = 24;
  static constexpr int pinFadeMs = 240;
  // the pill
  static constexpr double pillDotBox = 18;
  static constexpr double pillBareBox = 20;
  static constexpr double pillRing = 12;
  static constexpr double pillStroke = 1.4;
  static constexpr double pillDot = 5;
  static constexpr double pillTextGap = 6;
  static constexpr double pillText = 11;
  static constexpr double pillWidthShare = 0.24;
  static constexpr double pillRise = 0.35;
  static constexpr double pulseOpacity = 0.7;
  static constexpr int pulseMs = 1500;
  static constexpr int pillColourMs = 260;
  static constexpr int pillSwapMs = 220;
  static constexpr int clockLateMs = 50;
  // the cards
  static constexpr double cardRadius = 16;
  static constexpr double cardSide = 16;
  static constexpr double cardTop = 10;
  static constexpr double cardPad = 14;
  static constexpr double cardBorderOpacity = 0.35;
  static constexpr double cardFill = 0.10;
  static constexpr double glowFrom = 0.16;
  static constexpr double glowTo = 0.05;
  static constexpr double cardDot = 7;
  static constexpr int cardBreaths = 3;
  static constexpr double cardTitleGap = 9;
  static constexpr double cardTitle = 11;
  static constexpr double cardLine = 13;
  static constexpr double cardNote = 12.5;
  static constexpr double barTop = 10;
  static constexpr double barHeight = 3;
  static constexpr double barTrack = 0.18;
  static constexpr double actionsTop = 12;
  static constexpr double actionsGap = 6;
  static constexpr int barMs = 420;
  static constexpr int barAreaMs = 260;
  // the strip
  static constexpr double stripPadX = 20;
  static constexpr double stripPadY = 11;
  static constexpr double stripFill = 0.14;
  static constexpr double stripRule = 0.5;
  static constexpr double stripLabel = 12;
  static constexpr double stripLabelLetter = 0.08;
  static constexpr double stripLine = 11.5;
  static constexpr double stripLineOpacity = 0.85;
  static constexpr double stripLabelGap = 10;
  static constexpr double stripLineGap = 9;
};

// ---- The head --------------------------------------------------------------------------------------------------

struct HomeHeadProps {
  std::int64_t nowMs = 0;  // the moment of the build
  std::string sessionId;
  std::function<void()> onAdd, onSettings, onSearch;
  bool linkedComputer = false;  // no add button on a computer linked to the phone
  std::shared_ptr<HomeTopNeighbours> n;
  std::function<ui::El()> bridgesPage;  // the pill's bridges screen
};
class HomeHead final : public ui::StatelessElement {
 public:
  using Props = HomeHeadProps;
  explicit HomeHead(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// ---- The link pill ---------------------------------------------------------------------------------------------

class TorWrem final : public ui::StatefulElement {
 public:
  struct Props {
    bool labelled = true;
    std::shared_ptr<HomeTopNeighbours> n;
    std::function<ui::El()> bridgesPage;
  };
  explicit TorWrem(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class TorWremState final : public ui::State<TorWrem> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // What tests read: the pulse runs started (their cycle counts), whether one
  // runs, and when the clock is armed for (the view's next change).
  const std::vector<int>& pulseRuns() const { return runs_; }
  bool pulsing() const { return ctl_ && ctl_->isAnimating(); }
  std::optional<std::int64_t> clockFor() const { return armedFor_; }
  void tap();

 private:
  void changed();
  void pulseSteps();
  void arm(std::optional<std::int64_t> at);

  std::shared_ptr<ui::AnimationController> ctl_;
  PillPulse pulse_;
  std::vector<int> runs_;
  rt::ListenerHandle listen_;
  rt::Timer clock_;
  std::optional<std::int64_t> armedFor_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Tiles and pins --------------------------------------------------------------------------------------------

struct HomePinProps {
  controls::StrokePaths glyph;
  std::string title, line;
  std::optional<ui::Color> dot;  // a breathing dot after the title
  ui::El trailing;
  bool lit = false;
  std::function<void()> onTap;
};
class HomePin final : public ui::StatelessElement {
 public:
  using Props = HomePinProps;
  explicit HomePin(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};
ui::El requestsPin(std::int64_t count, std::function<void()> onTap);
ui::El archivedPin(std::int64_t count, std::function<void()> onTap);
ui::El quickTiles(std::function<void()> onNotes, std::function<void()> onSaved);

// ---- The status cards ------------------------------------------------------------------------------------------

struct CardButton {
  std::string label;
  std::function<void()> onTap;  // none: shown disabled
  std::optional<ui::Color> fill;
  ui::Color labelColour;
  bool bold = false;
  bool swap = false;
};
struct HomeCardProps {
  bool shown = false;
  std::string id;
  ui::Color tone;
  std::string title, line;
  std::optional<ui::Color> lineColor;
  bool glow = false;
  std::vector<CardButton> actions;
  std::optional<double> progress;
  ui::El lead;  // an element before the buttons (the screenshot card's note)
};
// The frame every card is drawn with: nothing but a one-unit box "no-" + id
// while hidden, swapped through GrowSwap.
ui::El homeCard(HomeCardProps p);

// The merged-routes card: the relay and fast routes are one now.
class RouteMergedCard final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onClose, onPrivate;
  };
  explicit RouteMergedCard(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The pages the cards open.
struct HomeCardPages {
  std::function<ui::El()> historyCopy;
};

// The column of cards between the head and the tiles, in its order; it
// rebuilds when the facts change. `life` drives the offline card's clock.
class HomeCards final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<HomeTopNeighbours> n;
    messaging::chat::ScreenLife* life = nullptr;
    HomeCardPages pages;
  };
  explicit HomeCards(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// ---- The whole top ---------------------------------------------------------------------------------------------

struct HomeTopProps {
  std::string sessionId;
  std::int64_t requests = 0, archived = 0;
  std::optional<std::int64_t> supportCount;
  std::function<void()> onAdd, onSettings, onSearch;
  bool linkedComputer = false;
  std::shared_ptr<HomeTopNeighbours> n;
  messaging::chat::ScreenLife* life = nullptr;
  // The pages the pins and the tiles open.
  std::function<ui::El()> requestsPage, archivedPage, savedPage, historyCopyPage;
};
// The head, the cards, the tiles and the pins, top to bottom.
std::vector<ui::El> homeTop(HomeTopProps p);

}  // namespace velmo::screens
